// The instruction count of a run, the instruction budget and the memory limit of a load.
#include <span>

#include "machine_fixture.h"

namespace tessera::test {
namespace {

struct CountCase {
  const char* name;
  std::function<void(AmxBuilder&)> code;  // main's code, ending in "halt 0"
  std::uint64_t instructions;
};

class Budget : public MachineTest {
 protected:
  // Runs each case's main and compares the count of the run with the case's.
  void expect_counts(std::span<const CountCase> cases) {
    for (const CountCase& c : cases) {
      b = AmxBuilder();
      b.label("main").main("main");
      c.code(b);
      const RunResult r = run();
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
      EXPECT_EQ(r.halt_code, 0) << c.name;
      EXPECT_EQ(r.instructions, c.instructions) << c.name;
    }
  }
};

// Every kind of transfer ends a straight run of code; the count must come out exact across each.
TEST_F(Budget, CountsEveryInstructionAcrossEveryKindOfTransfer) {
  const CountCase cases[] = {
      {"straight code", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 1).op(OP_CONST_ALT, 2).op(OP_ADD).op(OP_HALT, 0); }, 4},
      {"a loop of three", [](AmxBuilder& b) {
         b.op(OP_CONST_PRI, 3).label("l").op(OP_DEC_PRI).op(OP_JNZ, "l").op(OP_HALT, 0);
       }, 8},
      {"call and retn", [](AmxBuilder& b) {
         b.op(OP_PUSH_C, 0).op(OP_CALL, "f").op(OP_HALT, 0).label("f").op(OP_PROC).op(OP_RETN);
       }, 5},
      {"call and ret", [](AmxBuilder& b) {
         b.op(OP_CALL, "f").op(OP_HALT, 0).label("f").op(OP_PROC).op(OP_RET);
       }, 4},
      {"call.pri and jump.pri", [](AmxBuilder& b) {
         b.op(OP_CONST_PRI, "f").op(OP_CALL_PRI).op(OP_HALT, 0)
             .label("f").op(OP_PROC).op(OP_CONST_PRI, "g").op(OP_JUMP_PRI).op(OP_HALT, 1)
             .label("g").op(OP_RET);
       }, 7},
      {"jump, jrel and sctrl 6", [](AmxBuilder& b) {
         b.op(OP_JUMP, "a").op(OP_HALT, 1)
             .label("a").op(OP_JREL, 8).op(OP_HALT, 2)
             .op(OP_CONST_PRI, "c").op(OP_SCTRL, 6).op(OP_HALT, 3)
             .label("c").op(OP_HALT, 0);
       }, 5},
      {"switch", [](AmxBuilder& b) {
         b.op(OP_CONST_PRI, 2).op(OP_SWITCH, "t").op(OP_HALT, 1)
             .label("t").casetbl("d", {{2, "two"}})
             .label("d").op(OP_HALT, 2)
             .label("two").op(OP_NOP).op(OP_HALT, 0);
       }, 4},
  };
  expect_counts(cases);
}

TEST_F(Budget, AFaultCountsTheInstructionAtFault) {
  b.op(OP_CONST_PRI, 1).op(OP_JUMP, "d").label("d").op(OP_ZERO_ALT).op(OP_SDIV).op(OP_HALT, 0);
  const RunResult r = run();
  EXPECT_EQ(r.error, RunErrorKind::divide_by_zero);
  EXPECT_EQ(r.instructions, 4u);
}

// The loop of three above needs 8 instructions; its taken jumps come after 3 and 5.
TEST_F(Budget, ARunStopsAtTheFirstTransferPastItsBudget) {
  b.op(OP_CONST_PRI, 3).label("l").op(OP_DEC_PRI).op(OP_JNZ, "l").op(OP_HALT, 0);
  load();
  struct { std::uint64_t budget; bool completes; std::uint64_t executed; } cases[] = {
      {8, true, 8}, {5, true, 8}, {4, false, 5}, {2, false, 3}, {1, false, 3},
  };
  for (const auto& c : cases) {
    machine->set_instruction_budget(c.budget);
    const RunResult r = machine->run_main();
    EXPECT_EQ(r.instructions, c.executed) << "budget " << c.budget;
    if (c.completes) {
      EXPECT_TRUE(r.ok()) << "budget " << c.budget << ": " << r.message;
      continue;
    }
    EXPECT_EQ(r.error, RunErrorKind::budget_exhausted) << "budget " << c.budget;
    EXPECT_EQ(r.error_address, b.address("l"));  // it stopped before the instruction the jump reached
    EXPECT_EQ(machine->registers().cip, b.address("l"));
    EXPECT_NE(r.message.find("instruction budget exhausted (" + std::to_string(c.executed) +
                             " instructions executed, the budget is " + std::to_string(c.budget) + ")"),
              std::string::npos)
        << r.message;
  }
}

TEST_F(Budget, AnEndlessLoopStopsAndTheBudgetHoldsForEachRun) {
  b.label("spin").op(OP_JUMP, "spin");
  load();
  machine->set_instruction_budget(1000);
  for (int run = 0; run < 2; ++run) {
    const RunResult r = machine->run_main();
    EXPECT_EQ(r.error, RunErrorKind::budget_exhausted);
    EXPECT_EQ(r.instructions, 1001u);
  }
  EXPECT_EQ(machine->instruction_budget(), 1000u);
}

// fill, movs, cmps and push.r count one more per cell they work through (movs and cmps: per four bytes or
// part of four), so that the count bounds the time a run takes.
TEST_F(Budget, BulkInstructionsCountTheirCells) {
  const CountCase cases[] = {
      {"fill 40", [](AmxBuilder& b) { b.op(OP_ZERO_ALT).op(OP_CONST_PRI, 7).op(OP_FILL, 40).op(OP_HALT, 0); },
       4 + 10},
      {"fill 6 (whole cells only)",
       [](AmxBuilder& b) { b.op(OP_ZERO_ALT).op(OP_CONST_PRI, 7).op(OP_FILL, 6).op(OP_HALT, 0); }, 4 + 1},
      {"movs 10",
       [](AmxBuilder& b) { b.op(OP_ZERO_PRI).op(OP_CONST_ALT, 16).op(OP_MOVS, 10).op(OP_HALT, 0); }, 4 + 3},
      {"movs 0", [](AmxBuilder& b) { b.op(OP_ZERO_PRI).op(OP_CONST_ALT, 16).op(OP_MOVS, 0).op(OP_HALT, 0); },
       4},
      {"cmps 8", [](AmxBuilder& b) { b.op(OP_ZERO_PRI).op(OP_CONST_ALT, 16).op(OP_CMPS, 8).op(OP_HALT, 0); },
       4 + 2},
      {"push.r 5", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 1).op(OP_PUSH_R, 5).op(OP_HALT, 0); }, 3 + 5},
      {"two fills in a loop",
       [](AmxBuilder& b) {
         b.op(OP_CONST_ALT, 0)
             .op(OP_CONST_PRI, 2)
             .label("l")
             .op(OP_FILL, 8)
             .op(OP_DEC_PRI)
             .op(OP_JNZ, "l")
             .op(OP_HALT, 0);
       },
       2 + 2 * (3 + 2) + 1},
  };
  expect_counts(cases);
}

// Two instructions, then "fill 40" (ten cells, eleven in all), then the halt. A budget the fill would pass
// stops the run before the fill writes anything, also when the straight run before it has already passed the
// budget.
TEST_F(Budget, ABulkInstructionPastTheBudgetStopsBeforeItStarts) {
  b.op(OP_CONST_ALT, 8).op(OP_CONST_PRI, 7).label("fill").op(OP_FILL, 40).op(OP_HALT, 0);
  const cell marker = b.data({0, 0, 0x55});  // data addresses 0, 4 and 8; the fill starts at 8
  ASSERT_EQ(marker, 0);
  load();
  struct {
    std::uint64_t budget;
    bool completes;
    std::uint64_t executed;
  } cases[] = {
      {14, true, 14},
      {13, true, 14},
      {12, false, 2},
      {1, false, 2},
  };
  for (const auto& c : cases) {
    machine->set_instruction_budget(c.budget);
    const RunResult r = machine->run_main();
    EXPECT_EQ(r.instructions, c.executed) << "budget " << c.budget;
    if (c.completes) {
      EXPECT_TRUE(r.ok()) << "budget " << c.budget << ": " << r.message;
      EXPECT_EQ(memory_cell(8), 7);
      machine->write_cell(8, 0x55);
      continue;
    }
    EXPECT_EQ(r.error, RunErrorKind::budget_exhausted) << "budget " << c.budget;
    EXPECT_EQ(r.error_address, b.address("fill"));
    EXPECT_EQ(machine->registers().cip, b.address("fill"));
    EXPECT_EQ(memory_cell(8), 0x55) << "the fill ran";
    EXPECT_EQ(r.message, "instruction budget exhausted (2 instructions executed, the budget is " +
                             std::to_string(c.budget) + "; fill 40 counts 11) at code address 0x00000018");
  }
}

// A fill of the whole 2 GB a cell can name, on a small memory: the budget stops it before the bounds are even
// looked at; without a budget it is the data access fault it always was.
TEST_F(Budget, AHugeFillIsStoppedByTheBudgetAtOnce) {
  b.op(OP_ZERO_ALT).op(OP_FILL, 0x7FFFFFFC).op(OP_HALT, 0);
  load();
  machine->set_instruction_budget(100000);
  RunResult r = machine->run_main();
  EXPECT_EQ(r.error, RunErrorKind::budget_exhausted) << r.message;
  EXPECT_EQ(r.instructions, 1u);
  machine->set_instruction_budget(kUnlimitedInstructions);
  r = machine->run_main();
  EXPECT_EQ(r.error, RunErrorKind::memory_access) << r.message;
}

TEST_F(Budget, ALoadRefusesAFileWhoseMemoryExceedsTheLimit) {
  b.op(OP_HALT, 0).stack_cells(1000);
  const AmxFile file = b.build();
  const NativeTable natives = host_natives(out, in);
  const std::uint64_t needed = Machine(file, natives).memory_size();
  EXPECT_GE(needed, 4000u);
  EXPECT_NO_THROW(Machine(file, natives, needed));
  try {
    Machine(file, natives, needed - 1);
    ADD_FAILURE() << "loaded beyond the limit";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("take " + std::to_string(needed) + " bytes, more than the limit of " +
                                          std::to_string(needed - 1)),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tessera::test
