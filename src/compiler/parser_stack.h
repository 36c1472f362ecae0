// The parser stack: saved values of nested constructs, shared by the conditions of statements and
// parenthesised expressions. Every user pops what it pushed.
#pragma once

#include <array>

#include "types.h"

namespace tessera {

struct Compilation;

class ParserStack {
 public:
  explicit ParserStack(Compilation& c) : c(c) {}

  // A push onto a full stack (sSTKMAX cells) is fatal error 102.
  void push_parser_stack(cell value);
  // -1 when the stack is empty.
  cell pop_parser_stack();
  void clear_parser_stack() { top_ = 0; }
  int parser_stack_size() const { return top_; }

 private:
  Compilation& c;
  std::array<cell, sSTKMAX> stack_{};
  int top_ = 0;
};

}  // namespace tessera
