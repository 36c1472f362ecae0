/*
 * Pushes and pops cells on a bounded array, and the limit is checked at top_+1 before each store.
 */
#include "parser_stack.h"

#include "context.h"

namespace tessera {

void ParserStack::push_parser_stack(cell value) {
  check_limit(c, Limit::ParserStack, top_ + 1);
  stack_[top_++] = value;
}

cell ParserStack::pop_parser_stack() {
  if (top_ == 0) return -1;
  return stack_[--top_];
}

}  // namespace tessera
