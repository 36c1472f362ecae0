// Directives and conditional compilation: every logical line passes through handle_directive before the
// tokenizer sees it. A line whose first non-blank character is "#" is a directive and is carried out here; so
// is the decision whether an ordinary line is compiled or skipped.
#pragma once

#include <cstdint>
#include <string>

#include "tags.h"
#include "types.h"

namespace tessera {

struct Compilation;

// The byte that ends a directive's expression: a token of its own that no expression accepts, so that the
// expression stops at the end of the line instead of reading on.
constexpr char kDirectiveEnd = 127;
// Characters of an #emit mnemonic and of a #pragma rational tag name.
constexpr int sMNEMONIC_MAX = 40;

class Directives {
 public:
  explicit Directives(Compilation& c) : c(c) {}

  // Non-zero when the line at line_cursor is consumed (empty, a directive, or skipped); 0 when the tokenizer
  // is to read it from line_cursor on.
  int handle_directive();
  // Evaluates the constant expression that ends at the end of the line; true when it was constant.
  bool directive_expression(cell& value, int* tag);

  int iflevel = 0;     // "#if" sections open here, those inside skipped text included
  int skiplevel = 0;   // 0 while lines are compiled; else the iflevel of the section being skipped
  int else_level = 0;  // the iflevel of the latest "#else", 0 for none
  ConstEntry* current_library = nullptr;  // the library of the natives declared from here on
  ConstList library_list;                 // the libraries of "#pragma library", in order of first appearance
  // Every directive line met in this pass (taken or skipped) changes these: a place in the source is reached
  // after the same directives in both passes only when both are equal there.
  int directive_lines = 0;
  std::uint64_t directive_history = 0;

 private:
  void note_directive_line(const char* text);
  struct Directive {
    int token;
    void (Directives::*handle)();
    bool while_skipping;  // carried out inside a section that is skipped
  };
  // The directive of a token, or null when the token names none.
  static const Directive* find_directive(int token);
  void do_if();
  void do_else();
  void do_endif();
  void do_assert();
  void do_define();
  void do_include();
  void do_endinput();
  void do_emit();
  void do_pragma();
  void pragma_ctrlchar();
  void pragma_library();
  void pragma_rational();
  // True when anything but blanks is left on the line; the cursor is moved past the blanks.
  bool line_has_more();
  void append_char(char ch);
  Compilation& c;
};

}  // namespace tessera
