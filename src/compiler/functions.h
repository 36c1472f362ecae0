// Function heads and bodies, native and forward declarations, argument lists, and user-defined operators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "function_state.h"
#include "symbols.h"
#include "tokenizer.h"
#include "types.h"

namespace tessera {

struct Compilation;

// What the first pass learnt of a function's body that lets the second pass step over it when nothing uses
// the function. The second pass would parse such a body only to write nothing; what that parse leaves behind
// (the labels it numbers, the marks on global symbols, the function state, the tokenizer just after the
// closing brace) is recorded here. Texts (the line, the names) are kept in one string for all records, as
// there is a record per function.
struct BodyRecord {
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Mark {
    Text name;
    std::int16_t depth = 0;  // dimensions below the array's symbol (0: the symbol itself)
    Ident ident = iLABEL;
    UsageBits usage = uNONE;
  };
  // Where the body starts: its "{" read and pushed back, in this file, line and column, after these
  // directives.
  int file_number = 0;
  int line = 0;
  int column = 0;
  int directive_lines = 0;
  std::uint64_t directive_history = 0;
  // The first pass's diagnostics before the body: one inside it forbids the step.
  int diagnostics_dropped = 0;
  // What the parse leaves behind.
  std::uint32_t first_mark = 0;  // global symbols marked, in the order of their first mark
  std::uint32_t mark_count = 0;
  int labels = 0;
  int literals = 0;        // cells in the literal pool at the end
  FunctionState function;  // the return flags and the last statement; the rest as the body found it
  // The tokenizer just after the "}", and the text of its line.
  TokenizerPosition end;
  Text line_text;
};

class Functions {
 public:
  explicit Functions(Compilation& c) : c(c) {}

  // `name` null: read the head from the token stream (with `tag` -1, the tag too). True when the text was
  // handled as a function, false when no "(" followed the name.
  bool parse_function(const std::string* name, int tag, DeclarationSpecifiers spec);
  // A "native" (true) or "forward" (false) declaration, after its keyword.
  void declare_stub(bool fnative);
  // The function's symbol, or null after error 21.
  Symbol* fetch_function(const std::string& name, int tag);
  // The argument list after "(", up to and including ")"; returns the number of arguments.
  int declare_arguments(Symbol* sym);
  // Fills one formal argument of the function `sym` and creates its local symbol.
  void declare_argument(Symbol* sym, ArgInfo& arg, const std::string& name, Ident ident, cell offset,
                        const std::vector<int>& tags, bool fconst);
  static bool compare_arguments(const ArgInfo& earlier, const ArgInfo& now);
  void emit_argument_info();
  // The token after "operator": its text in `name`; 0 when it cannot be redefined.
  int read_operator_name(std::string& name);
  bool check_operator_tag(int opertok, int resulttag, const std::string& opername);
  // Gives an operator function its internal name.
  void adjust_operator(int opertok, Symbol* sym, const std::string& opername);

  // The second pass parses every unused body again (tests compare both ways).
  bool reparse_unused_bodies = false;
  int bodies_stepped_over = 0;

 private:
  // The entry code, the body and the clean-up of a function whose head has been read.
  void parse_function_body(Symbol* sym, int headline, const DeclarationSpecifiers& spec);
  // The body's statement: parsed, recorded (first pass) or stepped over (second pass, unused function).
  void function_statement(Symbol* sym);
  // The first pass: starts the record of a body the second pass may step over; false for one it cannot.
  bool begin_record(Symbol* sym);
  // The first pass, after the body: completes the record begun last, or forgets it when the parse left state
  // it cannot restore.
  void finish_record(Symbol* sym, int first_label, bool unresolved,
                     const std::vector<std::pair<Symbol*, UsageBits>>& log);
  // The second pass, inside an unused function: steps over the body when the record matches; false to parse.
  bool step_over_body(const Symbol* sym);
  BodyRecord::Text keep_text(std::string_view text);
  std::string_view kept_text(BodyRecord::Text text) const {
    return std::string_view(body_text_).substr(text.offset, text.length);
  }
  // Where the tokenizer stands, as a record's start compares it.
  bool at_body_start(const BodyRecord& record) const;
  // The tag names of "{" name {"," name} "}" ":" after its "{".
  std::vector<int> read_tag_group();
  // "sizeof" defaults must name an array argument of the same list.
  void check_sizeof_defaults(const std::vector<ArgInfo>& arglist);
  // The export name or the number after a native's "=".
  void read_native_binding(Symbol* sym);

  Compilation& c;
  // Indexed by the function symbols, which live through both passes.
  std::vector<BodyRecord> body_records_;
  std::vector<BodyRecord::Mark> body_marks_;
  std::string body_text_;
  // Kept from body to body so that recording allocates nothing per body.
  std::vector<std::pair<Symbol*, UsageBits>> usage_log_;
  std::vector<const Symbol*> marked_symbols_;
};

}  // namespace tessera
