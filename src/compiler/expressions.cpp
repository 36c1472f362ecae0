#include "expressions.h"

#include "context.h"

namespace tessera {

bool tags_match(int formal, int actual, bool coercion) {
  return formal == actual || (coercion && formal == 0 && (actual & STRONGTAG) == 0);
}

// Not built yet.
int Expressions::parse_expression(bool& constant, cell& value, int* tag, bool) {
  constant = false;
  value = 0;
  if (tag) *tag = 0;
  return iEXPR;
}
bool Expressions::parse_assignment(ExprValue&) { return false; }
bool Expressions::parse_conditional(ExprValue&) { return false; }
bool Expressions::parse_logical_or(ExprValue&) { return false; }
bool Expressions::parse_logical_and(ExprValue&) { return false; }
bool Expressions::parse_equality(ExprValue&) { return false; }
bool Expressions::parse_relational(ExprValue&) { return false; }
bool Expressions::parse_bitwise_or(ExprValue&) { return false; }
bool Expressions::parse_bitwise_xor(ExprValue&) { return false; }
bool Expressions::parse_bitwise_and(ExprValue&) { return false; }
bool Expressions::parse_shift(ExprValue&) { return false; }
bool Expressions::parse_additive(ExprValue&) { return false; }
bool Expressions::parse_multiplicative(ExprValue&) { return false; }
bool Expressions::parse_unary(ExprValue&) { return false; }
bool Expressions::compile_operand(LevelFunction, ExprValue&) { return false; }
void Expressions::compile_binary_operation(EmitterFunction, LevelFunction, ExprValue&, ExprValue&) {}
bool Expressions::check_user_operator(EmitterFunction, int, int, int, ExprValue*, int&) { return false; }
cell Expressions::fold_constant(cell a, EmitterFunction, cell, int&) { return a; }
void Expressions::check_function_result(const ExprValue&) {}
cell Expressions::array_total_size(const Symbol*) const { return 0; }
bool Expressions::is_commutative(EmitterFunction) { return false; }
void Expressions::reset_pass() {
  bitwise_op_count = 0;
  has_side_effect = false;
}

}  // namespace tessera
