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

// A binary operator: its index in `op1` is the operator number shared by the operator levels and the
// constant folder.
struct BinaryOperator {
  std::string_view text;       // the operator as written
  std::string_view user_name;  // the name a user-defined operator takes; empty when it cannot be redefined
  bool savepri;                // a comparison: the right operand stays in ALT for a chained comparison
  EmitterFunction emit;
  int token;         // the token id of the operator
  int assign_token;  // the token id of its compound assignment, 0 when there is none
};

// The binary operators in the order of their numbers: X(number, operator, user-definable name, savepri,
// emitter, token, compound-assignment token). The name is empty when the operator cannot be redefined; savepri
// marks the comparisons, after which the right operand stays in ALT for a chained comparison. The precedence
// levels and the assignment operators read their tokens from here.
#define TESSERA_BINARY_OPERATORS(X)                              \
  X(opMUL, "*", "*", false, os_mult, '*', tkMULASSIGN)           \
  X(opDIV, "/", "/", false, os_div, '/', tkDIVASSIGN)            \
  X(opMOD, "%", "%", false, os_mod, '%', tkMODASSIGN)            \
  X(opADD, "+", "+", false, ob_add, '+', tkADDASSIGN)            \
  X(opSUB, "-", "-", false, ob_sub, '-', tkSUBASSIGN)            \
  X(opSHL, "<<", "", false, ob_sal, tkSHL, tkSHLASSIGN)          \
  X(opSSHR, ">>", "", false, os_sar, tkSHR, tkSHRASSIGN)         \
  X(opUSHR, ">>>", "", false, ou_sar, tkUSHR, tkUSHRASSIGN)      \
  X(opAND, "&", "", false, ob_and, '&', tkANDASSIGN)             \
  X(opXOR, "^", "", false, ob_xor, '^', tkXORASSIGN)             \
  X(opOR, "|", "", false, ob_or, '|', tkORASSIGN)                \
  X(opLE, "<=", "<=", true, os_le, tkLESSEQ, 0)                  \
  X(opGE, ">=", ">=", true, os_ge, tkGREATEREQ, 0)               \
  X(opLT, "<", "<", true, os_lt, '<', 0)                         \
  X(opGT, ">", ">", true, os_gt, '>', 0)                         \
  X(opEQ, "==", "==", false, ob_eq, tkEQUAL, 0)                  \
  X(opNE, "!=", "!=", false, ob_ne, tkNOTEQUAL, 0)

// Operator numbers, the indices of `op1`.
enum : int {
#define TESSERA_OPERATOR_NUMBER(number, text, user_name, savepri, emit, token, assign_token) number,
  TESSERA_BINARY_OPERATORS(TESSERA_OPERATOR_NUMBER)
#undef TESSERA_OPERATOR_NUMBER
      opCOUNT
};

// The binary-operator table; `binoperstr` and `savepri` are views of it.
inline constexpr std::array<BinaryOperator, opCOUNT> op1 = {{
#define TESSERA_OPERATOR_ENTRY(number, text, user_name, savepri, emit, token, assign_token) \
  {text, user_name, savepri, &Emitters::emit, token, assign_token},
    TESSERA_BINARY_OPERATORS(TESSERA_OPERATOR_ENTRY)
#undef TESSERA_OPERATOR_ENTRY
}};

constexpr std::string_view binoperstr(int oper) {
  return op1[static_cast<std::size_t>(oper)].user_name;
}
constexpr bool savepri(int oper) {
  return op1[static_cast<std::size_t>(oper)].savepri;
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

// The unary operators: `unoperstr` pairs with `unopers`.
struct UnaryOperator {
  std::string_view text;
  EmitterFunction emit;
};
inline constexpr std::array<UnaryOperator, 4> unopers = {{
    {"!", &Emitters::emit_not},
    {"-", &Emitters::emit_neg},
    {"++", &Emitters::user_inc},
    {"--", &Emitters::user_dec},
}};
constexpr std::string_view unoperstr(int index) {
  return unopers[static_cast<std::size_t>(index)].text;
}

}  // namespace tessera
