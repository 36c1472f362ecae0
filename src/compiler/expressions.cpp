#include "expressions.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "context.h"
#include "scope_guards.h"

namespace tessera {

bool tags_match(int formal, int actual, bool coercion) {
  return formal == actual || (coercion && formal == 0 && (actual & STRONGTAG) == 0);
}

void make_zero_operand(Compilation& c, ExprValue& v) {
  Expressions::clear_value(v);
  v.ident = iCONSTEXPR;
  c.emitters.load_pri_const(0);
}

namespace {

bool is_array(const ExprValue& v) {
  return v.ident == iARRAY || v.ident == iREFARRAY;
}

bool is_indexed(const ExprValue& v) {
  return v.ident == iARRCELL || v.ident == iARRCHAR;
}

// The name an error shows for the array of a value, or "-unknown-" for a literal.
std::string array_name(const ExprValue& v) {
  return v.sym != nullptr ? v.sym->name : std::string("-unknown-");
}

// A unary operator has computed a value in PRI: the record no longer designates its variable or cell (an
// array keeps its kind, so that using it as an operand is still reported).
void mark_computed(ExprValue& v) {
  if (v.ident != iCONSTEXPR && !is_array(v)) v.ident = iEXPR;
}

cell negate(cell value) {
  return static_cast<cell>(0u - static_cast<ucell>(value));
}

// Floored division: the quotient rounds toward minus infinity, the remainder takes the divisor's sign. The
// divisor is not zero.
cell floor_div(cell a, cell b) {
  const std::int64_t q = static_cast<std::int64_t>(a) / b;
  const std::int64_t r = static_cast<std::int64_t>(a) % b;
  return static_cast<cell>(r != 0 && ((r < 0) != (b < 0)) ? q - 1 : q);
}

cell floor_mod(cell a, cell b) {
  const std::int64_t r = static_cast<std::int64_t>(a) % b;
  return static_cast<cell>(r != 0 && ((r < 0) != (b < 0)) ? r + b : r);
}

// A constant division that the compiler does not compute: by zero, or the one quotient that does not fit a
// cell. The program does it at run time, where a zero divisor stops it with the machine's error.
bool division_left_to_run_time(EmitterFunction oper, cell a, cell b) {
  if (oper != &Emitters::os_div && oper != &Emitters::os_mod) return false;
  return b == 0 || (a == INT32_MIN && b == -1);
}

}  // namespace

Expressions::NestingGuard::NestingGuard(Expressions& e) : e_(e) {
  check_limit(e_.c, Limit::ExpressionNesting, e_.nesting_ + 1);
  ++e_.nesting_;
}

Ident Expressions::parse_expression(bool& constant, cell& value, int* tag, bool check_result) {
  ExprValue v;
  if (parse_assignment(v)) c.emitters.load_value(v);
  constant = v.ident == iCONSTEXPR;
  value = constant ? v.constval : 0;
  if (tag != nullptr) *tag = v.tag;
  if (check_result) check_function_result(v);
  return v.ident;
}

// assignment: conditional [assignment-operator assignment]
bool Expressions::parse_assignment(ExprValue& v) {
  NestingGuard guard(*this);
  ScopedValue<int> saved_count(bitwise_op_count, 0);
  Emitters& e = c.emitters;
  Tokenizer& t = c.tokenizer;

  bool lvalue = compile_operand(&Expressions::parse_conditional, v);
  if (v.ident == iCONSTEXPR) e.load_pri_const(v.constval);  // needed in PRI from here on

  const int token = t.next_token();
  EmitterFunction oper = nullptr;
  if (token == '=') {
    if (c.statements.in_test) c.diag.report_error(Diag::PossiblyUnintendedAssignment);
  } else {
    const int number = assignment_operator_number(token);
    if (number < 0) {
      t.push_back_token();
      return lvalue;
    }
    oper = op1[static_cast<std::size_t>(number)].emit;
  }

  if (!check_assignment_target(v, lvalue, oper != nullptr)) {
    // The right side is still compiled, for its own diagnostics and so that the statement ends where it ends.
    ExprValue ignored;
    parse_assignment(ignored);
    has_side_effect = true;
    return false;
  }

  const ExprValue target = v;
  ExprValue w;
  if (is_indexed(v) || is_array(v)) {
    // PRI holds the target's address.
    if (oper != nullptr) {
      e.push_pri();
      e.load_value(v);
    }
    compile_binary_operation(oper, &Expressions::parse_assignment, v, w);
    if (oper != nullptr) {
      e.pop_alt();
    } else {
      check_function_result(w);
    }
  } else if (oper != nullptr) {
    e.load_value(v);
    compile_binary_operation(oper, &Expressions::parse_assignment, v, w);
  } else {
    if (parse_assignment(w)) e.load_value(w);
    check_function_result(w);
  }
  if (oper == nullptr && !tags_match(target.tag, w.tag, true)) c.diag.report_error(Diag::TagMismatch);

  cell size = 0;
  if (is_array(target)) {
    if (!check_array_assignment(target, w, size)) return false;
  } else if (oper == nullptr && is_array(w)) {
    c.diag.report_error(Diag::ArrayValueForNonArray);
  }

  if (is_array(target)) {
    e.emit_movs(static_cast<cell>(static_cast<ucell>(size) * 4u));
  } else {
    e.store_value(target);
  }
  if (target.sym != nullptr) c.symbols.mark_usage(target.sym, uASSIGNED);
  // After a store into an element PRI holds the value, not the element's address: a caller that would pass
  // the element by reference (an argument of "...") must copy the value instead.
  if (oper == nullptr && is_indexed(target)) v.ident = iEXPR;
  has_side_effect = true;
  return false;
}

bool Expressions::check_assignment_target(const ExprValue& v, bool lvalue, bool compound) {
  if (is_array(v)) {
    if (compound) {
      c.diag.report_error(Diag::ArrayAssignmentNotPlain);
      return false;
    }
    if (v.sym == nullptr) {
      c.diag.report_error(Diag::NotAssignable);  // a literal
      return false;
    }
    if (array_total_size(v.sym) == 0) {
      c.diag.report_error(Diag::UnknownArraySize, {v.sym->name});
      return false;
    }
  } else if (!lvalue && v.ident != iARRCHAR) {
    c.diag.report_error(Diag::NotAssignable);
    return false;
  }
  if (v.sym != nullptr && (v.sym->usage & uREADONLY) != 0) {
    c.diag.report_error(Diag::NotAssignable);
    return false;
  }
  return true;
}

bool Expressions::check_array_assignment(const ExprValue& target, const ExprValue& source, cell& size) {
  if (!is_array(source)) {
    c.diag.report_error(Diag::ArrayNeedsIndex, {array_name(target)});
    return false;
  }
  const Symbol* dest = target.sym;
  cell length = 0;
  int level = 0;
  bool exact = true;
  if (source.sym != nullptr) {
    length = source.sym->dim.array.length;
    level = source.sym->dim.array.level;
  } else {
    // A literal: a string (negative size) may be shorter than the array.
    length = source.constval < 0 ? negate(source.constval) : source.constval;
    exact = source.constval >= 0;
  }
  if (dest->dim.array.level != level) {
    c.diag.report_error(Diag::ArrayDimensionsDiffer);
    return false;
  }
  if (dest->dim.array.length < length || (exact && dest->dim.array.length > length)) {
    c.diag.report_error(Diag::ArraySizesDiffer);
    return false;
  }
  if (level > 0 && source.sym != nullptr) {
    const Symbol* d = dest;
    const Symbol* s = source.sym;
    while (d != nullptr && s != nullptr && d->dim.array.level > 0) {
      d = c.symbols.find_subarray(d);
      s = c.symbols.find_subarray(s);
      if (d != nullptr && s != nullptr && d->dim.array.length != s->dim.array.length) {
        c.diag.report_error(Diag::ArraySizesDiffer);
        return false;
      }
    }
  }
  // A literal shorter than the array (a string) fills only its own cells: what lies behind it in the data is
  // none of the array's business, and may even be the end of the memory.
  size = source.sym != nullptr ? array_total_size(dest) : length;
  return true;
}

// conditional: logical-or ["?" assignment ":" assignment]
bool Expressions::parse_conditional(ExprValue& v) {
  Emitters& e = c.emitters;
  const bool lvalue = compile_operand(&Expressions::parse_logical_or, v);
  if (!c.tokenizer.match_token('?')) return lvalue;

  const int false_label = c.symbols.new_label();
  const int end_label = c.symbols.new_label();
  if (lvalue) {
    e.load_value(v);
  } else if (v.ident == iCONSTEXPR) {
    e.load_pri_const(v.constval);
    c.diag.report_error(v.constval != 0 ? Diag::TestAlwaysTrue : Diag::TestAlwaysFalse);
  }
  e.emit_jump_zero(false_label);
  if (parse_assignment(v)) e.load_value(v);
  e.emit_jump(end_label);
  c.codegen.emit_label(false_label);
  c.tokenizer.need_token(':');
  ExprValue w;
  if (parse_assignment(w)) e.load_value(w);

  if (is_array(v) != is_array(w))
    c.diag.report_error(Diag::ArrayNeedsIndex, {array_name(is_array(v) ? v : w)});
  if (!tags_match(v.tag, w.tag, false)) c.diag.report_error(Diag::TagMismatch);
  c.codegen.emit_label(end_label);
  v.ident = is_array(v) ? iREFARRAY : iEXPR;
  return false;
}

bool Expressions::parse_logical_or(ExprValue& v) {
  return parse_binary_levels(v, lvLOGICAL_OR);
}

bool Expressions::parse_logical_and(ExprValue& v) {
  return parse_binary_levels(v, lvLOGICAL_AND);
}

bool Expressions::parse_equality(ExprValue& v) {
  return parse_binary_levels(v, lvEQUALITY);
}

bool Expressions::parse_relational(ExprValue& v) {
  return parse_binary_levels(v, lvRELATIONAL);
}

bool Expressions::parse_bitwise_or(ExprValue& v) {
  return parse_binary_levels(v, lvBITWISE_OR);
}

bool Expressions::parse_bitwise_xor(ExprValue& v) {
  return parse_binary_levels(v, lvBITWISE_XOR);
}

bool Expressions::parse_bitwise_and(ExprValue& v) {
  return parse_binary_levels(v, lvBITWISE_AND);
}

bool Expressions::parse_shift(ExprValue& v) {
  return parse_binary_levels(v, lvSHIFT);
}

bool Expressions::parse_additive(ExprValue& v) {
  return parse_binary_levels(v, lvADDITIVE);
}

bool Expressions::parse_multiplicative(ExprValue& v) {
  return parse_binary_levels(v, lvMULTIPLICATIVE);
}

namespace {

// The level of every token id, looked up once per operand and per level that works.
constexpr std::array<signed char, tLAST + 1> level_table() {
  std::array<signed char, tLAST + 1> levels{};
  for (auto& level : levels) level = -1;
  auto set = [&](int token, int level) {
    levels[static_cast<std::size_t>(token)] = static_cast<signed char>(level);
  };
  for (const BinaryOperator& op : op1) set(op.token, op.level);
  set(tkLOGAND, lvLOGICAL_AND);
  set(tkLOGOR, lvLOGICAL_OR);
  return levels;
}

constexpr std::array<signed char, tLAST + 1> kTokenLevels = level_table();

// The operators of each level that has entries in `op1`.
constexpr std::array<OperatorRange, lvNONE> level_ranges() {
  std::array<OperatorRange, lvNONE> ranges{};
  for (int level = 0; level < lvNONE; ++level) {
    ranges[static_cast<std::size_t>(level)] = operators_of_level(static_cast<Precedence>(level));
  }
  return ranges;
}

constexpr std::array<OperatorRange, lvNONE> kLevelOperators = level_ranges();

// The function of each level, tightest first: a level's operands come from the one before it.
constexpr std::array<LevelFunction, lvNONE> kLevelFunctions = {
    &Expressions::parse_multiplicative, &Expressions::parse_additive,    &Expressions::parse_shift,
    &Expressions::parse_bitwise_and,    &Expressions::parse_bitwise_xor, &Expressions::parse_bitwise_or,
    &Expressions::parse_relational,     &Expressions::parse_equality,    &Expressions::parse_logical_and,
    &Expressions::parse_logical_or,
};

LevelFunction operand_level(Precedence level) {
  return level == lvMULTIPLICATIVE ? &Expressions::parse_unary
                                   : kLevelFunctions[static_cast<std::size_t>(level) - 1];
}

}  // namespace

Precedence Expressions::level_of_token(int token) {
  if (token < 0 || token > tLAST) return lvNONE;
  const int level = kTokenLevels[static_cast<std::size_t>(token)];
  return level < 0 ? lvNONE : static_cast<Precedence>(level);
}

// Descending through every level to each operand and back up again costs more than the operand itself: the
// operand is parsed once, and only a level whose operator follows it does its work. A level that finds no
// operator of its own returns the operand as it came, and the code a constant operand loaded is taken back
// from the same position by every level (the operand's code starts where all of them began), so skipping
// those levels changes nothing: code, diagnostics and tokens read stay as the level-by-level descent has
// them.
bool Expressions::parse_binary_levels(ExprValue& v, Precedence top) {
  int index = 0;
  cell code_size = 0;
  const bool staged = c.staging.staging_position(index, code_size);
  auto take_back_constant = [&] {
    if (v.ident == iCONSTEXPR && staged) c.staging.staging_delete(index, code_size);
  };
  bool lvalue = parse_unary(v);
  take_back_constant();
  Tokenizer& t = c.tokenizer;
  for (int level = lvMULTIPLICATIVE; level <= top;) {
    const Precedence found = level_of_token(t.next_token());
    t.push_back_token();
    // An operator of a level already done cannot follow (that level would have taken it); none of a level
    // up to `top` ends the climb.
    if (found < level || found > top) break;
    lvalue = continue_level(found, v, lvalue, staged, index, code_size);
    // The caller of the top level takes a constant back itself.
    if (found < top) take_back_constant();
    level = found + 1;
  }
  return lvalue;
}

bool Expressions::continue_level(Precedence level, ExprValue& v, bool lvalue, bool staged, int index,
                                 cell code_size) {
  const LevelFunction next = operand_level(level);
  switch (level) {
    case lvRELATIONAL:
      return continue_relational_chain(next, v, lvalue);
    case lvLOGICAL_AND:
      return continue_logical_chain(tkLOGAND, false, next, v, lvalue, staged, index, code_size);
    case lvLOGICAL_OR:
      return continue_logical_chain(tkLOGOR, true, next, v, lvalue, staged, index, code_size);
    case lvNONE:
      return lvalue;
    default:
      return continue_binary_level(level, next, v, lvalue);
  }
}

int Expressions::match_operator(Precedence level) {
  // One read of the next token serves every operator of the level: most operands are followed by no operator
  // of it, and each level below the assignment asks.
  Tokenizer& t = c.tokenizer;
  const int token = t.next_token();
  const OperatorRange range = kLevelOperators[static_cast<std::size_t>(level)];
  for (int oper = range.first; oper < range.first + range.count; ++oper) {
    if (op1[static_cast<std::size_t>(oper)].token == token) return oper;
  }
  t.push_back_token();
  return -1;
}

bool Expressions::continue_binary_level(Precedence level, LevelFunction next, ExprValue& v, bool lvalue) {
  int oper = match_operator(level);
  if (oper < 0) return lvalue;
  if (lvalue) c.emitters.load_value(v);
  const bool comparison = is_comparison_level(level);
  bool first = true;
  do {
    // a == b & c == d: the second comparison probably was not meant to apply to the "&".
    if (comparison && !first && bitwise_op_count != 0) c.diag.report_error(Diag::PossiblyUnintendedOperator);
    ExprValue right;
    compile_binary_operation(op1[static_cast<std::size_t>(oper)].emit, next, v, right);
    if (oper == opAND || oper == opOR) ++bitwise_op_count;
    if (comparison) v.tag = c.tags.add_tag("bool");
    first = false;
  } while ((oper = match_operator(level)) >= 0);
  return false;
}

// A chain of comparisons, a < b < c, is (a < b) and (b < c) with b evaluated once. A comparison of two
// constants is folded; when the chain also has comparisons computed at run time, the folded one's result and
// its right operand are loaded as the machine's comparison would leave them, so the chain's "and" takes them
// in.
bool Expressions::continue_relational_chain(LevelFunction next, ExprValue& v, bool lvalue) {
  Emitters& e = c.emitters;
  int oper = match_operator(lvRELATIONAL);
  if (oper < 0) return lvalue;
  if (lvalue) e.load_value(v);

  v.cmpresult = 1;
  bool all_constant = true;
  ExprValue right;
  for (int count = 0; oper >= 0; ++count, oper = match_operator(lvRELATIONAL)) {
    if (count > 0) {
      if (bitwise_op_count != 0) c.diag.report_error(Diag::PossiblyUnintendedOperator);
      e.relop_chain_begin();
      // The previous right operand is the new left operand.
      v.sym = right.sym;
      v.constval = right.constval;
      v.tag = right.tag;
      v.ident = right.ident;
    }
    const int chain_result = v.cmpresult;
    v.cmpresult = 1;
    right = ExprValue{};
    compile_binary_operation(op1[static_cast<std::size_t>(oper)].emit, next, v, right);
    const int link_result = v.cmpresult;
    v.cmpresult = chain_result & link_result;
    if (v.ident == iCONSTEXPR) {
      e.load_pri_const(link_result);
      e.load_alt_const(v.constval);
      v.ident = iEXPR;
    } else {
      all_constant = false;
    }
    if (count > 0) e.relop_chain_join();
  }
  // When every comparison was folded, the caller deletes the code loaded for them.
  v.ident = all_constant ? iCONSTEXPR : iEXPR;
  v.constval = v.cmpresult;
  v.tag = c.tags.add_tag("bool");
  return false;
}

bool Expressions::continue_logical_chain(int token, bool jump_nonzero, LevelFunction next, ExprValue& v,
                                         bool first_lvalue, bool staged, int start, cell start_code) {
  Emitters& e = c.emitters;
  bool all_constant = true;
  bool found = false;
  cell previous = 0;
  int jump_label = 0;
  // Every operand, the last one too, is tested in PRI: "||" jumps out on the first true one, "&&" on the
  // first false one.
  auto test_operand = [&](bool lvalue) {
    if (lvalue) {
      e.load_value(v);
    } else if (v.ident == iCONSTEXPR) {
      e.load_pri_const(v.constval);
    }
    if (jump_nonzero) {
      e.emit_jump_nonzero(jump_label);
    } else {
      e.emit_jump_zero(jump_label);
    }
  };
  for (bool first = true;; first = false) {
    const bool lvalue = first ? first_lvalue : compile_operand(next, v);
    all_constant = all_constant && v.ident == iCONSTEXPR;
    if (all_constant) {
      if (found) {
        const bool result =
            jump_nonzero ? (v.constval != 0 || previous != 0) : (v.constval != 0 && previous != 0);
        v.constval = result ? 1 : 0;
      }
      previous = v.constval;
    }
    const bool more = c.tokenizer.match_token(token);
    if (!more && !found) return lvalue;
    if (!found) {
      found = true;
      jump_label = c.symbols.new_label();
    }
    test_operand(lvalue);
    if (!more) break;
  }

  e.load_pri_const(jump_nonzero ? 0 : 1);
  const int end_label = c.symbols.new_label();
  e.emit_jump(end_label);
  c.codegen.emit_label(jump_label);
  e.load_pri_const(jump_nonzero ? 1 : 0);
  c.codegen.emit_label(end_label);

  v.sym = nullptr;
  v.tag = 0;
  if (all_constant) {
    v.ident = iCONSTEXPR;
    v.constval = previous;
    if (staged) c.staging.staging_delete(start, start_code);
  } else {
    v.ident = iEXPR;
    v.constval = 0;
  }
  return false;
}

bool Expressions::parse_unary(ExprValue& v) {
  NestingGuard guard(*this);
  Emitters& e = c.emitters;
  Tokenizer& t = c.tokenizer;
  const int token = t.next_token();
  switch (token) {
    case '!': {
      if (parse_unary(v)) e.load_value(v);
      int tag = v.tag;
      if (check_user_operator(&Emitters::emit_not, v.tag, 0, 1, nullptr, tag)) {
        v.ident = iEXPR;
        v.constval = 0;
        v.tag = tag;
      } else {
        e.emit_not();
        v.constval = v.constval == 0 ? 1 : 0;
        v.tag = c.tags.add_tag("bool");
        mark_computed(v);
      }
      return false;
    }
    case '-': {
      if (parse_unary(v)) e.load_value(v);
      int tag = v.tag;
      if (v.ident == iCONSTEXPR && t.rational_tag != 0 && v.tag == t.rational_tag) {
        // A negative rational literal is a constant of its own; the caller deletes the load of the positive.
        v.constval = t.rational_digits == 0 ? static_cast<cell>(static_cast<ucell>(v.constval) ^ 0x80000000u)
                                            : negate(v.constval);
      } else if (check_user_operator(&Emitters::emit_neg, v.tag, 0, 1, nullptr, tag)) {
        v.ident = iEXPR;
        v.constval = 0;
        v.tag = tag;
      } else {
        e.emit_neg();
        v.constval = negate(v.constval);
        mark_computed(v);
      }
      return false;
    }
    case '~':
      if (parse_unary(v)) e.load_value(v);
      e.emit_invert();
      v.constval = ~v.constval;
      mark_computed(v);
      return false;
    case tkINCREMENT:
    case tkDECREMENT:
      return parse_prefix_increment(v, token == tkINCREMENT);
    case tkLABEL: {
      // A tag override: "Tag:" before an operand gives it that tag.
      const int tag = c.tags.add_tag(t.token_text);
      const bool lvalue = parse_unary(v);
      v.tag = tag;
      return lvalue;
    }
    case tkDEFINED:
      parse_defined(v);
      return false;
    case tkSIZEOF:
      parse_sizeof(v);
      return false;
    default:
      break;
  }
  t.push_back_token();
  const bool lvalue = c.primary.parse_postfix(v);
  return parse_postfix_operators(v, lvalue);
}

bool Expressions::parse_prefix_increment(ExprValue& v, bool increment) {
  Emitters& e = c.emitters;
  if (!parse_unary(v) || (v.sym != nullptr && (v.sym->usage & uREADONLY) != 0)) {
    c.diag.report_error(Diag::NotAssignable);
    has_side_effect = true;  // meant as an increment
    return false;
  }
  int tag = v.tag;
  EmitterFunction key = increment ? &Emitters::user_inc : &Emitters::user_dec;
  if (check_user_operator(key, v.tag, 0, 1, &v, tag)) {
    v.tag = tag;
  } else if (increment) {
    e.emit_increment(v);
  } else {
    e.emit_decrement(v);
  }
  int start = 0;
  cell start_code = 0;
  const bool staged = c.staging.staging_position(start, start_code);
  e.load_value(v);  // the new value
  note_value_tail(staged, start, start_code, v, 0);
  has_side_effect = true;
  mark_computed(v);
  return false;
}

bool Expressions::parse_postfix_operators(ExprValue& v, bool lvalue) {
  Emitters& e = c.emitters;
  Tokenizer& t = c.tokenizer;
  // The end of the statement ends the operand (a forced end stays for the statement to read).
  int token = t.next_token();
  t.push_back_token();
  if (token == ';' || token == tkFORCEDEND) return lvalue;
  if (!c.opt.require_semicolon && (t.token_on_new_line || !c.reading_source)) return lvalue;

  token = t.next_token();
  if (token == tkINCREMENT || token == tkDECREMENT) {
    const bool increment = token == tkINCREMENT;
    if (!lvalue || (v.sym != nullptr && (v.sym->usage & uREADONLY) != 0)) {
      c.diag.report_error(Diag::NotAssignable);
      has_side_effect = true;  // meant as an increment
      return false;
    }
    const bool indexed = is_indexed(v);
    int start = 0;
    cell start_code = 0;
    const bool staged = c.staging.staging_position(start, start_code);
    if (indexed) e.push_pri();  // the address
    e.load_value(v);            // the old value
    if (indexed) e.swap_pri();  // the old value to the stack, the address back into PRI
    EmitterFunction key = increment ? &Emitters::user_inc : &Emitters::user_dec;
    // An operator function leaves its result in PRI: the old value of a variable must be kept aside.
    const UserOperator user = find_user_operator(key, v.tag, 0, 1);
    const bool keep_old = !indexed && user.function != nullptr && user.function != c.fn.curfunc;
    if (keep_old) e.push_pri();
    int tag = v.tag;
    const bool user_step = check_user_operator(key, v.tag, 0, 1, &v, tag);
    if (!user_step) {
      if (increment) {
        e.emit_increment(v);
      } else {
        e.emit_decrement(v);
      }
    }
    if (indexed || keep_old) e.pop_pri();  // the old value
    // Without a user-defined operator the old value is only loaded, and the step can be made alone.
    if (!user_step) note_value_tail(staged, start, start_code, v, increment ? 1 : -1);
    has_side_effect = true;
    mark_computed(v);
    return false;
  }
  if (token == tkCHAR) {
    // A number of characters to the number of cells that hold them.
    if (v.ident == iCONSTEXPR) {
      const ucell bytes = static_cast<ucell>(c.opt.char_bits / 8) * static_cast<ucell>(v.constval) + 3u;
      v.constval = static_cast<cell>(bytes >> 2);
    } else {
      if (lvalue) e.load_value(v);
      e.chars_to_bytes_pri();
      e.add_pri_const(3);
      e.bytes_to_cells_pri();
      mark_computed(v);
    }
    return false;
  }
  t.push_back_token();
  return lvalue;
}

const std::string* Expressions::read_name_operand(bool& parenthesised) {
  Tokenizer& t = c.tokenizer;
  parenthesised = t.match_token('(');
  const int token = t.next_token();
  if (token == tkSYMBOL) return &t.token_text;
  const std::string shown = token == tkLABEL ? t.token_text : token_display_text(token);
  c.diag.report_error(Diag::InvalidSymbolName, {shown});
  return nullptr;
}

void Expressions::parse_defined(ExprValue& v) {
  bool parenthesised = false;
  const std::string* name = read_name_operand(parenthesised);
  if (name == nullptr) {
    make_zero_operand(c, v);
    if (parenthesised) c.tokenizer.match_token(')');
    return;
  }
  Symbol* sym = c.symbols.findloc(*name);
  if (sym == nullptr) sym = c.symbols.findglb(*name);
  const bool found =
      sym != nullptr && (sym->ident == iFUNCTN || sym->ident == iREFFUNC || (sym->usage & uDEFINE) != 0);
  if (!found) ++c.symbols.unresolved_names;
  clear_value(v);
  v.ident = iCONSTEXPR;
  v.constval = found ? 1 : 0;
  c.emitters.load_pri_const(v.constval);
  if (parenthesised) c.tokenizer.need_token(')');
}

void Expressions::parse_sizeof(ExprValue& v) {
  bool parenthesised = false;
  const std::string* name = read_name_operand(parenthesised);
  Symbol* sym = nullptr;
  if (name != nullptr) {
    sym = c.symbols.findloc(*name);
    if (sym == nullptr) sym = c.symbols.findglb(*name);
    if (c.index != nullptr) c.index->use(c, sym);
    if (sym == nullptr) {
      c.primary.report_undefined(*name);
    } else if (sym->ident == iCONSTEXPR) {
      c.diag.report_error(Diag::ConstantWithoutSize);
    } else if (sym->ident == iFUNCTN || sym->ident == iREFFUNC) {
      c.diag.report_error(Diag::SizeofFunction);
    } else if ((sym->usage & uDEFINE) == 0) {
      c.primary.report_undefined(*name);
      sym = nullptr;
    }
  }
  if (sym == nullptr) {
    make_zero_operand(c, v);
    if (parenthesised) c.tokenizer.match_token(')');
    return;
  }
  clear_value(v);
  v.ident = iCONSTEXPR;
  v.constval = 1;
  if (sym->ident == iARRAY || sym->ident == iREFARRAY) {
    v.constval = array_total_size(sym);
    // Inside a directive's expression (its line ends in the marker byte) an unknown size is no surprise.
    if (v.constval == 0 &&
        std::string_view(c.reader.line_cursor).find(kDirectiveEnd) == std::string_view::npos) {
      c.diag.report_error(Diag::SizeofUnknownArraySize, {sym->name});
    }
  }
  c.emitters.load_pri_const(v.constval);
  if (parenthesised) c.tokenizer.need_token(')');
}

bool Expressions::compile_operand(LevelFunction level, ExprValue& v) {
  int index = 0;
  cell code_size = 0;
  const bool staged = c.staging.staging_position(index, code_size);
  const bool lvalue = (this->*level)(v);
  // A constant lives on in the record: the code that loaded it is taken back.
  if (v.ident == iCONSTEXPR && staged) c.staging.staging_delete(index, code_size);
  return lvalue;
}

void Expressions::compile_binary_operation(EmitterFunction oper, LevelFunction level, ExprValue& left,
                                           ExprValue& right) {
  Emitters& e = c.emitters;
  int start = 0;
  cell start_code = 0;
  const bool staged = c.staging.staging_position(start, start_code);

  // ALT := the left operand, PRI := the right one.
  if (left.ident == iCONSTEXPR) {
    if (compile_operand(level, right)) {
      e.load_value(right);
    } else if (right.ident == iCONSTEXPR) {
      e.load_pri_const(right.constval);
    }
    e.load_alt_const(left.constval);
  } else {
    e.push_pri();
    if (compile_operand(level, right)) e.load_value(right);
    if (right.ident == iCONSTEXPR && is_commutative(oper)) {
      // The left operand stays in PRI and the constant goes to ALT: the records change places.
      if (staged) c.staging.staging_delete(start, start_code);
      e.load_alt_const(right.constval);
      std::swap(left, right);
    } else {
      if (right.ident == iCONSTEXPR) e.load_pri_const(right.constval);
      e.pop_alt();
    }
  }
  if (oper == nullptr) return;  // a plain assignment

  check_function_result(left);
  check_function_result(right);
  if (is_array(left)) {
    c.diag.report_error(Diag::ArrayNeedsIndex, {array_name(left)});
  } else if (is_array(right)) {
    c.diag.report_error(Diag::ArrayNeedsIndex, {array_name(right)});
  }
  int tag = left.tag;
  if (check_user_operator(oper, left.tag, right.tag, 2, nullptr, tag)) {
    left.ident = iEXPR;
    left.constval = 0;
    left.tag = tag;
    return;
  }
  if (left.ident == iCONSTEXPR && right.ident == iCONSTEXPR &&
      !division_left_to_run_time(oper, left.constval, right.constval)) {
    if (staged) c.staging.staging_delete(start, start_code);
    if (!tags_match(left.tag, right.tag, false)) c.diag.report_error(Diag::TagMismatch);
    left.constval = fold_constant(left.constval, oper, right.constval, left.cmpresult);
    return;
  }
  if (!tags_match(left.tag, right.tag, false)) c.diag.report_error(Diag::TagMismatch);
  (e.*oper)();
  left.ident = iEXPR;
}

Expressions::UserOperator Expressions::find_user_operator(EmitterFunction oper, int tag1, int tag2,
                                                          int numparam) const {
  if (tag1 == 0 && (numparam == 1 || tag2 == 0)) return {};
  std::string_view opname;
  bool keep_right = false;
  if (numparam == 2) {
    const int number = operator_number(oper);
    if (number < 0) return {};
    opname = binoperstr(number);
    keep_right = savepri(number);
  } else {
    for (const UnaryOperator& u : unopers) {
      if (u.emit == oper) opname = u.text;
    }
  }
  if (opname.empty()) return {};

  // The internal names that operator functions are declared under.
  auto internal_name = [&](int first, int second) {
    if (numparam == 1) return std::string(opname) + std::to_string(first);
    return std::to_string(first) + std::string(opname) + std::to_string(second);
  };
  bool swapped = false;
  Symbol* sym = c.symbols.findglb(internal_name(tag1, tag2));
  if (sym == nullptr) {
    if (tag1 == tag2 || !is_commutative(oper)) return {};
    sym = c.symbols.findglb(internal_name(tag2, tag1));
    if (sym == nullptr) return {};
    swapped = true;
  }
  if (sym->ident != iFUNCTN) return {};
  return {sym, swapped, keep_right};
}

bool Expressions::check_user_operator(EmitterFunction oper, int tag1, int tag2, int numparam, ExprValue* v,
                                      int& result_tag) {
  const UserOperator op = find_user_operator(oper, tag1, tag2, numparam);
  Symbol* f = op.function;
  if (f == nullptr) return false;
  if ((f->usage & uUNRESOLVED) != 0)
    c.diag.report_error(Diag::FunctionWithoutBody, {c.codegen.function_display_name(f->name)});
  if ((f->usage & uPROTOTYPED) == 0)
    c.diag.report_error(Diag::OperatorUsedBeforeDeclaration, {c.codegen.function_display_name(f->name)});
  // Inside the operator's own body the operator is the machine's instruction.
  if (f == c.fn.curfunc) return false;

  Emitters& e = c.emitters;
  if (v != nullptr) {
    if (is_indexed(*v)) e.push_pri();  // the address
    e.load_value(*v);
  }
  if (op.savepri) e.push_pri();
  if (numparam == 1) {
    e.push_pri();
  } else if (!op.swapped) {
    e.push_pri();
    e.push_alt();  // the left operand is the first argument
  } else {
    e.push_alt();
    e.push_pri();
  }
  e.push_const(4 * numparam);
  e.emit_call(f, numparam);
  if (c.sc_status != statDISCARD) c.symbols.mark_usage(f, uACCESSED);
  if (f->library != nullptr) ++f->library->value;
  has_side_effect = true;
  result_tag = f->tag;
  if (op.savepri) e.pop_alt();  // the right operand, as a built-in comparison leaves it
  if (v != nullptr) {
    if (is_indexed(*v)) e.pop_alt();
    e.store_value(*v);
    e.move_alt_to_pri();
  }
  return true;
}

cell Expressions::fold_constant(cell a, EmitterFunction oper, cell b, int& cmpresult) {
  const ucell ua = static_cast<ucell>(a);
  const ucell ub = static_cast<ucell>(b);
  const int shift = static_cast<int>(ub & 31u);
  switch (operator_number(oper)) {
    case opMUL:
      return static_cast<cell>(ua * ub);
    case opDIV:
      return b == 0 ? 0 : floor_div(a, b);
    case opMOD:
      return b == 0 ? 0 : floor_mod(a, b);
    case opADD:
      return static_cast<cell>(ua + ub);
    case opSUB:
      return static_cast<cell>(ua - ub);
    case opSHL:
      return static_cast<cell>(ua << shift);
    case opSSHR:
      return a >> shift;
    case opUSHR:
      return static_cast<cell>(ua >> shift);
    case opAND:
      return a & b;
    case opXOR:
      return a ^ b;
    case opOR:
      return a | b;
    case opLE:
      cmpresult &= a <= b ? 1 : 0;
      return b;
    case opGE:
      cmpresult &= a >= b ? 1 : 0;
      return b;
    case opLT:
      cmpresult &= a < b ? 1 : 0;
      return b;
    case opGT:
      cmpresult &= a > b ? 1 : 0;
      return b;
    case opEQ:
      return a == b ? 1 : 0;
    case opNE:
      return a != b ? 1 : 0;
    default:
      return a;
  }
}

void Expressions::check_function_result(const ExprValue& v) {
  Symbol* sym = v.sym;
  if (sym == nullptr || (sym->ident != iFUNCTN && sym->ident != iREFFUNC)) return;
  if ((sym->usage & uDEFINE) != 0) {
    if (sym != c.fn.curfunc && (sym->usage & uRETURNSVALUE) == 0) {
      c.diag.report_error(Diag::ReturnValueMissing, {c.codegen.function_display_name(sym->name)});
    }
  } else {
    sym->usage |= uRETURNSVALUE;  // its definition is checked for a value
  }
}

cell Expressions::array_total_size(const Symbol* sym) const {
  if (sym == nullptr) return 0;
  const cell length = sym->dim.array.length;
  if (sym->dim.array.level == 0) return length;
  const cell sub = array_total_size(c.symbols.find_subarray(sym));
  if (sub <= 0) return 0;
  // The cells of the sub-arrays plus one table cell per row.
  return static_cast<cell>(static_cast<ucell>(length) + static_cast<ucell>(length) * static_cast<ucell>(sub));
}

bool Expressions::is_commutative(EmitterFunction oper) {
  const int number = operator_number(oper);
  return number >= 0 && op1[static_cast<std::size_t>(number)].commutative;
}

void Expressions::reset_pass() {
  bitwise_op_count = 0;
  has_side_effect = false;
  nesting_ = 0;
  value_tail_ = ValueTail{};
}

void Expressions::note_value_tail(bool staged, int start, cell start_code, const ExprValue& v, int step) {
  value_tail_.valid = staged;
  value_tail_.start = start;
  value_tail_.start_code = start_code;
  value_tail_.end = c.staging.stgidx;
  value_tail_.v = v;
  value_tail_.step = step;
}

void Expressions::drop_unused_value() {
  const ValueTail tail = value_tail_;
  value_tail_.valid = false;
  // Anything compiled after the step (an operator, a store, a label) may read the value: then it stays.
  if (!tail.valid || !c.opt.optimising() || !c.staging.staging || c.staging.stgidx != tail.end) return;
  c.staging.staging_delete(tail.start, tail.start_code);
  // PRI holds at `start` what the step needs: an element's address (a variable's step needs none).
  if (tail.step > 0) c.emitters.emit_increment(tail.v);
  if (tail.step < 0) c.emitters.emit_decrement(tail.v);
}

}  // namespace tessera
