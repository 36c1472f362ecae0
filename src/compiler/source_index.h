// The source index: what a tool that navigates scripts needs to know of one compilation. Every declaration
// (where, what, its tag, dimensions and arguments, the comment above it), every use of a symbol with the
// declaration it resolves to, the #include lines and the files they opened, and the blocks (for the locals
// in scope at a place). The compiler fills it only when the caller hands one in (RunSettings::source_index):
// the console compiler passes none and pays a pointer test at each hook.
//
// The index keeps what the last pass saw: each pass starts it afresh, and the second pass (which sees every
// declaration and every body) leaves the complete picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

enum class IndexKind : std::uint8_t {
  Function,    // a function with a body, or declared forward
  Native,      // a native function
  Variable,    // a global or local variable
  Parameter,   // a function's argument
  Constant,    // a named constant ("const")
  EnumMember,  // a constant of an enumeration
  Enum,        // an enumeration's name (a constant and a tag)
  Tag,         // a tag that no enumeration declares: where it was first seen
  Label,       // a goto label
};

// A name's place: the file (a number of SourceIndex::files; -1 for none), the line counted from 1 and the
// byte columns of the name, counted from 0, `end` just past its last character.
struct IndexRange {
  int file = -1;
  int line = 0;
  int start = 0;
  int end = 0;
  bool contains(int file_, int line_, int column) const {
    return file == file_ && line == line_ && column >= start && column <= end;
  }
};

struct IndexArgument {
  std::string name;
  std::string text;  // as written, default value included
  bool has_default = false;
};

struct IndexDeclaration {
  std::string name;
  IndexKind kind = IndexKind::Variable;
  IndexRange at;
  bool global = true;  // false for locals, parameters and labels
  bool is_public = false;
  bool is_stock = false;
  bool is_static = false;
  bool is_const = false;
  std::string tag;               // the tag's name; empty for none
  std::vector<cell> dimensions;  // an array's lengths (0: not given)
  int scope = -1;                // a local's innermost block (SourceIndex::scopes), -1 for none
  int owner = -1;                // a parameter's function, an enumeration member's enumeration
  int body_end_line = 0;         // a function with a body: the line of its closing brace
  // Filled by describe(): the declaration as written and the comment right above it; a function's
  // arguments.
  std::string text;
  std::string comment;
  std::vector<IndexArgument> arguments;
};

struct IndexUse {
  int declaration = -1;
  IndexRange at;
  bool defines = false;  // a function's body where it was declared forward
};

struct IndexInclude {
  IndexRange at;  // the name between the brackets or quotes
  int file = -1;  // the file it opened (-1: none)
};

// A block: from its "{" to its "}".
struct IndexScope {
  int file = -1;
  int first_line = 0, first_column = 0;
  int last_line = 0, last_column = 0;  // 0: not closed
  int parent = -1;
  bool contains(int file_, int line, int column) const;
};

class SourceIndex {
 public:
  std::vector<std::string> files;  // by file number, the names as the compiler opened them
  std::vector<IndexDeclaration> declarations;
  std::vector<IndexUse> uses;
  std::vector<IndexInclude> includes;
  std::vector<IndexScope> scopes;

  // Fills each declaration's text, comment and arguments from the files' text (empty when unknown).
  void describe(const std::function<std::string_view(int file)>& text_of);

  // The compiler's hooks.
  void begin_pass(Compilation& c);
  void end_pass();
  void enter_file(int number, const std::string& name);
  // A name token the tokenizer read (a tag or label token without its colon).
  void note_name(int file, int line, int start, std::string_view text);
  // A symbol's declaration; its place is the latest name token of its name.
  void declare(Compilation& c, const Symbol* sym, IndexKind kind);
  // The same for a constant by its name (local first, then global).
  void declare_named(Compilation& c, const std::string& name, IndexKind kind);
  // After a native or forward declaration's arguments: they belong to no block.
  void end_header();
  // A use of a symbol at the token just read.
  void use(Compilation& c, const Symbol* sym);
  // A tag written before a colon, at the token just read.
  void use_tag(Compilation& c, const std::string& name);
  void open_scope(Compilation& c);
  void close_scope(Compilation& c);
  void include(int file, int line, int start, int end, int opened);

 private:
  struct Name {
    int file, line, start, end;
    std::string text;
  };
  IndexRange find_name(Compilation& c, std::string_view name) const;
  int add_declaration(Compilation& c, const Symbol* sym, IndexKind kind, IndexRange at);
  IndexRange current_token(Compilation& c, std::size_t length) const;
  bool still_valid(int declaration, const Symbol* sym) const;

  static constexpr std::size_t kRecentNames = 256;
  std::vector<Name> recent_;  // a ring of the last name tokens
  std::size_t recent_next_ = 0;
  std::unordered_map<const Symbol*, int> by_symbol_;
  std::unordered_map<const Symbol*, std::vector<IndexRange>> pending_;  // uses before the declaration
  std::unordered_map<std::string, int> tags_;                          // tag name to declaration
  std::vector<int> open_scopes_;
  std::vector<int> header_parameters_;  // waiting for the function's body
  int current_function_ = -1;
  int enum_ = -1;  // the enumeration whose members are being declared
};

}  // namespace tessera
