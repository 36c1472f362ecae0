// Code the machine refuses at load time, and run-time errors: each names the error and the code address.
#include "machine_fixture.h"

namespace tessera::test {
namespace {

// --- Refused at load time -------------------------------------------------------------------------------------

struct BadCode {
  // Label for the case, printed with any failure so the case at fault can be told apart.
  const char* name;
  std::function<void(AmxBuilder&)> code;  // appended after main's label
  // A part of the LoadError text that must appear; it is matched as a substring, so the full
  // message may say more.
  const char* message;
};

// Each case starts main's code at address 8, declares one native and appends the bad code.
// Building the Machine must throw LoadError. For example, in "jump to the end of the code" jzer
// takes 8 and its operand 12, so the code ends at 16 and target 16 lies just past it. In "jump
// into an operand" the const.pri operand sits at 12, which is no instruction start.
TEST(LoadErrors, CodeThatCannotBeDecodedIsRefused) {
  const BadCode cases[] = {
      {"opcode 0", [](AmxBuilder& b) { b.raw(0); }, "unknown opcode 0 at code address 0x00000008"},
      {"opcode past the last", [](AmxBuilder& b) { b.raw(135); }, "unknown opcode 135"},
      {"negative opcode", [](AmxBuilder& b) { b.op(OP_NOP).raw(-1); }, "unknown opcode -1 at code address 0x0000000c"},
      {"operand cut off", [](AmxBuilder& b) { b.raw(OP_CONST_PRI); }, "const.pri at code address 0x00000008 runs past"},
      {"two operands cut off", [](AmxBuilder& b) { b.raw(OP_LINE).raw(1); }, "runs past the end"},
      {"jump outside the code", [](AmxBuilder& b) { b.op(OP_JUMP, 0x1000); }, "outside the code"},
      {"jump to the end of the code", [](AmxBuilder& b) { b.op(OP_JZER, 16); }, "outside the code"},
      {"negative jump", [](AmxBuilder& b) { b.op(OP_JNZ, -8); }, "outside the code"},
      {"jump into an operand", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 1).op(OP_JUMP, 12); },
       "not the start of an instruction"},
      {"unaligned jump", [](AmxBuilder& b) { b.op(OP_JUMP, 2); }, "not the start of an instruction"},
      {"call outside the code", [](AmxBuilder& b) { b.op(OP_CALL, 0x400); }, "call at code address"},
      {"jrel outside the code", [](AmxBuilder& b) { b.op(OP_JREL, 0x100); }, "jrel"},
      {"jrel far back", [](AmxBuilder& b) { b.op(OP_JREL, -0x7FFFFFFF); }, "jrel"},
      {"switch to a non-casetbl", [](AmxBuilder& b) { b.op(OP_SWITCH, 8); }, "not a casetbl"},
      {"casetbl running off the code",
       [](AmxBuilder& b) { b.op(OP_SWITCH, 16).raw(OP_CASETBL).raw(3).raw(8); }, "casetbl"},
      {"casetbl with negative count", [](AmxBuilder& b) { b.op(OP_SWITCH, 16).raw(OP_CASETBL).raw(-1).raw(8); },
       "casetbl"},
      {"case target outside the code",
       [](AmxBuilder& b) { b.op(OP_SWITCH, 16).raw(OP_CASETBL).raw(1).raw(8).raw(5).raw(0x800); },
       "a case of casetbl"},
      {"default inside an operand",
       [](AmxBuilder& b) { b.op(OP_SWITCH, 16).raw(OP_CASETBL).raw(0).raw(12); }, "the default of casetbl"},
      {"native index past the table", [](AmxBuilder& b) { b.op(OP_SYSREQ_C, 1); }, "natives table has 1"},
      {"debug record with a bad byte count", [](AmxBuilder& b) { b.raw(OP_FILE).raw(6).raw(0).raw(0); },
       "byte count of 6"},
      {"debug record running off the code", [](AmxBuilder& b) { b.raw(OP_SYMBOL).raw(400).raw(0); },
       "runs past the end"},
  };
  // A fresh builder per case, so no label, native or code from an earlier case leaks into the
  // next.
  for (const BadCode& c : cases) {
    AmxBuilder b;
    b.label("main").main("main");
    // With "print" as the only native, index 0 is valid and the table holds exactly one entry,
    // which the "sysreq.c 1" case needs for its "natives table has 1" message.
    b.native("print");
    c.code(b);
    std::ostringstream out;
    // host_natives takes an output and an input stream; the input stays empty because no case
    // reads.
    std::istringstream in;
    try {
      // Construction alone decodes and checks the code, so the cases never need a run to be
      // refused.
      Machine m(b.build(), host_natives(out, in));
      // Reaching this line means the code was accepted. ADD_FAILURE does not stop the test, so the
      // remaining cases still run.
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// --- Stopped while running ------------------------------------------------------------------------------------

struct RunError {
  const char* name;
  std::function<void(AmxBuilder&)> code;
  // Compared with RunResult::error, and its run_error_name must also appear in the message.
  RunErrorKind kind;
  cell address;  // of the instruction at fault; main starts at 8
};

// Every case must load, then fail while running main. The result must give the kind and the
// faulting address, cip must rest on that instruction rather than past it, and the message must
// carry both. Take "sdiv by zero": const.pri 5 takes 8–15, zero.alt is at 16 and sdiv at 20.
TEST(RunErrors, EachErrorStopsTheRunWithItsKindAndAddress) {
  // Addresses count 4 bytes per opcode and per operand from 8. So in "running off the end of the
  // code" the nop at 8 is followed by 12, one past the last instruction, and the fault is reported
  // there.
  const RunError cases[] = {
      {"load outside memory", [](AmxBuilder& b) { b.op(OP_LOAD_PRI, 0x100000); }, RunErrorKind::memory_access, 8},
      {"store at a negative address", [](AmxBuilder& b) { b.op(OP_NOP).op(OP_STOR_PRI, -4); },
       RunErrorKind::memory_access, 12},
      {"cell straddling the end",
       [](AmxBuilder& b) { b.op(OP_LCTRL, 3).op(OP_ADD_C, -2).op(OP_LOAD_I); }, RunErrorKind::memory_access, 24},
      {"byte read past the end", [](AmxBuilder& b) { b.op(OP_LCTRL, 3).op(OP_LODB_I, 1); },
       RunErrorKind::memory_access, 16},
      {"frame-relative store outside", [](AmxBuilder& b) { b.op(OP_STOR_S_PRI, -8); }, RunErrorKind::memory_access, 8},
      {"reference to outside", [](AmxBuilder& b) { b.op(OP_CONST_PRI, -64).op(OP_STOR_PRI, 0).op(OP_LREF_PRI, 0); },
       RunErrorKind::memory_access, 24},
      {"movs past the end", [](AmxBuilder& b) { b.op(OP_LCTRL, 3).op(OP_ADD_C, -4).op(OP_MOVE_ALT).op(OP_MOVS, 8); },
       RunErrorKind::memory_access, 28},
      {"fill past the end", [](AmxBuilder& b) { b.op(OP_LCTRL, 3).op(OP_MOVE_ALT).op(OP_FILL, 4); },
       RunErrorKind::memory_access, 20},
      {"stack meets heap", [](AmxBuilder& b) { b.label("loop").op(OP_PUSH_PRI).op(OP_JUMP, "loop"); },
       RunErrorKind::stack_collision, 8},
      {"push.r beyond the heap", [](AmxBuilder& b) { b.op(OP_PUSH_R, 100000); }, RunErrorKind::stack_collision, 8},
      {"heap grows into the stack", [](AmxBuilder& b) { b.op(OP_HEAP, 0x10000); }, RunErrorKind::stack_collision, 8},
      {"stack moved below the heap", [](AmxBuilder& b) { b.op(OP_STACK, -0x10000); }, RunErrorKind::stack_collision, 8},
      {"sctrl 4 below the heap", [](AmxBuilder& b) { b.op(OP_CONST_PRI, -4).op(OP_SCTRL, 4); },
       RunErrorKind::stack_collision, 16},
      {"pop past the top", [](AmxBuilder& b) { b.op(OP_POP_PRI).op(OP_POP_PRI).op(OP_POP_PRI); },
       RunErrorKind::stack_underflow, 16},
      {"stack released past the top", [](AmxBuilder& b) { b.op(OP_STACK, 12); }, RunErrorKind::stack_underflow, 8},
      {"heap released below its start", [](AmxBuilder& b) { b.op(OP_HEAP, -4); }, RunErrorKind::heap_underflow, 8},
      {"sdiv by zero", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 5).op(OP_ZERO_ALT).op(OP_SDIV); },
       RunErrorKind::divide_by_zero, 20},
      {"sdiv.alt by zero", [](AmxBuilder& b) { b.op(OP_SDIV_ALT); }, RunErrorKind::divide_by_zero, 8},
      {"udiv by zero", [](AmxBuilder& b) { b.op(OP_UDIV); }, RunErrorKind::divide_by_zero, 8},
      {"udiv.alt by zero", [](AmxBuilder& b) { b.op(OP_CONST_ALT, 1).op(OP_UDIV_ALT); }, RunErrorKind::divide_by_zero,
       16},
      {"index above the bound", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 10).op(OP_BOUNDS, 9); }, RunErrorKind::bounds,
       16},
      {"negative index", [](AmxBuilder& b) { b.op(OP_CONST_PRI, -1).op(OP_BOUNDS, 9); }, RunErrorKind::bounds, 16},
      {"casetbl executed", [](AmxBuilder& b) { b.raw(OP_CASETBL).raw(0).raw(8); }, RunErrorKind::invalid_instruction,
       8},
      {"sctrl of a read-only register", [](AmxBuilder& b) { b.op(OP_SCTRL, 3); }, RunErrorKind::invalid_instruction,
       8},
      {"lctrl of no register", [](AmxBuilder& b) { b.op(OP_LCTRL, 7); }, RunErrorKind::invalid_instruction, 8},
      {"lodb.i of three bytes", [](AmxBuilder& b) { b.op(OP_LODB_I, 3); }, RunErrorKind::invalid_instruction, 8},
      {"negative movs", [](AmxBuilder& b) { b.op(OP_MOVS, -4); }, RunErrorKind::invalid_instruction, 8},
      {"sysreq.pri of no native", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 3).op(OP_SYSREQ_PRI); },
       RunErrorKind::invalid_instruction, 16},
      {"jump.pri into an operand", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 12).op(OP_JUMP_PRI); },
       RunErrorKind::code_address, 16},
      {"call.pri outside the code", [](AmxBuilder& b) { b.op(OP_CONST_PRI, 0x1000).op(OP_CALL_PRI); },
       RunErrorKind::code_address, 16},
      {"sctrl 6 outside the code", [](AmxBuilder& b) { b.op(OP_CONST_PRI, -4).op(OP_SCTRL, 6); },
       RunErrorKind::code_address, 16},
      {"return to a garbage address", [](AmxBuilder& b) { b.op(OP_PUSH_C, 0x4444).op(OP_PUSH_C, 0).op(OP_RET); },
       RunErrorKind::code_address, 24},
      {"running off the end of the code", [](AmxBuilder& b) { b.op(OP_NOP); }, RunErrorKind::code_address, 12},
  };
  for (const RunError& c : cases) {
    AmxBuilder b;
    b.label("main").main("main");
    b.native("print");
    c.code(b);
    // A 64-cell stack keeps the space between stack and heap small, so the push loop, push.r
    // 100000 and heap 0x10000 run into a collision.
    b.stack_cells(64);
    std::ostringstream out;
    std::istringstream in;
    // Unlike the load cases, a LoadError here is not caught and would end the whole test.
    Machine m(b.build(), host_natives(out, in));
    const RunResult r = m.run_main();
    EXPECT_EQ(r.error, c.kind) << c.name << ": " << r.message;
    EXPECT_EQ(r.error_address, c.address) << c.name << ": " << r.message;
    EXPECT_EQ(m.registers().cip, c.address) << c.name;
    char where[32];
    // The text "at code address 0x" plus eight hex digits is 26 characters, so 32 bytes hold it
    // with its terminating zero. It is the same form the load errors use.
    std::snprintf(where, sizeof where, "at code address 0x%08x", static_cast<unsigned>(c.address));
    EXPECT_NE(r.message.find(where), std::string::npos) << c.name << ": " << r.message;
    EXPECT_NE(r.message.find(run_error_name(c.kind)), std::string::npos) << c.name << ": " << r.message;
  }
}

// A single Machine runs the same public twice. The first run divides by zero, and the second must
// still run normally and return its value.
TEST(RunErrors, TheMachineRunsAgainAfterAnError) {
  AmxBuilder b;
  // load.s.pri 12 reads the first argument at frame offset 12. When it is zero, jzer goes to
  // "fail", which divides 1 by zero in ALT. Otherwise the function returns 1.
  b.label("main").main("main").op(OP_PROC).op(OP_LOAD_S_PRI, 12).op(OP_JZER, "fail")
      .op(OP_CONST_PRI, 1).op(OP_RETN)
      .label("fail").op(OP_CONST_PRI, 1).op(OP_ZERO_ALT).op(OP_SDIV).op(OP_RETN);
  // Naming main's code as public "f" lets run_public pass the argument that picks the path.
  b.public_function("f", "main");
  std::ostringstream out;
  std::istringstream in;
  Machine m(b.build(), host_natives(out, in));
  EXPECT_EQ(m.run_public("f", std::vector<cell>{0}).error, RunErrorKind::divide_by_zero);
  // Argument 1 skips the division, so only state left over from the failed run could make this
  // fail.
  const RunResult again = m.run_public("f", std::vector<cell>{1});
  EXPECT_TRUE(again.ok()) << again.message;
  // PRI holds the const.pri 1 loaded just before retn.
  EXPECT_EQ(again.pri, 1);
}

}  // namespace
}  // namespace tessera::test
