#include "parser_stack.h"

#include "context.h"

namespace tessera {

void ParserStack::push_parser_stack(cell value) {
  if (top_ >= sSTKMAX) {
    c.diag.report_fatal(Diag::TableFull, {"parser stack"});
    return;
  }
  stack_[top_++] = value;
}

cell ParserStack::pop_parser_stack() {
  if (top_ == 0) return -1;
  return stack_[--top_];
}

}  // namespace tessera
