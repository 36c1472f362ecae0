/*
 * Checks the instruction text and byte count each code emitter writes for a given value, symbol or
 * operand, along with the usage marks, referrers and native numbers the emitters record on
 * symbols. Test bodies call emitters through e() inside `emitted`, which returns the text written
 * and the byte count the emitters reported. `check` compares both with a case and also compares
 * the count with what assembling that text gives. The fixture holds one symbol per storage kind,
 * with addresses chosen to show up as distinct hex operands. CallTest adds tag names and native
 * symbols for calls, and other tests read the binary and unary operator tables, the precedence
 * levels and the shapes of declarable operators.
 */
#include "emitters.h"

#include <gtest/gtest.h>

#include <functional>

#include "codegen_fixture.h"
#include "symbols.h"

namespace tessera {
namespace {

using test::assembled_code_size;

// Sets only the name, kind, storage class and address; every other field stays as Symbol's default
// construction leaves it.
Symbol make_symbol(const char* name, Ident ident, StorageClass vclass, cell addr) {
  Symbol sym;
  sym.name = name;
  sym.ident = ident;
  sym.vclass = vclass;
  sym.addr = addr;
  return sym;
}

// Variables of every storage kind an emitter distinguishes.
class EmitterTest : public test::CodegenFixture {
 protected:
  // Every test reaches the emitters of the fixture's compiler state `c` through this, so options
  // set on `c` (character size, debug level, assembler output, pass status) apply to the emitter
  // calls that follow.
  Emitters& e() { return c.emitters; }

  // A value that lives in a variable, as a name in an expression gives it.
  static ExprValue value_of(Symbol& sym) {
    // The ident is copied from the symbol, so a load or store chooses its form by the symbol's own
    // kind and storage class, e.g. `ref` gives lref.s.pri and `global` gives load.pri.
    ExprValue v;
    v.sym = &sym;
    v.ident = sym.ident;
    return v;
  }
  // A value whose address is in PRI: an indexed cell or packed character of `array`.
  static ExprValue indexed(Symbol& array, Ident ident) {
    // The ident is the access kind, not the array's own iARRAY, and the array's address is not
    // written: cells load with load.i and characters with lodb.i, neither taking an address
    // operand.
    ExprValue v;
    v.sym = &array;
    v.ident = ident;
    return v;
  }

  // One emitter call and what it must produce: `name` labels failures through SCOPED_TRACE, `text`
  // is the exact assembler text with its tabs and newlines, and `bytes` is the code size in bytes.
  struct Case {
    const char* name;
    std::function<void()> emit;
    const char* text;
    cell bytes;
  };
  // Three checks per case: the text, the byte count the emitters reported, and that same count
  // against assembled_code_size of the text, so emitter accounting and assembly must agree. Most
  // instructions here take 4 bytes bare and 8 with an operand, e.g. load.s.alt 10 followed by movs
  // c is 16.
  void check(const std::vector<Case>& cases) {
    for (const Case& t : cases) {
      SCOPED_TRACE(t.name);
      const auto out = emitted(t.emit);
      EXPECT_EQ(out.text, t.text);
      EXPECT_EQ(out.bytes, t.bytes);
      EXPECT_EQ(assembled_code_size(out.text), t.bytes);
    }
  }

  // Operands are written in unprefixed hex, and negative frame offsets as 32-bit two's complement:
  // -8 appears as fffffff8, 0x40 as 40, and -0x28 as ffffffd8.
  Symbol local = make_symbol("local", iVARIABLE, sLOCAL, -8);
  Symbol global = make_symbol("global", iVARIABLE, sGLOBAL, 0x40);
  // A static local has a fixed address, so its loads, stores and decrements take the same forms as
  // a global's, without .s.
  Symbol local_static = make_symbol("counter", iVARIABLE, sLOCALSTATIC, 0x10);
  // References sit at positive frame offsets and hold an address, so their accesses go through
  // lref and sref rather than load and stor.
  Symbol ref = make_symbol("ref", iREFERENCE, sLOCAL, 0xc);
  Symbol global_ref = make_symbol("gref", iREFERENCE, sGLOBAL, 0x20);
  Symbol local_array = make_symbol("la", iARRAY, sLOCAL, -0x28);
  Symbol global_array = make_symbol("ga", iARRAY, sGLOBAL, 0x100);
  // The frame cell of this array holds the array's address, so taking its address reads that cell
  // (load.s.pri 10), whereas a local array's address is computed (addr.pri).
  Symbol ref_array = make_symbol("ra", iREFARRAY, sLOCAL, 0x10);
};

// An indexed value already has its address in PRI, so it takes no operand. A packed character's
// operand is the character size in bytes, 1 with the default 8-bit characters. Locals and local
// references use the frame-relative .s forms, and a static local reads like a global.
TEST_F(EmitterTest, LoadsChooseTheFormByTheKindAndClassOfTheValue) {
  check({
      {"array cell", [&] { e().load_value(indexed(global_array, iARRCELL)); }, "\tload.i\n", 4},
      {"packed character", [&] { e().load_value(indexed(global_array, iARRCHAR)); }, "\tlodb.i 1\n", 8},
      {"local", [&] { e().load_value(value_of(local)); }, "\tload.s.pri fffffff8\n", 8},
      {"global", [&] { e().load_value(value_of(global)); }, "\tload.pri 40\n", 8},
      {"static local", [&] { e().load_value(value_of(local_static)); }, "\tload.pri 10\n", 8},
      {"local reference", [&] { e().load_value(value_of(ref)); }, "\tlref.s.pri c\n", 8},
      {"global reference", [&] { e().load_value(value_of(global_ref)); }, "\tlref.pri 20\n", 8},
  });
}

TEST_F(EmitterTest, StoresChooseTheFormByTheKindAndClassOfTheValue) {
  check({
      {"array cell", [&] { e().store_value(indexed(global_array, iARRCELL)); }, "\tstor.i\n", 4},
      {"packed character", [&] { e().store_value(indexed(global_array, iARRCHAR)); }, "\tstrb.i 1\n", 8},
      {"local", [&] { e().store_value(value_of(local)); }, "\tstor.s.pri fffffff8\n", 8},
      {"global", [&] { e().store_value(value_of(global)); }, "\tstor.pri 40\n", 8},
      {"static local", [&] { e().store_value(value_of(local_static)); }, "\tstor.pri 10\n", 8},
      {"local reference", [&] { e().store_value(value_of(ref)); }, "\tsref.s.pri c\n", 8},
      {"global reference", [&] { e().store_value(value_of(global_ref)); }, "\tsref.pri 20\n", 8},
  });
}

// The address goes to PRI for load_address and to ALT for copy_array and fill_array, chosen the
// same way per symbol. Byte counts become hex operands: copying 12 bytes is movs c, and a 40-byte
// fill is fill 28. fill_array loads the fill value into PRI first, with zero.pri for 0 and
// const.pri otherwise, -1 appearing as ffffffff.
TEST_F(EmitterTest, AddressesAndArrayCopies) {
  check({
      {"address of a reference array", [&] { e().load_address(&ref_array); }, "\tload.s.pri 10\n", 8},
      {"address of a reference", [&] { e().load_address(&ref); }, "\tload.s.pri c\n", 8},
      {"address of a local array", [&] { e().load_address(&local_array); }, "\taddr.pri ffffffd8\n", 8},
      {"address of a local", [&] { e().load_address(&local); }, "\taddr.pri fffffff8\n", 8},
      {"address of a global array", [&] { e().load_address(&global_array); }, "\tconst.pri 100\n", 8},
      {"movs", [&] { e().emit_movs(20); }, "\tmovs 14\n", 8},
      {"copy to a reference array", [&] { e().copy_array(&ref_array, 12); }, "\tload.s.alt 10\n\tmovs c\n",
       16},
      {"copy to a local array", [&] { e().copy_array(&local_array, 8); }, "\taddr.alt ffffffd8\n\tmovs 8\n",
       16},
      {"copy to a global array", [&] { e().copy_array(&global_array, 4); }, "\tconst.alt 100\n\tmovs 4\n",
       16},
      {"fill with zeros", [&] { e().fill_array(&global_array, 16, 0); },
       "\tzero.pri\n\tconst.alt 100\n\tfill 10\n", 20},
      {"fill with a value", [&] { e().fill_array(&local_array, 40, -1); },
       "\tconst.pri ffffffff\n\taddr.alt ffffffd8\n\tfill 28\n", 24},
      {"fill a reference array", [&] { e().fill_array(&ref_array, 8, 3); },
       "\tconst.pri 3\n\tload.s.alt 10\n\tfill 8\n", 24},
  });
}

// Reads of a variable or reference mark uACCESSED, and writes of a variable or whole array mark
// uASSIGNED. Indexed access, a store through a reference and every increment or decrement leave
// the usage unchanged. Taking an array's address counts as an access.
TEST_F(EmitterTest, EmittersMarkTheUsageOfTheirSymbol) {
  const struct {
    const char* name;
    std::function<void(Emitters&, Symbol&)> emit;
    Ident ident;  // of the symbol and of the value
    UsageBits marks;
  } cases[] = {
      {"load a variable", [](Emitters& e, Symbol& s) { e.load_value(value_of(s)); }, iVARIABLE, uACCESSED},
      {"load a reference", [](Emitters& e, Symbol& s) { e.load_value(value_of(s)); }, iREFERENCE, uACCESSED},
      {"load an array cell", [](Emitters& e, Symbol& s) { e.load_value(indexed(s, iARRCELL)); }, iARRAY,
       uNONE},
      {"load a character", [](Emitters& e, Symbol& s) { e.load_value(indexed(s, iARRCHAR)); }, iARRAY, uNONE},
      {"store a variable", [](Emitters& e, Symbol& s) { e.store_value(value_of(s)); }, iVARIABLE, uASSIGNED},
      {"store a reference", [](Emitters& e, Symbol& s) { e.store_value(value_of(s)); }, iREFERENCE, uNONE},
      {"store an array cell", [](Emitters& e, Symbol& s) { e.store_value(indexed(s, iARRCELL)); }, iARRAY,
       uNONE},
      {"store a character", [](Emitters& e, Symbol& s) { e.store_value(indexed(s, iARRCHAR)); }, iARRAY,
       uNONE},
      {"address", [](Emitters& e, Symbol& s) { e.load_address(&s); }, iARRAY, uACCESSED},
      {"copy", [](Emitters& e, Symbol& s) { e.copy_array(&s, 4); }, iARRAY, uASSIGNED},
      {"fill", [](Emitters& e, Symbol& s) { e.fill_array(&s, 4, 1); }, iARRAY, uASSIGNED},
      {"increment", [](Emitters& e, Symbol& s) { e.emit_increment(value_of(s)); }, iVARIABLE, uNONE},
      {"decrement a reference", [](Emitters& e, Symbol& s) { e.emit_decrement(value_of(s)); }, iREFERENCE,
       uNONE},
      {"increment a cell", [](Emitters& e, Symbol& s) { e.emit_increment(indexed(s, iARRCELL)); }, iARRAY,
       uNONE},
  };
  // The emitted code of these calls is not checked here, only the marks left on the symbol.
  for (const auto& t : cases) {
    // A fresh local symbol of the case's kind is made for each case, so marks from one case cannot
    // carry into the next.
    Symbol sym = make_symbol("x", t.ident, sLOCAL, -4);
    t.emit(e(), sym);
    EXPECT_EQ(sym.usage, t.marks) << t.name;
  }
}

// With c.fn.curfunc set, loading a global records the current function as the first entry of the
// global's referrer list.
TEST_F(EmitterTest, AGlobalReadInsideAFunctionRecordsTheFunctionAsAReferrer) {
  Symbol function = make_symbol("f", iFUNCTN, sGLOBAL, 0);
  c.fn.curfunc = &function;
  e().load_value(value_of(global));
  EXPECT_EQ(global.refer[0], &function);
}

// load_pri_const and load_alt_const emit the 4-byte zero form for 0 and const otherwise, and
// add_pri_const(0) emits nothing. heap_store_const, by contrast, uses const.pri even for 0. Both
// heap stores reserve one 4-byte cell with heap 4, store with stor.i and finish with move.pri, 16
// bytes plus the 8 of the constant.
TEST_F(EmitterTest, ConstantsRegistersAndTheStack) {
  check({
      {"zero into PRI", [&] { e().load_pri_const(0); }, "\tzero.pri\n", 4},
      {"constant into PRI", [&] { e().load_pri_const(5); }, "\tconst.pri 5\n", 8},
      {"negative constant into PRI", [&] { e().load_pri_const(-1); }, "\tconst.pri ffffffff\n", 8},
      {"zero into ALT", [&] { e().load_alt_const(0); }, "\tzero.alt\n", 4},
      {"constant into ALT", [&] { e().load_alt_const(0x7fffffff); }, "\tconst.alt 7fffffff\n", 8},
      {"move ALT to PRI", [&] { e().move_alt_to_pri(); }, "\tmove.pri\n", 4},
      {"push PRI", [&] { e().push_pri(); }, "\tpush.pri\n", 4},
      {"push ALT", [&] { e().push_alt(); }, "\tpush.alt\n", 4},
      {"push a constant", [&] { e().push_const(8); }, "\tpush.c 8\n", 8},
      {"pop PRI", [&] { e().pop_pri(); }, "\tpop.pri\n", 4},
      {"pop ALT", [&] { e().pop_alt(); }, "\tpop.alt\n", 4},
      {"swap PRI", [&] { e().swap_pri(); }, "\tswap.pri\n", 4},
      {"add a constant", [&] { e().add_pri_const(-4); }, "\tadd.c fffffffc\n", 8},
      {"add zero", [&] { e().add_pri_const(0); }, "", 0},
      {"PRI to the heap", [&] { e().heap_store_pri(); }, "\theap 4\n\tstor.i\n\tmove.pri\n", 16},
      {"zero to the heap", [&] { e().heap_store_const(0); },
       "\tconst.pri 0\n\theap 4\n\tstor.i\n\tmove.pri\n", 24},
      {"constant to the heap", [&] { e().heap_store_const(26); },
       "\tconst.pri 1a\n\theap 4\n\tstor.i\n\tmove.pri\n", 24},
  });
}

// A cell is 4 bytes, so cells and bytes convert by shifting 2 places. With 8-bit characters, a
// character count already is a byte count, so chars_to_bytes_pri writes nothing, and alignment is
// to 1 byte.
TEST_F(EmitterTest, ScalingWithEightBitCharacters) {
  check({
      {"cells to bytes in PRI", [&] { e().cells_to_bytes_pri(); }, "\tshl.c.pri 2\n", 8},
      {"cells to bytes in ALT", [&] { e().cells_to_bytes_alt(); }, "\tshl.c.alt 2\n", 8},
      {"bytes to cells", [&] { e().bytes_to_cells_pri(); }, "\tshr.c.pri 2\n", 8},
      {"characters to bytes", [&] { e().chars_to_bytes_pri(); }, "", 0},
      {"align a character", [&] { e().align_char_pri(); }, "\talign.pri 1\n", 8},
  });
}

TEST_F(EmitterTest, SixteenBitCharactersTakeTwoBytes) {
  // With 16-bit characters the character size becomes 2 bytes: the scaling shift becomes 1, and
  // character loads, stores, increments and alignment all take 2 as their operand.
  c.opt.char_bits = 16;
  Symbol var = make_symbol("v", iVARIABLE, sLOCAL, -4);
  check({
      {"characters to bytes", [&] { e().chars_to_bytes_pri(); }, "\tshl.c.pri 1\n", 8},
      {"align a character", [&] { e().align_char_pri(); }, "\talign.pri 2\n", 8},
      {"load a character", [&] { e().load_value(indexed(global_array, iARRCHAR)); }, "\tlodb.i 2\n", 8},
      {"store a character", [&] { e().store_value(indexed(global_array, iARRCHAR)); }, "\tstrb.i 2\n", 8},
      {"increment a character", [&] { e().emit_increment(indexed(global_array, iARRCHAR)); },
       "\tpush.pri\n\tpush.alt\n\tmove.alt\n\tlodb.i 2\n\tinc.pri\n\tstrb.i 2\n\tpop.alt\n\tpop.pri\n", 40},
  });
}

// Jump targets and switch labels are written as hex label numbers (0x1a as 1a, 16 as 10).
// emit_case with its last argument true writes casetbl before the record, adding 4 bytes to the
// record's 8.
TEST_F(EmitterTest, JumpsSwitchesCasesAndBounds) {
  check({
      {"jump", [&] { e().emit_jump(0x1a); }, "\tjump 1a\n", 8},
      {"jump if zero", [&] { e().emit_jump_zero(0); }, "\tjzer 0\n", 8},
      {"jump if not zero", [&] { e().emit_jump_nonzero(16); }, "\tjnz 10\n", 8},
      {"switch", [&] { e().emit_switch(3); }, "\tswitch 3\n", 8},
      {"first case record", [&] { e().emit_case(2, "b", true); }, "\tcasetbl\n\tcase 2 b\n", 12},
      {"case record", [&] { e().emit_case(-1, "c", false); }, "\tcase ffffffff c\n", 8},
      {"bounds with run-time checks", [&] { e().emit_bounds(9); }, "\tbounds 9\n", 8},
  });
}

// emit_bounds writes nothing at debug level 0, and writes bounds with its operand at each other
// level tried.
TEST_F(EmitterTest, BoundsFollowTheRunTimeChecks) {
  for (int level : {0, 1, 3, 7}) {
    c.opt.debug_level = level;
    const auto out = emitted([&] { e().emit_bounds(4); });
    EXPECT_EQ(out.text, level == 0 ? "" : "\tbounds 4\n") << level;
    EXPECT_EQ(out.bytes, level == 0 ? 0 : 8) << level;
  }
}

// An array cell takes one instruction with its address in PRI. A packed character has no increment
// instruction, so PRI and ALT are saved, the address is moved to ALT, the character is loaded,
// changed and stored back, and both registers are restored: 8 instructions, 40 bytes. A reference
// is read and written through with PRI saved around it, 28 bytes. Plain variables take one inc or
// dec, frame-relative for locals.
TEST_F(EmitterTest, IncrementsAndDecrementsInTheirFourForms) {
  check({
      {"inc cell", [&] { e().emit_increment(indexed(global_array, iARRCELL)); }, "\tinc.i\n", 4},
      {"dec cell", [&] { e().emit_decrement(indexed(global_array, iARRCELL)); }, "\tdec.i\n", 4},
      {"inc character", [&] { e().emit_increment(indexed(global_array, iARRCHAR)); },
       "\tpush.pri\n\tpush.alt\n\tmove.alt\n\tlodb.i 1\n\tinc.pri\n\tstrb.i 1\n\tpop.alt\n\tpop.pri\n", 40},
      {"dec character", [&] { e().emit_decrement(indexed(global_array, iARRCHAR)); },
       "\tpush.pri\n\tpush.alt\n\tmove.alt\n\tlodb.i 1\n\tdec.pri\n\tstrb.i 1\n\tpop.alt\n\tpop.pri\n", 40},
      {"inc local reference", [&] { e().emit_increment(value_of(ref)); },
       "\tpush.pri\n\tlref.s.pri c\n\tinc.pri\n\tsref.s.pri c\n\tpop.pri\n", 28},
      {"dec global reference", [&] { e().emit_decrement(value_of(global_ref)); },
       "\tpush.pri\n\tlref.pri 20\n\tdec.pri\n\tsref.pri 20\n\tpop.pri\n", 28},
      {"inc local", [&] { e().emit_increment(value_of(local)); }, "\tinc.s fffffff8\n", 8},
      {"dec local", [&] { e().emit_decrement(value_of(local)); }, "\tdec.s fffffff8\n", 8},
      {"inc global", [&] { e().emit_increment(value_of(global)); }, "\tinc 40\n", 8},
      {"dec static local", [&] { e().emit_decrement(value_of(local_static)); }, "\tdec 10\n", 8},
  });
}

// relop_chain_begin pushes the finished comparison's result and copies ALT, its right operand,
// into PRI for the next comparison. relop_chain_join combines the saved and the new result with
// and, then pops the saved cell.
TEST_F(EmitterTest, UnaryOperationsAndComparisonChains) {
  check({
      {"not", [&] { e().emit_not(); }, "\tnot\n", 4},
      {"neg", [&] { e().emit_neg(); }, "\tneg\n", 4},
      {"invert", [&] { e().emit_invert(); }, "\tinvert\n", 4},
      {"nop", [&] { e().emit_nop(); }, "\tnop\n", 4},
      {"chain begin", [&] { e().relop_chain_begin(); }, "\tpush.pri\n\tmove.pri\n", 8},
      {"chain join", [&] { e().relop_chain_join(); }, "\tswap.alt\n\tand\n\tpop.alt\n", 12},
  });
}

// The operator numbering is shared by the operator levels, the user-defined operators and the folder.
TEST_F(EmitterTest, TheBinaryOperatorTableInItsNumbering) {
  // Cases are listed in table order, and the loop requires each operator's number to equal its
  // index in op1. The left operand is in ALT and the right in PRI. So subtraction and division use
  // the .alt forms, modulo follows the division with move.pri, and shifts and relations exchange
  // the registers first. Only the four relations report savepri. Shifts and bitwise operators have
  // an empty user name, matching their not being declarable below.
  const struct {
    int number;
    const char* op;
    const char* user_name;
    bool savepri;
    const char* text;
    cell bytes;
  } cases[] = {
      {opMUL, "*", "*", false, "\tsmul\n", 4},
      {opDIV, "/", "/", false, "\tsdiv.alt\n", 4},
      {opMOD, "%", "%", false, "\tsdiv.alt\n\tmove.pri\n", 8},
      {opADD, "+", "+", false, "\tadd\n", 4},
      {opSUB, "-", "-", false, "\tsub.alt\n", 4},
      {opSHL, "<<", "", false, "\txchg\n\tshl\n", 8},
      {opSSHR, ">>", "", false, "\txchg\n\tsshr\n", 8},
      {opUSHR, ">>>", "", false, "\txchg\n\tshr\n", 8},
      {opAND, "&", "", false, "\tand\n", 4},
      {opXOR, "^", "", false, "\txor\n", 4},
      {opOR, "|", "", false, "\tor\n", 4},
      {opLE, "<=", "<=", true, "\txchg\n\tsleq\n", 8},
      {opGE, ">=", ">=", true, "\txchg\n\tsgeq\n", 8},
      {opLT, "<", "<", true, "\txchg\n\tsless\n", 8},
      {opGT, ">", ">", true, "\txchg\n\tsgrtr\n", 8},
      {opEQ, "==", "==", false, "\teq\n", 4},
      {opNE, "!=", "!=", false, "\tneq\n", 4},
  };
  // The sizes must match before cases[i] is indexed by op1's positions; opCOUNT is then checked
  // against the 17 rows.
  ASSERT_EQ(std::size(cases), op1.size());
  EXPECT_EQ(opCOUNT, 17);
  for (std::size_t i = 0; i < op1.size(); ++i) {
    const auto& t = cases[i];
    SCOPED_TRACE(t.op);
    EXPECT_EQ(t.number, static_cast<int>(i));
    EXPECT_EQ(op1[i].text, t.op);
    EXPECT_EQ(binoperstr(t.number), t.user_name);
    EXPECT_EQ(savepri(t.number), t.savepri);
    // operator_number finds an emitter's position in op1 from its member-function pointer.
    EXPECT_EQ(operator_number(op1[i].emit), t.number);
    // The table stores pointers to Emitters member functions, so each call binds one to e().
    const auto out = emitted([&] { (e().*op1[i].emit)(); });
    EXPECT_EQ(out.text, t.text);
    EXPECT_EQ(out.bytes, t.bytes);
    EXPECT_EQ(assembled_code_size(out.text), t.bytes);
  }
  // An emitter outside the binary table gives -1.
  EXPECT_EQ(operator_number(&Emitters::emit_not), -1);
}

TEST_F(EmitterTest, TheUnaryOperatorTablePairsTextsWithEmitters) {
  // Four entries in the order !, -, ++, --. Only the first two produce instructions.
  ASSERT_EQ(unopers.size(), 4u);
  EXPECT_EQ(unoperstr(0), "!");
  EXPECT_EQ(unoperstr(1), "-");
  EXPECT_EQ(unoperstr(2), "++");
  EXPECT_EQ(unoperstr(3), "--");
  EXPECT_EQ(emitted([&] { (e().*unopers[0].emit)(); }).text, "\tnot\n");
  EXPECT_EQ(emitted([&] { (e().*unopers[1].emit)(); }).text, "\tneg\n");
  // The increment keys write nothing, and each is a key of its own.
  for (int i : {2, 3}) {
    const auto out = emitted([&] { (e().*unopers[static_cast<std::size_t>(i)].emit)(); });
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(out.bytes, 0);
  }
  // Compares each pair once, with j starting past i.
  for (std::size_t i = 0; i < unopers.size(); ++i) {
    for (std::size_t j = i + 1; j < unopers.size(); ++j)
      EXPECT_NE(unopers[i].emit, unopers[j].emit) << i << j;
  }
}

// The levels and the declarable operators are read from the two operator tables.
TEST_F(EmitterTest, LevelsAndUserOperatorShapesComeFromTheTables) {
  // Each precedence level maps to a contiguous run of op1 numbers, given by its first number and
  // count; e.g. the multiplicative level covers opMUL, opDIV and opMOD. The two logical levels
  // have no table entries and report first -1 and count 0.
  const struct {
    Precedence level;
    int first;
    int count;
  } levels[] = {
      {lvMULTIPLICATIVE, opMUL, 3}, {lvADDITIVE, opADD, 2},    {lvSHIFT, opSHL, 3},
      {lvBITWISE_AND, opAND, 1},    {lvBITWISE_XOR, opXOR, 1}, {lvBITWISE_OR, opOR, 1},
      {lvRELATIONAL, opLE, 4},      {lvEQUALITY, opEQ, 2},     {lvLOGICAL_AND, -1, 0},
      {lvLOGICAL_OR, -1, 0},
  };
  for (const auto& t : levels) {
    SCOPED_TRACE(t.level);
    const OperatorRange range = operators_of_level(t.level);
    EXPECT_EQ(range.first, t.first);
    EXPECT_EQ(range.count, t.count);
  }

  // '-' is declarable both as unary and as binary, '!' only as unary with a boolean result,
  // comparisons only as binary with a boolean result, and ++ and -- only as unary. Shifts, '&',
  // '=', logical and, and '~' are not declarable, and definable() must equal unary or binary.
  const struct {
    int token;
    bool unary;
    bool binary;
    bool bool_result;
  } shapes[] = {
      {'+', false, true, false},         {'-', true, true, false},        {'*', false, true, false},
      {'%', false, true, false},         {'!', true, false, true},        {'<', false, true, true},
      {tkGREATEREQ, false, true, true},  {tkNOTEQUAL, false, true, true}, {tkINCREMENT, true, false, false},
      {tkDECREMENT, true, false, false}, {tkSHL, false, false, false},    {'&', false, false, false},
      {'=', false, false, false},        {tkLOGAND, false, false, false}, {'~', false, false, false},
  };
  for (const auto& t : shapes) {
    SCOPED_TRACE(t.token);
    const UserOperatorShape shape = user_operator_shape(t.token);
    EXPECT_EQ(shape.unary, t.unary);
    EXPECT_EQ(shape.binary, t.binary);
    EXPECT_EQ(shape.bool_result, t.bool_result);
    EXPECT_EQ(shape.definable(), t.unary || t.binary);
  }
}

// x - 1 and x < 1 as the operator level compiles them: x is pushed, 1 is loaded, x is popped into ALT.
TEST_F(EmitterTest, TheLeftOperandIsInAltAndComparisonsExchangeTheRegisters) {
  // Replays the operand order of the operator level on global x (address 0x40), then applies the
  // op1 entry of the given operator number.
  const auto binary = [&](int oper) {
    return emitted([&] {
      e().load_value(value_of(global));
      e().push_pri();
      e().load_pri_const(1);
      e().pop_alt();
      (e().*op1[static_cast<std::size_t>(oper)].emit)();
    });
  };
  // sub.alt leaves ALT minus PRI, here x minus 1, without moving the operands.
  EXPECT_EQ(binary(opSUB).text, "\tload.pri 40\n\tpush.pri\n\tconst.pri 1\n\tpop.alt\n\tsub.alt\n");
  // A relation needs its left operand back in PRI, so xchg comes before sless.
  EXPECT_EQ(binary(opLT).text, "\tload.pri 40\n\tpush.pri\n\tconst.pri 1\n\tpop.alt\n\txchg\n\tsless\n");
}

class CallTest : public EmitterTest {
 protected:
  // Tag 5 is named meter and tag 6 foot, which the assembler comment for the operator symbol "5+6"
  // prints as operator+(meter:,foot:). The three natives are marked external and defined, so
  // emit_call writes sysreq.c for them rather than call.
  CallTest() {
    append_const_entry(c.tags.tag_list, "meter", 5);
    append_const_entry(c.tags.tag_list, "foot", 6);
    for (Symbol* native : {&print, &getchar, &fixed}) native->usage = uEXTERNAL | uDEFINE;
  }
  // A call as the call compiler makes it: the function is marked used right after.
  void call(Symbol& function, int nargs) {
    e().emit_call(&function, nargs);
    if (c.sc_status != statDISCARD) c.symbols.mark_usage(&function, uACCESSED);
  }

  Symbol print = make_symbol("print", iFUNCTN, sGLOBAL, 0);
  Symbol getchar = make_symbol("getchar", iFUNCTN, sGLOBAL, 0);
  Symbol fixed = make_symbol("fixed", iFUNCTN, sGLOBAL, -2);  // its number was given in its declaration
  Symbol function = make_symbol("f", iFUNCTN, sGLOBAL, 0x80);
  Symbol op = make_symbol("5+6", iFUNCTN, sGLOBAL, 0x100);
};

// A native call is sysreq.c with the native's number, followed by stack releasing the arguments
// plus the one cell of the pushed argument count: (0+1)*4 = 4, and (2+1)*4 = 12 written as c. A
// function call is call with the symbol's name and no stack instruction, the operator function
// included.
TEST_F(CallTest, CallsOfNativesAndFunctions) {
  check({
      {"native with no arguments", [&] { e().emit_call(&print, 0); }, "\tsysreq.c 0\n\tstack 4\n", 16},
      {"native with two arguments", [&] { e().emit_call(&fixed, 2); }, "\tsysreq.c fffffffe\n\tstack c\n",
       16},
      {"function", [&] { e().emit_call(&function, 3); }, "\tcall f\n", 8},
      {"operator function", [&] { e().emit_call(&op, 2); }, "\tcall 5+6\n", 8},
  });
}

TEST_F(CallTest, NativesAreNumberedByTheirFirstCallInTheGeneratingPass) {
  // In the default generating pass, a native takes the next number at its first call: getchar gets
  // 0 and print 1, and their later calls reuse them. fixed keeps the -2 from its declaration and
  // does not advance ntv_funcid, which ends at 2.
  const auto out = emitted([&] {
    call(getchar, 0);
    call(print, 1);
    call(getchar, 0);
    call(fixed, 0);
    call(print, 1);
  });
  EXPECT_EQ(out.text,
            "\tsysreq.c 0\n\tstack 4\n\tsysreq.c 1\n\tstack 8\n\tsysreq.c 0\n\tstack 4\n"
            "\tsysreq.c fffffffe\n\tstack 4\n\tsysreq.c 1\n\tstack 8\n");
  EXPECT_EQ(getchar.addr, 0);
  EXPECT_EQ(print.addr, 1);
  EXPECT_EQ(fixed.addr, -2);
  EXPECT_EQ(c.codegen.ntv_funcid, 2);
}

TEST_F(CallTest, OutsideTheGeneratingPassNativesKeepTheirNumbers) {
  // Under statCOLLECT and statDISCARD no numbers are handed out: print keeps the 7 set here,
  // getchar keeps its 0, and ntv_funcid stays 0.
  for (int status : {statCOLLECT, statDISCARD}) {
    c.sc_status = status;
    // Usage is reset each round, since call() adds uACCESSED outside statDISCARD.
    print.usage = getchar.usage = uEXTERNAL | uDEFINE;
    print.addr = 7;
    call(print, 0);
    call(getchar, 0);
    EXPECT_EQ(print.addr, 7) << status;
    EXPECT_EQ(getchar.addr, 0) << status;
    EXPECT_EQ(c.codegen.ntv_funcid, 0) << status;
  }
}

TEST_F(CallTest, AssemblerOutputNamesNativesAndOperatorsInComments) {
  // With asm_only set, a native call line carries the native's name as a trailing comment, and a
  // call of an operator function carries its signature, rebuilt from the symbol name and the tag
  // names. Function names, including ones starting with _ or ^, get no comment.
  c.opt.asm_only = true;
  Symbol hidden = make_symbol("_hidden", iFUNCTN, sGLOBAL, 0x40);
  Symbol controlled = make_symbol("^x", iFUNCTN, sGLOBAL, 0x50);
  check({
      {"native", [&] { e().emit_call(&print, 1); }, "\tsysreq.c 0\t; print\n\tstack 8\n", 16},
      {"function", [&] { e().emit_call(&function, 0); }, "\tcall f\n", 8},
      {"underscore", [&] { e().emit_call(&hidden, 0); }, "\tcall _hidden\n", 8},
      {"control character", [&] { e().emit_call(&controlled, 0); }, "\tcall ^x\n", 8},
      {"operator", [&] { e().emit_call(&op, 2); }, "\tcall 5+6\t; operator+(meter:,foot:)\n", 8},
  });
}

}  // namespace
}  // namespace tessera
