/*
 * Turns expression and statement actions into abstract-machine instructions. Most methods pick an
 * opcode from the value's kind and from whether its symbol is local, then hand it to the code
 * generator's emit_instruction. Case records and calls are written instead as assembler text
 * through the staging buffer, with code_idx advanced by the bytes they will take. Loads and
 * address loads mark the symbol accessed, and stores to plain variables mark it assigned. Several
 * binary operators exchange PRI and ALT with XCHG before the machine instruction runs.
 */
#include "emitters.h"

#include <cassert>

#include "context.h"

namespace tessera {

namespace {

// Only the sLOCAL class counts as local; every other class gets the opcode form that takes an
// absolute address instead of a frame-relative one.
bool is_local(const Symbol* sym) {
  return sym->vclass == sLOCAL;
}

// A record of a case table: "case" is a pseudo-instruction, so it has no opcode, only its entry by name.
cell case_record_size() {
  // Looked up by name in the opcode table, and its fixed size is what each case line adds to
  // code_idx.
  return amx::fixed_size(amx::opcodelist[amx::find_opcode("case")].argform);
}

}  // namespace

int Emitters::char_bytes() const {
  // With 8-bit characters this is 1, with 16-bit characters 2; it is the operand of the byte load,
  // store and align instructions.
  return c.opt.char_bits / 8;
}

// Text written here bypasses emit_instruction, so the caller must give the bytes it stands for, or
// code_idx would fall behind the code actually written.
void Emitters::write_text(std::string_view text, cell bytes) {
  c.staging.staging_write(text);
  c.codegen.code_idx += bytes;
}

void Emitters::write(amx::Opcode op) {
  c.codegen.emit_instruction(op);
}

void Emitters::write(amx::Opcode op, cell operand) {
  c.codegen.emit_instruction(op, operand);
}

// Loading, storing and addressing variables.

void Emitters::load_value(const ExprValue& lval) {
  // For array elements PRI already holds the element's address, and no symbol usage is marked.
  if (lval.ident == iARRCELL) {
    write(amx::OP_LOAD_I);
  } else if (lval.ident == iARRCHAR) {
    write(amx::OP_LODB_I, char_bytes());
  } else {
    Symbol* sym = lval.sym;
    assert(sym != nullptr);
    // The variable's cell holds an address, and the value is loaded through it.
    if (lval.ident == iREFERENCE) {
      write(is_local(sym) ? amx::OP_LREF_S_PRI : amx::OP_LREF_PRI, sym->addr);
    } else {
      write(is_local(sym) ? amx::OP_LOAD_S_PRI : amx::OP_LOAD_PRI, sym->addr);
    }
    c.symbols.mark_usage(sym, uACCESSED);
  }
}

void Emitters::store_value(const ExprValue& lval) {
  if (lval.ident == iARRCELL) {
    write(amx::OP_STOR_I);
  } else if (lval.ident == iARRCHAR) {
    write(amx::OP_STRB_I, char_bytes());
  } else {
    Symbol* sym = lval.sym;
    assert(sym != nullptr);
    if (lval.ident == iREFERENCE) {
      write(is_local(sym) ? amx::OP_SREF_S_PRI : amx::OP_SREF_PRI, sym->addr);
    } else {
      // Only a plain variable is marked assigned; a store through a reference marks nothing here.
      c.symbols.mark_usage(sym, uASSIGNED);
      write(is_local(sym) ? amx::OP_STOR_S_PRI : amx::OP_STOR_PRI, sym->addr);
    }
  }
}

void Emitters::load_address(Symbol* sym) {
  assert(sym != nullptr);
  if (sym->ident == iREFARRAY || sym->ident == iREFERENCE) {
    write(amx::OP_LOAD_S_PRI, sym->addr);  // the variable's cell holds the address
  } else {
    // Locals take ADDR, their frame-relative address, and others CONST, their absolute address;
    // reference kinds above load the stored address whatever their class.
    write(is_local(sym) ? amx::OP_ADDR_PRI : amx::OP_CONST_PRI, sym->addr);
  }
  c.symbols.mark_usage(sym, uACCESSED);
}

void Emitters::emit_movs(cell bytes) {
  write(amx::OP_MOVS, bytes);
}

void Emitters::address_to_alt(Symbol* sym) {
  // ALT receives the destination address, and PRI is left untouched for the MOVS or FILL that
  // follows.
  if (sym->ident == iREFARRAY) {
    write(amx::OP_LOAD_S_ALT, sym->addr);
  } else {
    write(is_local(sym) ? amx::OP_ADDR_ALT : amx::OP_CONST_ALT, sym->addr);
  }
}

void Emitters::copy_array(Symbol* sym, cell bytes) {
  assert(sym != nullptr);
  address_to_alt(sym);
  emit_movs(bytes);
  c.symbols.mark_usage(sym, uASSIGNED);
}

void Emitters::fill_array(Symbol* sym, cell bytes, cell value) {
  assert(sym != nullptr);
  // The fill value must be in PRI before the address goes to ALT, since FILL writes PRI into the
  // given bytes at ALT.
  load_pri_const(value);
  address_to_alt(sym);
  write(amx::OP_FILL, bytes);
  c.symbols.mark_usage(sym, uASSIGNED);
}

// Constants, registers and the stack.

void Emitters::load_pri_const(cell value) {
  // Zero uses the operand-less ZERO form.
  if (value == 0) {
    write(amx::OP_ZERO_PRI);
  } else {
    write(amx::OP_CONST_PRI, value);
  }
}

void Emitters::load_alt_const(cell value) {
  if (value == 0) {
    write(amx::OP_ZERO_ALT);
  } else {
    write(amx::OP_CONST_ALT, value);
  }
}

void Emitters::move_alt_to_pri() {
  write(amx::OP_MOVE_PRI);
}
void Emitters::push_pri() {
  write(amx::OP_PUSH_PRI);
}
void Emitters::push_alt() {
  write(amx::OP_PUSH_ALT);
}
void Emitters::push_const(cell value) {
  write(amx::OP_PUSH_C, value);
}
void Emitters::pop_pri() {
  write(amx::OP_POP_PRI);
}
void Emitters::pop_alt() {
  write(amx::OP_POP_ALT);
}
void Emitters::swap_pri() {
  write(amx::OP_SWAP_PRI);
}

void Emitters::add_pri_const(cell value) {
  // Adding zero emits nothing.
  if (value != 0) write(amx::OP_ADD_C, value);
}

void Emitters::heap_store_pri() {
  // HEAP reserves one 4-byte cell; STOR.I stores PRI there, and MOVE.PRI makes the cell's address
  // the result in PRI.
  write(amx::OP_HEAP, 4);  // the new cell's address is in ALT
  write(amx::OP_STOR_I);
  write(amx::OP_MOVE_PRI);
}

void Emitters::heap_store_const(cell value) {
  write(amx::OP_CONST_PRI, value);  // also for 0
  heap_store_pri();
}

// Scaling between cells, characters and bytes.

void Emitters::cells_to_bytes_pri() {
  // Cells are 4 bytes, so a shift by 2 multiplies: 3 cells become 12 bytes.
  write(amx::OP_SHL_C_PRI, 2);
}
void Emitters::cells_to_bytes_alt() {
  write(amx::OP_SHL_C_ALT, 2);
}
void Emitters::bytes_to_cells_pri() {
  write(amx::OP_SHR_C_PRI, 2);
}

void Emitters::chars_to_bytes_pri() {
  // Only 2-byte characters need doubling, so 5 characters become 10 bytes; with 1-byte characters
  // the count is already in bytes.
  if (char_bytes() > 1) write(amx::OP_SHL_C_PRI, 1);
}

void Emitters::align_char_pri() {
  write(amx::OP_ALIGN_PRI, char_bytes());
}

// Control flow and calls.

void Emitters::emit_jump(int label) {
  write(amx::OP_JUMP, label);
}
void Emitters::emit_jump_zero(int label) {
  write(amx::OP_JZER, label);
}
void Emitters::emit_jump_nonzero(int label) {
  write(amx::OP_JNZ, label);
}
void Emitters::emit_switch(int label) {
  write(amx::OP_SWITCH, label);
}

void Emitters::emit_case(cell value, std::string_view label, bool first) {
  // The first record of a table is preceded by CASETBL; each record is "case", the value in hex
  // and the label.
  if (first) write(amx::OP_CASETBL);
  std::string line = "\tcase ";
  line.append(HexDigits(value).view());
  line += ' ';
  line.append(label);
  line += '\n';
  write_text(line, case_record_size());
}

void Emitters::emit_bounds(cell bound) {
  if (c.opt.run_time_checks()) write(amx::OP_BOUNDS, bound);
}

// The user of the native marks it accessed right after this, so only its first use numbers it. A negative
// number was given in the declaration and stays.
void Emitters::number_native(Symbol* function) {
  // Each native numbered here takes the next ntv_funcid, so natives are numbered in the order of
  // their first use in the second pass.
  if (c.sc_status == statGENERATE && (function->usage & uACCESSED) == 0 && function->addr >= 0)
    function->addr = c.codegen.ntv_funcid++;
}

void Emitters::emit_call(Symbol* function, int nargs) {
  assert(function != nullptr && (function->ident == iFUNCTN || function->ident == iREFFUNC));
  const std::string_view name = function->name;
  if ((function->usage & uEXTERNAL) != 0) {
    number_native(function);
    std::string line = "\tsysreq.c ";
    line.append(HexDigits(function->addr).view());
    if (c.opt.asm_only) {
      line.append("\t; ");
      line.append(c.codegen.function_display_name(name));
    }
    // The caller removes the arguments and the argument-byte count it pushed.
    line.append("\n\tstack ");
    // With 2 arguments the stack drops 12 bytes: two argument cells plus the byte-count cell.
    line.append(HexDigits((nargs + 1) * 4).view());
    line += '\n';
    // Both the sysreq and the stack instruction count toward code_idx.
    write_text(line, instruction_size(amx::OP_SYSREQ_C) + instruction_size(amx::OP_STACK));
    return;
  }
  std::string line = "\tcall ";
  line.append(name);
  const char first = name.empty() ? '\0' : name[0];
  // A name is plain when it starts with a letter, an underscore or the control character.
  const bool plain_name = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' ||
                          first == c.opt.control_char;
  // An operator's internal name is built from operator characters and tag numbers: show what it is.
  if (c.opt.asm_only && !plain_name) {
    line.append("\t; ");
    line.append(c.codegen.function_display_name(name));
  }
  line += '\n';
  write_text(line, instruction_size(amx::OP_CALL));
}

// Unary operations and increments.

void Emitters::emit_not() {
  write(amx::OP_NOT);
}
void Emitters::emit_neg() {
  write(amx::OP_NEG);
}
void Emitters::emit_invert() {
  write(amx::OP_INVERT);
}
void Emitters::emit_nop() {
  write(amx::OP_NOP);
}

void Emitters::step(const ExprValue& lval, bool increment) {
  switch (lval.ident) {
    case iARRCELL:
      write(increment ? amx::OP_INC_I : amx::OP_DEC_I);
      return;
    case iARRCHAR:
      // Both registers are preserved: PRI holds the character's address, ALT may hold an operand.
      push_pri();
      push_alt();
      // ALT keeps the character's address for STRB.I after LODB.I replaces PRI with the character.
      write(amx::OP_MOVE_ALT);
      write(amx::OP_LODB_I, char_bytes());
      write(increment ? amx::OP_INC_PRI : amx::OP_DEC_PRI);
      write(amx::OP_STRB_I, char_bytes());
      pop_alt();
      pop_pri();
      return;
    case iREFERENCE: {
      const Symbol* sym = lval.sym;
      assert(sym != nullptr);
      push_pri();  // PRI is preserved
      // PRI is pushed first because loading through the reference overwrites it.
      write(is_local(sym) ? amx::OP_LREF_S_PRI : amx::OP_LREF_PRI, sym->addr);
      write(increment ? amx::OP_INC_PRI : amx::OP_DEC_PRI);
      write(is_local(sym) ? amx::OP_SREF_S_PRI : amx::OP_SREF_PRI, sym->addr);
      pop_pri();
      return;
    }
    default: {
      const Symbol* sym = lval.sym;
      assert(sym != nullptr);
      // Plain variables are changed in memory, and no register is touched.
      if (is_local(sym)) {
        write(increment ? amx::OP_INC_S : amx::OP_DEC_S, sym->addr);
      } else {
        write(increment ? amx::OP_INC : amx::OP_DEC, sym->addr);
      }
      return;
    }
  }
}

void Emitters::emit_increment(const ExprValue& lval) {
  step(lval, true);
}
void Emitters::emit_decrement(const ExprValue& lval) {
  step(lval, false);
}

// Chained comparisons.

void Emitters::relop_chain_begin() {
  push_pri();         // the previous comparison's result
  move_alt_to_pri();  // its right operand is the new left operand
}

void Emitters::relop_chain_join() {
  // SWAP.ALT exchanges ALT with the stack top, so ALT holds the earlier result to AND with PRI,
  // while the stack keeps the value that pop_alt restores; for a<b<c both comparisons end up
  // combined in PRI.
  write(amx::OP_SWAP_ALT);
  write(amx::OP_AND);
  pop_alt();  // the last right operand, for a further link of the chain
}

// The binary operators.

void Emitters::os_mult() {
  write(amx::OP_SMUL);
}
void Emitters::os_div() {
  write(amx::OP_SDIV_ALT);
}

void Emitters::os_mod() {
  write(amx::OP_SDIV_ALT);
  write(amx::OP_MOVE_PRI);  // the division leaves the remainder in ALT
}

void Emitters::ob_add() {
  write(amx::OP_ADD);
}
void Emitters::ob_sub() {
  write(amx::OP_SUB_ALT);
}

void Emitters::ob_sal() {
  // Shifts and ordered comparisons exchange the registers first; add, and, xor, or and the
  // equality tests give the same result either way, so they skip the exchange.
  write(amx::OP_XCHG);
  write(amx::OP_SHL);
}

void Emitters::os_sar() {
  write(amx::OP_XCHG);
  write(amx::OP_SSHR);
}

void Emitters::ou_sar() {
  write(amx::OP_XCHG);
  write(amx::OP_SHR);
}

void Emitters::ob_and() {
  write(amx::OP_AND);
}
void Emitters::ob_xor() {
  write(amx::OP_XOR);
}
void Emitters::ob_or() {
  write(amx::OP_OR);
}

void Emitters::os_le() {
  write(amx::OP_XCHG);
  write(amx::OP_SLEQ);
}

void Emitters::os_ge() {
  write(amx::OP_XCHG);
  write(amx::OP_SGEQ);
}

void Emitters::os_lt() {
  write(amx::OP_XCHG);
  write(amx::OP_SLESS);
}

void Emitters::os_gt() {
  write(amx::OP_XCHG);
  write(amx::OP_SGRTR);
}

void Emitters::ob_eq() {
  write(amx::OP_EQ);
}
void Emitters::ob_ne() {
  write(amx::OP_NEQ);
}

}  // namespace tessera
