// The instruction emitters: each writes one instruction, or a short fixed sequence, as assembler text and
// advances `code_idx` by the bytes the assembler lays out for it.
//
// Register model: PRI holds the value being computed, or the address of the array cell or character an
// expression designates; ALT holds the left operand of a binary operator (the right one is in PRI) or the
// address a store or copy goes to. The frame pointer gives locals negative and arguments positive offsets.
#pragma once

#include <array>
#include <string_view>

#include "opcodes.h"
#include "tokenizer.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

struct ExprValue;  // expressions.h

class Emitters {
 public:
  explicit Emitters(Compilation& c) : c(c) {}

  // Loading, storing and addressing variables.
  void load_value(const ExprValue& lval);
  void store_value(const ExprValue& lval);
  void load_address(Symbol* sym);
  void emit_movs(cell bytes);
  // Copies `bytes` from the address in PRI into the array.
  void copy_array(Symbol* sym, cell bytes);
  // Fills `bytes` of the array with a value.
  void fill_array(Symbol* sym, cell bytes, cell value);

  // Constants, registers and the stack.
  void load_pri_const(cell value);
  void load_alt_const(cell value);
  void move_alt_to_pri();
  void push_pri();
  void push_alt();
  void push_const(cell value);
  void pop_pri();
  void pop_alt();
  void swap_pri();
  void add_pri_const(cell value);
  // Stores PRI in a new heap cell and leaves the cell's address in PRI.
  void heap_store_pri();
  void heap_store_const(cell value);

  // Scaling between cells, characters and bytes.
  void cells_to_bytes_pri();
  void cells_to_bytes_alt();
  void bytes_to_cells_pri();
  void chars_to_bytes_pri();
  void align_char_pri();

  // Control flow and calls. Jump operands are label numbers.
  void emit_jump(int label);
  void emit_jump_zero(int label);
  void emit_jump_nonzero(int label);
  void emit_switch(int label);
  // One record of a case table; the first record carries the number of cases and the default label and is
  // preceded by the table's opcode.
  void emit_case(cell value, std::string_view label, bool first);
  void emit_bounds(cell bound);
  void emit_call(Symbol* function, int nargs);
  // Gives a native function its number at its first use in the generating pass (a call, or "#emit" naming
  // it): natives are numbered 0, 1, 2 ... in that order, and the AMX file's table of natives follows it.
  void number_native(Symbol* function);

  // Unary operations and increments.
  void emit_not();
  void emit_neg();
  void emit_invert();
  void emit_nop();
  void emit_increment(const ExprValue& lval);
  void emit_decrement(const ExprValue& lval);
  // Keys of the user-defined "++" and "--" operators in `unopers`; they write nothing.
  void user_inc() {}
  void user_dec() {}

  // Chained comparisons: a < b < c is (a < b) & (b < c) with b evaluated once.
  void relop_chain_begin();
  void relop_chain_join();

  // The binary operators of `op1`: left operand in ALT, right operand in PRI, result in PRI.
  void os_mult();
  void os_div();
  void os_mod();
  void ob_add();
  void ob_sub();
  void ob_sal();
  void os_sar();
  void ou_sar();
  void ob_and();
  void ob_xor();
  void ob_or();
  // The comparisons exchange the registers first, so that ALT holds the right operand afterwards.
  void os_le();
  void os_ge();
  void os_lt();
  void os_gt();
  void ob_eq();
  void ob_ne();

 private:
  int char_bytes() const;
  // One instruction, its mnemonic and size from the instruction table.
  void write(amx::Opcode op);
  void write(amx::Opcode op, cell operand);
  // Lines that carry more than one instruction, a name or a comment; `bytes` is the instructions' size.
  void write_text(std::string_view text, cell bytes);
  void address_to_alt(Symbol* sym);
  void step(const ExprValue& lval, bool increment);

  Compilation& c;
};

using EmitterFunction = void (Emitters::*)();

// The binary precedence levels, tightest first; the expression parser has one function for each, and each
// takes its operands from the level before it (the first from the unary operators).
enum Precedence : int {
  lvMULTIPLICATIVE,
  lvADDITIVE,
  lvSHIFT,
  lvBITWISE_AND,
  lvBITWISE_XOR,
  lvBITWISE_OR,
  lvRELATIONAL,  // comparisons that chain: a < b < c
  lvEQUALITY,
  lvLOGICAL_AND,  // "&&" and "||" jump instead of computing, and are no entries of `op1`
  lvLOGICAL_OR,
  lvNONE,  // a token that is no binary operator
};

// The comparisons yield a "bool:" value, and so must a user-defined comparison.
constexpr bool is_comparison_level(Precedence level) {
  return level == lvRELATIONAL || level == lvEQUALITY;
}

// A binary operator: its index in `op1` is the operator number shared by the operator levels and the
// constant folder.
struct BinaryOperator {
  std::string_view text;       // the operator as written
  std::string_view user_name;  // the name a user-defined operator takes; empty when it cannot be redefined
  Precedence level;
  // a op b == b op a: a constant left operand may change places, a user-defined operator be found swapped
  bool commutative;
  EmitterFunction emit;
  int token;         // the token id of the operator
  int assign_token;  // the token id of its compound assignment, 0 when there is none
};

// The binary operators in the order of their numbers, the operators of a level next to each other:
// X(number, operator, user-definable name, level, commutative, emitter, token, compound-assignment token).
// The name is empty when the operator cannot be redefined. The precedence levels, the assignment operators,
// the constant folder and the declarations of user-defined operators read their facts from here.
#define TESSERA_BINARY_OPERATORS(X)                                     \
  X(opMUL, "*", "*", lvMULTIPLICATIVE, true, os_mult, '*', tkMULASSIGN) \
  X(opDIV, "/", "/", lvMULTIPLICATIVE, false, os_div, '/', tkDIVASSIGN) \
  X(opMOD, "%", "%", lvMULTIPLICATIVE, false, os_mod, '%', tkMODASSIGN) \
  X(opADD, "+", "+", lvADDITIVE, true, ob_add, '+', tkADDASSIGN)        \
  X(opSUB, "-", "-", lvADDITIVE, false, ob_sub, '-', tkSUBASSIGN)       \
  X(opSHL, "<<", "", lvSHIFT, false, ob_sal, tkSHL, tkSHLASSIGN)        \
  X(opSSHR, ">>", "", lvSHIFT, false, os_sar, tkSHR, tkSHRASSIGN)       \
  X(opUSHR, ">>>", "", lvSHIFT, false, ou_sar, tkUSHR, tkUSHRASSIGN)    \
  X(opAND, "&", "", lvBITWISE_AND, true, ob_and, '&', tkANDASSIGN)      \
  X(opXOR, "^", "", lvBITWISE_XOR, true, ob_xor, '^', tkXORASSIGN)      \
  X(opOR, "|", "", lvBITWISE_OR, true, ob_or, '|', tkORASSIGN)          \
  X(opLE, "<=", "<=", lvRELATIONAL, false, os_le, tkLESSEQ, 0)          \
  X(opGE, ">=", ">=", lvRELATIONAL, false, os_ge, tkGREATEREQ, 0)       \
  X(opLT, "<", "<", lvRELATIONAL, false, os_lt, '<', 0)                 \
  X(opGT, ">", ">", lvRELATIONAL, false, os_gt, '>', 0)                 \
  X(opEQ, "==", "==", lvEQUALITY, true, ob_eq, tkEQUAL, 0)              \
  X(opNE, "!=", "!=", lvEQUALITY, true, ob_ne, tkNOTEQUAL, 0)

// Operator numbers, the indices of `op1`.
enum : int {
#define TESSERA_OPERATOR_NUMBER(number, text, user_name, level, commutative, emit, token, assign_token) \
  number,
  TESSERA_BINARY_OPERATORS(TESSERA_OPERATOR_NUMBER)
#undef TESSERA_OPERATOR_NUMBER
      opCOUNT
};

// The binary-operator table; `binoperstr` and `savepri` are views of it.
inline constexpr std::array<BinaryOperator, opCOUNT> op1 = {{
#define TESSERA_OPERATOR_ENTRY(number, text, user_name, level, commutative, emit, token, assign_token) \
  {text, user_name, level, commutative, &Emitters::emit, token, assign_token},
    TESSERA_BINARY_OPERATORS(TESSERA_OPERATOR_ENTRY)
#undef TESSERA_OPERATOR_ENTRY
}};

constexpr std::string_view binoperstr(int oper) {
  return op1[static_cast<std::size_t>(oper)].user_name;
}
// The chaining comparisons exchange the registers, so that the right operand stays in ALT for the next link;
// a user-defined one must leave it there too.
constexpr bool savepri(int oper) {
  return op1[static_cast<std::size_t>(oper)].level == lvRELATIONAL;
}
// The operator number of a compound-assignment token, or -1.
constexpr int assignment_operator_number(int token) {
  for (std::size_t i = 0; i < op1.size(); ++i) {
    if (token != 0 && op1[i].assign_token == token) return static_cast<int>(i);
  }
  return -1;
}
// The operator number of an emitter of `op1`, or -1.
constexpr int operator_number(EmitterFunction emit) {
  for (std::size_t i = 0; i < op1.size(); ++i) {
    if (op1[i].emit == emit) return static_cast<int>(i);
  }
  return -1;
}

// The operators of one level: `count` entries of `op1` from `first`.
struct OperatorRange {
  int first = 0;
  int count = 0;
};
constexpr OperatorRange operators_of_level(Precedence level) {
  OperatorRange range{-1, 0};
  for (std::size_t i = 0; i < op1.size(); ++i) {
    if (op1[i].level != level) continue;
    if (range.first < 0) range.first = static_cast<int>(i);
    ++range.count;
  }
  return range;
}
// A level is read as one run of `op1`: its operators must stand together.
constexpr bool levels_are_contiguous() {
  for (std::size_t i = 1; i < op1.size(); ++i) {
    for (std::size_t j = 0; j + 1 < i; ++j) {
      if (op1[j].level == op1[i].level && op1[i - 1].level != op1[i].level) return false;
    }
  }
  return true;
}
static_assert(levels_are_contiguous(), "the operators of a level must be neighbours in op1");

// The unary operators that a user may define (`unoperstr` pairs with `unopers`); the emitter is the key of
// the user-defined operator and, for "!" and "-", the built-in instruction.
struct UnaryOperator {
  std::string_view text;
  EmitterFunction emit;
  int token;
  bool bool_result;  // a user-defined one must yield "bool:"
};
inline constexpr std::array<UnaryOperator, 4> unopers = {{
    {"!", &Emitters::emit_not, '!', true},
    {"-", &Emitters::emit_neg, '-', false},
    {"++", &Emitters::user_inc, tkINCREMENT, false},
    {"--", &Emitters::user_dec, tkDECREMENT, false},
}};
constexpr std::string_view unoperstr(int index) {
  return unopers[static_cast<std::size_t>(index)].text;
}

// What a declaration of "operator" followed by a token may be, read from the two tables above. The destructor
// operator "~" is none of these: no expression calls it.
struct UserOperatorShape {
  bool unary = false;        // may take one operand
  bool binary = false;       // may take two operands
  bool bool_result = false;  // must yield "bool:"
  constexpr bool definable() const { return unary || binary; }
};
constexpr UserOperatorShape user_operator_shape(int token) {
  UserOperatorShape shape;
  for (const BinaryOperator& op : op1) {
    if (op.token != token || op.user_name.empty()) continue;
    shape.binary = true;
    shape.bool_result = shape.bool_result || is_comparison_level(op.level);
  }
  for (const UnaryOperator& op : unopers) {
    if (op.token != token) continue;
    shape.unary = true;
    shape.bool_result = shape.bool_result || op.bool_result;
  }
  return shape;
}

}  // namespace tessera
