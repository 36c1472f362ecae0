#include "statements.h"

#include "context.h"

namespace tessera {

// Not built yet.
void Statements::parse_statement(int*) {}
void Statements::parse_compound() {}
void Statements::parse_expression_list(bool, bool, bool, bool, int*, bool) {}
void Statements::parse_condition(int, bool, bool) {}
LoopEntry& Statements::push_loop() {
  loop_table.emplace_back();
  return loop_table.back();
}
void Statements::pop_loop() {
  if (!loop_table.empty()) loop_table.pop_back();
}
LoopEntry* Statements::innermost_loop() {
  return loop_table.empty() ? nullptr : &loop_table.back();
}
Symbol* Statements::fetch_label(const std::string&) {
  return nullptr;
}
void Statements::call_destructors(int) {}
cell Statements::array_data_size(const Symbol*, cell& offset) {
  offset = 0;
  return 0;
}
void Statements::reset_pass() {
  last_statement = 0;
  nestlevel = 0;
  return_flags = 0;
  in_test = false;
  skip_indent_check = false;
}

}  // namespace tessera
