#include "emitters.h"

#include <cassert>

#include "context.h"

namespace tessera {

namespace {

bool is_local(const Symbol* sym) {
  return sym->vclass == sLOCAL;
}

// An operand is an 8-character hexadecimal number at most; a mnemonic and a comment of a name fit as well.
class Line {
 public:
  void put(std::string_view text) {
    assert(length_ + text.size() <= sizeof text_);
    for (char ch : text) text_[length_++] = ch;
  }
  void put(cell value) { put(HexDigits(value).view()); }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[64];
  std::size_t length_ = 0;
};

}  // namespace

int Emitters::char_bytes() const {
  return c.opt.char_bits / 8;
}

void Emitters::write(std::string_view text, cell bytes) {
  c.staging.staging_write(text);
  c.codegen.code_idx += bytes;
}

void Emitters::write(std::string_view mnemonic, cell operand, cell bytes) {
  Line line;
  line.put(mnemonic);
  line.put(operand);
  line.put("\n");
  write(line.view(), bytes);
}

// Loading, storing and addressing variables.

void Emitters::load_value(const ExprValue& lval) {
  if (lval.ident == iARRCELL) {
    write("\tload.i\n", 4);
  } else if (lval.ident == iARRCHAR) {
    write("\tlodb.i ", char_bytes(), 8);
  } else {
    Symbol* sym = lval.sym;
    assert(sym != nullptr);
    if (lval.ident == iREFERENCE) {
      write(is_local(sym) ? "\tlref.s.pri " : "\tlref.pri ", sym->addr, 8);
    } else {
      write(is_local(sym) ? "\tload.s.pri " : "\tload.pri ", sym->addr, 8);
    }
    c.symbols.mark_usage(sym, uACCESSED);
  }
}

void Emitters::store_value(const ExprValue& lval) {
  if (lval.ident == iARRCELL) {
    write("\tstor.i\n", 4);
  } else if (lval.ident == iARRCHAR) {
    write("\tstrb.i ", char_bytes(), 8);
  } else {
    Symbol* sym = lval.sym;
    assert(sym != nullptr);
    if (lval.ident == iREFERENCE) {
      write(is_local(sym) ? "\tsref.s.pri " : "\tsref.pri ", sym->addr, 8);
    } else {
      c.symbols.mark_usage(sym, uASSIGNED);
      write(is_local(sym) ? "\tstor.s.pri " : "\tstor.pri ", sym->addr, 8);
    }
  }
}

void Emitters::load_address(Symbol* sym) {
  assert(sym != nullptr);
  if (sym->ident == iREFARRAY || sym->ident == iREFERENCE) {
    write("\tload.s.pri ", sym->addr, 8);  // the variable's cell holds the address
  } else {
    write(is_local(sym) ? "\taddr.pri " : "\tconst.pri ", sym->addr, 8);
  }
  c.symbols.mark_usage(sym, uACCESSED);
}

void Emitters::emit_movs(cell bytes) {
  write("\tmovs ", bytes, 8);
}

void Emitters::address_to_alt(Symbol* sym) {
  if (sym->ident == iREFARRAY) {
    write("\tload.s.alt ", sym->addr, 8);
  } else {
    write(is_local(sym) ? "\taddr.alt " : "\tconst.alt ", sym->addr, 8);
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
  load_pri_const(value);
  address_to_alt(sym);
  write("\tfill ", bytes, 8);
  c.symbols.mark_usage(sym, uASSIGNED);
}

// Constants, registers and the stack.

void Emitters::load_pri_const(cell value) {
  if (value == 0) {
    write("\tzero.pri\n", 4);
  } else {
    write("\tconst.pri ", value, 8);
  }
}

void Emitters::load_alt_const(cell value) {
  if (value == 0) {
    write("\tzero.alt\n", 4);
  } else {
    write("\tconst.alt ", value, 8);
  }
}

void Emitters::move_alt_to_pri() {
  write("\tmove.pri\n", 4);
}
void Emitters::push_pri() {
  write("\tpush.pri\n", 4);
}
void Emitters::push_alt() {
  write("\tpush.alt\n", 4);
}
void Emitters::push_const(cell value) {
  write("\tpush.c ", value, 8);
}
void Emitters::pop_pri() {
  write("\tpop.pri\n", 4);
}
void Emitters::pop_alt() {
  write("\tpop.alt\n", 4);
}
void Emitters::swap_pri() {
  write("\tswap.pri\n", 4);
}

void Emitters::add_pri_const(cell value) {
  if (value != 0) write("\tadd.c ", value, 8);
}

void Emitters::heap_store_pri() {
  write("\theap 4\n", 8);  // the new cell's address is in ALT
  write("\tstor.i\n", 4);
  write("\tmove.pri\n", 4);
}

void Emitters::heap_store_const(cell value) {
  write("\tconst.pri ", value, 8);  // also for 0
  heap_store_pri();
}

// Scaling between cells, characters and bytes.

void Emitters::cells_to_bytes_pri() {
  write("\tshl.c.pri 2\n", 8);
}
void Emitters::cells_to_bytes_alt() {
  write("\tshl.c.alt 2\n", 8);
}
void Emitters::bytes_to_cells_pri() {
  write("\tshr.c.pri 2\n", 8);
}

void Emitters::chars_to_bytes_pri() {
  if (char_bytes() > 1) write("\tshl.c.pri 1\n", 8);
}

void Emitters::align_char_pri() {
  write("\talign.pri ", char_bytes(), 8);
}

// Control flow and calls.

void Emitters::emit_jump(int label) {
  write("\tjump ", label, 8);
}
void Emitters::emit_jump_zero(int label) {
  write("\tjzer ", label, 8);
}
void Emitters::emit_jump_nonzero(int label) {
  write("\tjnz ", label, 8);
}
void Emitters::emit_switch(int label) {
  write("\tswitch ", label, 8);
}

void Emitters::emit_case(cell value, std::string_view label, bool first) {
  if (first) write("\tcasetbl\n", 4);
  std::string line = "\tcase ";
  line.append(HexDigits(value).view());
  line += ' ';
  line.append(label);
  line += '\n';
  write(line, 8);
}

void Emitters::emit_bounds(cell bound) {
  if ((c.opt.debug_level & 1) != 0) write("\tbounds ", bound, 8);
}

void Emitters::emit_call(Symbol* function, int nargs) {
  assert(function != nullptr && (function->ident == iFUNCTN || function->ident == iREFFUNC));
  const std::string_view name = function->name;
  if ((function->usage & uEXTERNAL) != 0) {
    // Natives are numbered in the order of their first call in the generating pass; the caller marks the
    // function accessed right after the call. A negative number was given in the declaration and stays.
    if (c.sc_status == statGENERATE && (function->usage & uACCESSED) == 0 && function->addr >= 0) {
      function->addr = c.codegen.ntv_funcid++;
    }
    std::string line = "\tsysreq.c ";
    line.append(HexDigits(function->addr).view());
    if (c.opt.asm_only) {
      line.append("\t; ");
      line.append(c.codegen.function_display_name(name));
    }
    // The caller removes the arguments and the argument-byte count it pushed.
    line.append("\n\tstack ");
    line.append(HexDigits((nargs + 1) * 4).view());
    line += '\n';
    write(line, 16);
    return;
  }
  std::string line = "\tcall ";
  line.append(name);
  const char first = name.empty() ? '\0' : name[0];
  const bool plain_name = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' ||
                          first == c.opt.control_char;
  // An operator's internal name is built from operator characters and tag numbers: show what it is.
  if (c.opt.asm_only && !plain_name) {
    line.append("\t; ");
    line.append(c.codegen.function_display_name(name));
  }
  line += '\n';
  write(line, 8);
}

// Unary operations and increments.

void Emitters::emit_not() {
  write("\tnot\n", 4);
}
void Emitters::emit_neg() {
  write("\tneg\n", 4);
}
void Emitters::emit_invert() {
  write("\tinvert\n", 4);
}
void Emitters::emit_nop() {
  write("\tnop\n", 4);
}

void Emitters::step(const ExprValue& lval, bool increment) {
  const std::string_view op = increment ? "inc" : "dec";
  Line line;
  switch (lval.ident) {
    case iARRCELL:
      line.put("\t");
      line.put(op);
      line.put(".i\n");
      write(line.view(), 4);
      return;
    case iARRCHAR:
      // Both registers are preserved: PRI holds the character's address, ALT may hold an operand.
      push_pri();
      push_alt();
      write("\tmove.alt\n", 4);
      write("\tlodb.i ", char_bytes(), 8);
      line.put("\t");
      line.put(op);
      line.put(".pri\n");
      write(line.view(), 4);
      write("\tstrb.i ", char_bytes(), 8);
      pop_alt();
      pop_pri();
      return;
    case iREFERENCE: {
      const Symbol* sym = lval.sym;
      assert(sym != nullptr);
      push_pri();  // PRI is preserved
      write(is_local(sym) ? "\tlref.s.pri " : "\tlref.pri ", sym->addr, 8);
      line.put("\t");
      line.put(op);
      line.put(".pri\n");
      write(line.view(), 4);
      write(is_local(sym) ? "\tsref.s.pri " : "\tsref.pri ", sym->addr, 8);
      pop_pri();
      return;
    }
    default: {
      const Symbol* sym = lval.sym;
      assert(sym != nullptr);
      line.put("\t");
      line.put(op);
      line.put(is_local(sym) ? ".s " : " ");
      line.put(sym->addr);
      line.put("\n");
      write(line.view(), 8);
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
  write("\tswap.alt\n", 4);
  write("\tand\n", 4);
  pop_alt();  // the last right operand, for a further link of the chain
}

// The binary operators.

void Emitters::os_mult() {
  write("\tsmul\n", 4);
}
void Emitters::os_div() {
  write("\tsdiv.alt\n", 4);
}

void Emitters::os_mod() {
  write("\tsdiv.alt\n", 4);
  write("\tmove.pri\n", 4);  // the division leaves the remainder in ALT
}

void Emitters::ob_add() {
  write("\tadd\n", 4);
}
void Emitters::ob_sub() {
  write("\tsub.alt\n", 4);
}

void Emitters::ob_sal() {
  write("\txchg\n", 4);
  write("\tshl\n", 4);
}

void Emitters::os_sar() {
  write("\txchg\n", 4);
  write("\tsshr\n", 4);
}

void Emitters::ou_sar() {
  write("\txchg\n", 4);
  write("\tshr\n", 4);
}

void Emitters::ob_and() {
  write("\tand\n", 4);
}
void Emitters::ob_xor() {
  write("\txor\n", 4);
}
void Emitters::ob_or() {
  write("\tor\n", 4);
}

void Emitters::os_le() {
  write("\txchg\n", 4);
  write("\tsleq\n", 4);
}

void Emitters::os_ge() {
  write("\txchg\n", 4);
  write("\tsgeq\n", 4);
}

void Emitters::os_lt() {
  write("\txchg\n", 4);
  write("\tsless\n", 4);
}

void Emitters::os_gt() {
  write("\txchg\n", 4);
  write("\tsgrtr\n", 4);
}

void Emitters::ob_eq() {
  write("\teq\n", 4);
}
void Emitters::ob_ne() {
  write("\tneq\n", 4);
}

}  // namespace tessera
