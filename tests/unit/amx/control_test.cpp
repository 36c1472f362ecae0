// Jumps, calls and frames, switch, debug records and entry points.
#include "machine_fixture.h"

namespace tessera::test {
namespace {

using Control = MachineTest;

// The field taken tells whether the jump should reach its label; the test tells the two paths
// apart by the halt code each one ends in.
struct JumpCase {
  Opcode op;
  cell pri, alt;
  bool taken;
};

// jzer and jnz test PRI alone, and the others compare PRI with ALT. The plain forms compare
// unsigned and the js forms compare signed, so with PRI 1 and ALT -1, jless jumps because -1 is
// 0xFFFFFFFF, while jsless does not.
TEST_F(Control, ConditionalJumpsSignedAndUnsigned) {
  const JumpCase cases[] = {
      {OP_JZER, 0, 5, true},     {OP_JZER, 1, 5, false},   {OP_JNZ, -1, 0, true},    {OP_JNZ, 0, 0, false},
      {OP_JEQ, 4, 4, true},      {OP_JEQ, 4, 5, false},    {OP_JNEQ, 4, 5, true},    {OP_JNEQ, 4, 4, false},
      {OP_JLESS, 1, -1, true},   {OP_JLESS, -1, 1, false}, {OP_JLEQ, 3, 3, true},    {OP_JLEQ, -1, 3, false},
      {OP_JGRTR, -1, 1, true},   {OP_JGRTR, 1, 1, false},  {OP_JGEQ, 1, 1, true},    {OP_JGEQ, 0, -1, false},
      {OP_JSLESS, -1, 1, true},  {OP_JSLESS, 1, -1, false}, {OP_JSLEQ, -2, -2, true}, {OP_JSLEQ, 0, -2, false},
      {OP_JSGRTR, 1, -1, true},  {OP_JSGRTR, -1, 1, false}, {OP_JSGEQ, 5, 5, true},  {OP_JSGEQ, -5, 5, false},
  };
  for (const JumpCase& c : cases) {
    b = AmxBuilder();
    // The builder is reset for each row, so every row's program starts with its own main.
    b.label("main").main("main").op(OP_CONST_PRI, c.pri).op(OP_CONST_ALT, c.alt).op(c.op, "taken");
    // A jump that is not taken falls through to halt 1; a taken one reaches halt 2.
    b.op(OP_HALT, 1).label("taken").op(OP_HALT, 2);
    const RunResult r = run();
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.halt_code, c.taken ? 2 : 1)
        << opcode_entry(c.op)->mnemonic << " with PRI " << c.pri << ", ALT " << c.alt;
  }
}

TEST_F(Control, UnconditionalAndComputedJumps) {
  // Each halt with a nonzero code marks a path that should never run. Only reaching halt 0 with
  // ALT 77 shows that every jump landed where it should and that ret returned to just after
  // call.pri.
  b.op(OP_JUMP, "a").op(OP_HALT, 1)
      .label("a").op(OP_JREL, 16).op(OP_HALT, 2).op(OP_HALT, 3)  // jrel skips the two halts
      .op(OP_CONST_PRI, "b").op(OP_JUMP_PRI).op(OP_HALT, 4)
      .label("b").op(OP_CONST_PRI, "f").op(OP_CALL_PRI).op(OP_HALT, 0)
      .label("f").op(OP_CONST_ALT, 77).op(OP_RET);
  const Registers& r = run_ok();
  EXPECT_EQ(r.alt, 77);
}

// The caller pushes the arguments last one first, then their byte count; call pushes the return
// address and proc pushes FRM. sub(10, 3) therefore reads 10 at FRM+12 and 3 at FRM+16, giving 7.
// retn pops the frame, the return address, the count and as many argument bytes as the count says,
// so fact(5) recurses down to 1 and multiplies back up to 120.
TEST_F(Control, CallsBuildFramesAndRetnRemovesTheArguments) {
  // main: sub(10, 3) -> 7; fact(5) -> 120, recursively.
  b.op(OP_PROC)
      .op(OP_STACK, -4)  // one local cell
      .op(OP_PUSH_C, 3).op(OP_PUSH_C, 10).op(OP_PUSH_C, 8).op(OP_CALL, "sub")
      .op(OP_STOR_S_PRI, -4)
      .op(OP_PUSH_C, 5).op(OP_PUSH_C, 4).op(OP_CALL, "fact")
      .op(OP_STACK, 4)
      .op(OP_LOAD_S_ALT, -4)
      .op(OP_RETN);
  // sub(a, b): a - b. Arguments at FRM+12 and FRM+16, the byte count at FRM+8, the return address at FRM+4.
  b.label("sub").op(OP_PROC).op(OP_LOAD_S_PRI, 12).op(OP_LOAD_S_ALT, 16).op(OP_SUB).op(OP_RETN);
  // fact(n): n <= 1 ? 1 : n * fact(n - 1)
  b.label("fact").op(OP_PROC)
      .op(OP_LOAD_S_PRI, 12).op(OP_CONST_ALT, 1).op(OP_JSGRTR, "recurse")
      .op(OP_CONST_PRI, 1).op(OP_RETN)
      .label("recurse").op(OP_LOAD_S_PRI, 12).op(OP_DEC_PRI).op(OP_PUSH_PRI).op(OP_PUSH_C, 4).op(OP_CALL, "fact")
      .op(OP_LOAD_S_ALT, 12).op(OP_SMUL).op(OP_RETN);
  load();
  const RunResult result = machine->run_main();
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.halt_code, 0);  // main's retn went to the exit point at address 0
  EXPECT_EQ(result.pri, 120);
  const Registers& r = machine->registers();
  // main stored sub's result just below its frame; retn removed main's own count, address and frame.
  EXPECT_EQ(memory_cell(r.stp - 16), 7);
  // STK back at STP shows that nothing was left on the stack after main's retn.
  EXPECT_EQ(r.stk, r.stp);
  EXPECT_EQ(r.frm, 0);
  EXPECT_EQ(r.cip, 0);
}

// run_public pushes the arguments and their byte count (8 for two cells), so the callee returns 6
// * 7 + 8 = 50.
TEST_F(Control, PublicFunctionsRunWithArgumentsAndReturnTheirResult) {
  b.op(OP_HALT, 5);
  b.label("mul").op(OP_PROC).op(OP_LOAD_S_PRI, 12).op(OP_LOAD_S_ALT, 16).op(OP_SMUL)
      .op(OP_LOAD_S_ALT, 8).op(OP_ADD).op(OP_RETN);  // plus the byte count, to see it
  b.public_function("mul", "mul");
  load();
  const std::vector<cell> args = {6, 7};
  const RunResult r = machine->run_public("mul", args);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.pri, 6 * 7 + 8);
  EXPECT_EQ(machine->registers().stk, machine->registers().stp);
  // run_main still works after a public call and reaches main's halt 5.
  EXPECT_EQ(machine->run_main().halt_code, 5);
  // An unknown name fails with no_entry, and the message names the function it looked for.
  const RunResult missing = machine->run_public("nothing");
  EXPECT_EQ(missing.error, RunErrorKind::no_entry);
  EXPECT_NE(missing.message.find("nothing"), std::string::npos);
}

// A builder with no main label gives a file with no main entry point, so run reports no_entry
// instead of running code.
TEST_F(Control, FileWithoutMainHasNoEntry) {
  b = AmxBuilder();
  const RunResult r = run();
  EXPECT_EQ(r.error, RunErrorKind::no_entry);
}

// The case table is out of order and holds 7 twice. The cases check that the first matching entry
// in table order wins (c3, not c4) and that any value not in the table goes to the default.
class Switch : public MachineTest {
 protected:
  // switch on PRI over cases -1 -> 10, 0 -> 20, 7 -> 30, 7 again -> 40 (never reached), default -> 99.
  cell run_switch(cell value) {
    // The builder is reset on every call, because one test calls run_switch several times.
    b = AmxBuilder();
    b.label("main").main("main").op(OP_CONST_PRI, value).op(OP_SWITCH, "table")
        .label("c1").op(OP_CONST_PRI, 10).op(OP_JUMP, "out")
        .label("c2").op(OP_CONST_PRI, 20).op(OP_JUMP, "out")
        .label("c3").op(OP_CONST_PRI, 30).op(OP_JUMP, "out")
        .label("c4").op(OP_CONST_PRI, 40).op(OP_JUMP, "out")
        .label("default").op(OP_CONST_PRI, 99).op(OP_JUMP, "out")
        .label("table").casetbl("default", {{7, "c3"}, {-1, "c1"}, {0, "c2"}, {7, "c4"}})
        .label("out").op(OP_HALT, 0);
    const RunResult r = run();
    EXPECT_TRUE(r.ok()) << r.message;
    return r.pri;
  }
};

TEST_F(Switch, JumpsToTheFirstMatchingCaseElseTheDefault) {
  EXPECT_EQ(run_switch(-1), 10);
  EXPECT_EQ(run_switch(0), 20);
  EXPECT_EQ(run_switch(7), 30);
  EXPECT_EQ(run_switch(1), 99);
  // The smallest cell is not in the table either, so it also takes the default.
  EXPECT_EQ(run_switch(-2147483647 - 1), 99);
}

// A table with no entries sends every value to the default; halt 1 after the switch would make
// run_ok fail.
TEST_F(Control, SwitchWithoutCasesTakesTheDefault) {
  b.op(OP_CONST_PRI, 3).op(OP_SWITCH, "t").op(OP_HALT, 1)
      .label("d").op(OP_HALT, 0)
      .label("t").casetbl("d", {});
  run_ok();
}

// The file, line, symbol and srange records carry operands and names; the machine steps over all
// of them. PRI ends at 1 + 1 = 2, and the jump that lands on a line record goes on to halt 0.
TEST_F(Control, DebugRecordsAreSkipped) {
  b.debug_record(OP_FILE, {0}, "a_long_file_name.sma")
      .op(OP_LINE, 3, 0)
      .op(OP_CONST_PRI, 1)
      .debug_record(OP_SYMBOL, {0x20, 9}, "main")
      .op(OP_SRANGE, 1, 10)
      .op(OP_ADD_C, 1)
      .op(OP_LINE, 4, 0)
      .op(OP_JUMP, "line")  // a jump target may be a debug record
      .op(OP_HALT, 1)
      .label("line").op(OP_LINE, 5, 0).op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(r.pri, 2);
}

}  // namespace
}  // namespace tessera::test
