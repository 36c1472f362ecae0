// The expression compiler: one function per precedence level, from assignment down to the unary operators.
// Code is staged while it is parsed; an operand that turns out to be constant has its code deleted again and
// travels on in its value record, and an operation on two constants is computed here (constant folding).
// Tags select user-defined operators, whose calls take the place of the built-in instructions.
#pragma once

#include <string>

#include "emitters.h"
#include "symbols.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

// The value of an expression or sub-expression. `ident` says where the value is: iARRCELL and iARRCHAR mean
// that PRI holds the address of an array cell or of a packed character; for the other kinds of a variable the
// value lives in `sym`.
struct ExprValue {
  Symbol* sym = nullptr;  // the variable, array or function designated; for an indexed cell, the array
  // iCONSTEXPR: the constant; an array without symbol (a literal): its size in cells, positive for a literal
  // array list (exact size), negative for a string (minus its cell count; a minimum)
  cell constval = 0;
  int tag = 0;
  Ident ident = iLABEL;  // an ident code of the symbol table, or iARRCELL, iARRCHAR, iEXPR, iCONSTEXPR
  int cmpresult = 0;  // while a chain of comparisons is folded: 1 as long as every comparison held
};

class Expressions;
// A precedence level: compiles into the record and returns the lvalue flag (true when the value designates a
// storage place whose contents are not loaded into PRI yet).
using LevelFunction = bool (Expressions::*)(ExprValue&);

// True when the tags match: equal, or with coercion a formal tag 0 accepts any tag that is not strong.
bool tags_match(int formal, int actual, bool coercion);

class Expressions {
 public:
  explicit Expressions(Compilation& c) : c(c) {}

  // Compiles a whole expression and leaves its value in PRI; returns the ident of the value. `tag` may be
  // null.
  Ident parse_expression(bool& constant, cell& value, int* tag, bool check_result);

  // The precedence levels, lowest first.
  bool parse_assignment(ExprValue& v);
  bool parse_conditional(ExprValue& v);
  bool parse_logical_or(ExprValue& v);
  bool parse_logical_and(ExprValue& v);
  bool parse_equality(ExprValue& v);
  bool parse_relational(ExprValue& v);
  bool parse_bitwise_or(ExprValue& v);
  bool parse_bitwise_xor(ExprValue& v);
  bool parse_bitwise_and(ExprValue& v);
  bool parse_shift(ExprValue& v);
  bool parse_additive(ExprValue& v);
  bool parse_multiplicative(ExprValue& v);
  bool parse_unary(ExprValue& v);

  bool compile_operand(LevelFunction level, ExprValue& v);
  // `oper` is an emitter of `op1`, or null for a plain assignment.
  void compile_binary_operation(EmitterFunction oper, LevelFunction level, ExprValue& left, ExprValue& right);
  // Calls the user-defined operator that the tags select, if there is one. `oper` is an emitter of `op1` (two
  // operands) or of `unopers` (one operand); `v` is the operand of an increment or decrement, updated in
  // place.
  bool check_user_operator(EmitterFunction oper, int tag1, int tag2, int numparam, ExprValue* v,
                           int& result_tag);
  cell fold_constant(cell a, EmitterFunction oper, cell b, int& cmpresult);
  void check_function_result(const ExprValue& v);
  cell array_total_size(const Symbol* sym) const;
  static bool is_commutative(EmitterFunction oper);
  static void clear_value(ExprValue& v) { v = ExprValue{}; }

  // Clears the state below; at the start of each pass.
  void reset_pass();

  // Statements whose expression's value is thrown away (an expression statement, the first and third part of
  // a "for"): `forget_value_tail` before each expression, `drop_unused_value` after it. When the optimiser is
  // on and the expression ended in an increment or decrement, the code that only loads its value is taken
  // back: "i++;" is then "inc.s i" alone. A peephole rule cannot do this, since "return i++;" stages the same
  // lines with a value that is used.
  void forget_value_tail() { value_tail_.valid = false; }
  void drop_unused_value();

  int bitwise_op_count = 0;      // "&" and "|" compiled in the current assignment-level expression
  bool has_side_effect = false;  // an assignment, increment, decrement or call was compiled

 private:
  // A user-defined operator that the tags select, without calling it.
  struct UserOperator {
    Symbol* function = nullptr;
    bool swapped = false;  // found with the operands' tags exchanged
    bool savepri = false;  // a comparison: the right operand is kept in ALT
  };
  UserOperator find_user_operator(EmitterFunction oper, int tag1, int tag2, int numparam) const;

  static Precedence level_of_token(int token);
  // The levels from the multiplicative one up to `top`: one unary operand, then each level whose operator
  // follows, as if each level had descended to the operand on its own.
  bool parse_binary_levels(ExprValue& v, Precedence top);
  // A level after its first operand (`v`, with `lvalue` as that operand's compile_operand returned it).
  // `index` and `code_size` are where the operand's code began (when `staged`).
  bool continue_level(Precedence level, ExprValue& v, bool lvalue, bool staged, int index, cell code_size);
  // A level of left-grouping binary operators; the value of a comparison is a "bool:".
  bool continue_binary_level(Precedence level, LevelFunction next, ExprValue& v, bool lvalue);
  bool continue_relational_chain(LevelFunction next, ExprValue& v, bool lvalue);
  // "||" (jump_nonzero true) or "&&".
  bool continue_logical_chain(int token, bool jump_nonzero, LevelFunction next, ExprValue& v, bool lvalue,
                              bool staged, int start, cell start_code);
  // The operator of the level in `op1` whose token follows, consumed; -1 when none does.
  int match_operator(Precedence level);
  // Whether the value of an assignment's left side can be stored into; false after its error.
  bool check_assignment_target(const ExprValue& v, bool lvalue, bool compound);
  // The size and shape checks of an array assignment; false after an error.
  bool check_array_assignment(const ExprValue& target, const ExprValue& source, cell& size);
  // The operand of "defined" and "sizeof": a name, optionally in parentheses; null after error 20.
  const std::string* read_name_operand(bool& parenthesised);
  bool parse_prefix_increment(ExprValue& v, bool increment);
  bool parse_postfix_operators(ExprValue& v, bool lvalue);
  void parse_defined(ExprValue& v);
  void parse_sizeof(ExprValue& v);

  // Counts open expression levels: one more than sEXPR_NESTMAX is fatal error 102, before the recursion could
  // exhaust the machine's stack.
  class NestingGuard {
   public:
    explicit NestingGuard(Expressions& e);
    ~NestingGuard() { --e_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    Expressions& e_;
  };

  // Where the last increment or decrement put the code that only produces its value: the staged text from
  // `start` on, when `end` is still the end of the staging buffer. A postfix step loads the old value before
  // it steps, so the step is emitted again without that load (`step` 1 or -1; 0 for a prefix one, whose load
  // comes after the step).
  struct ValueTail {
    bool valid = false;
    int start = 0;
    cell start_code = 0;
    int end = 0;
    ExprValue v;
    int step = 0;
  };
  // Records the value code from the staging position `start` to the current one.
  void note_value_tail(bool staged, int start, cell start_code, const ExprValue& v, int step);

  Compilation& c;
  int nesting_ = 0;
  ValueTail value_tail_;
};

// A record that stands for the constant 0, loaded into PRI: what an operand that could not be compiled
// becomes after its error, so that the rest of the expression finds a sound value.
void make_zero_operand(Compilation& c, ExprValue& v);

}  // namespace tessera
