// Directives and conditional compilation: every logical line passes through handle_directive before the
// tokenizer sees it.
#pragma once

#include "tags.h"

namespace tessera {

struct Compilation;

class Directives {
 public:
  explicit Directives(Compilation& c) : c(c) {}

  // Non-zero when the line at line_cursor is consumed (empty, a directive, or skipped); 0 when the tokenizer
  // is to read it from line_cursor on.
  int handle_directive();

  int iflevel = 0;     // "#if" sections open here, those inside skipped text included
  int skiplevel = 0;   // 0 while lines are compiled; else the iflevel of the section being skipped
  int else_level = 0;  // the iflevel of the latest "#else", 0 for none
  bool skip_indent_check = false;
  ConstEntry* current_library = nullptr;  // the library of the natives declared from here on
  ConstList library_list;                 // the libraries of "#pragma library", in order of first appearance

 private:
  Compilation& c;
};

}  // namespace tessera
