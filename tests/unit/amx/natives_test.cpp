// Native calls: arguments as the machine passes them, strings in both layouts, print, printf and getchar.
#include "machine_fixture.h"

namespace tessera::test {
namespace {

using Natives = MachineTest;

// Calls a native with arguments pushed last to first, then their byte count, and removes them afterwards.
void call_native(AmxBuilder& b, cell index, const std::vector<cell>& args) {
  for (std::size_t i = args.size(); i-- > 0;) b.op(OP_PUSH_C, args[i]);
  b.op(OP_PUSH_C, static_cast<cell>(4 * args.size())).op(OP_SYSREQ_C, index);
  b.op(OP_STACK, static_cast<cell>(4 * (args.size() + 1)));
}

// Stores a value in a fresh heap cell and leaves its address in PRI, as a "..." argument is passed.
void heap_value(AmxBuilder& b, cell value) {
  b.op(OP_HEAP, 4).op(OP_CONST_PRI, value).op(OP_STOR_I).op(OP_MOVE_PRI);
}

TEST_F(Natives, ArgumentsArriveFirstToLastAndTheResultIsPri) {
  const cell record = b.native("record");
  call_native(b, record, {11, -22, 33});
  b.op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(recorded, (std::vector<cell>{11, -22, 33}));
  EXPECT_EQ(r.pri, 3);
  EXPECT_EQ(r.stk, r.stp - 8);  // the caller removed arguments and count
}

TEST_F(Natives, SysreqPriCallsTheNativeNumberInPri) {
  b.native("print");
  const cell record = b.native("record");
  b.op(OP_PUSH_C, 5).op(OP_PUSH_C, 4).op(OP_CONST_PRI, record).op(OP_SYSREQ_PRI).op(OP_STACK, 8).op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(recorded, (std::vector<cell>{5}));
  EXPECT_EQ(r.pri, 1);
}

TEST_F(Natives, PrintWritesPackedAndUnpackedStrings) {
  const cell print = b.native("print");
  const cell unpacked = b.unpacked_string("one, ");
  const cell packed = b.packed_string("two, ");
  const cell packed_full = b.packed_string("four");  // a whole cell of characters, then a zero cell
  const cell empty = b.unpacked_string("");
  const cell high = b.data({0xE9, 0x263A, 0});  // unpacked characters beyond ASCII
  for (cell text : {unpacked, packed, packed_full, empty, high}) call_native(b, print, {text});
  b.op(OP_HALT, 0);
  const Registers& r = run_ok();
  EXPECT_EQ(out.str(), "one, two, four\xE9\xE2\x98\xBA");
  EXPECT_EQ(r.pri, 4);  // print returns the bytes written: the last string is 1 + 3 bytes
}

TEST_F(Natives, PrintfConvertsEachArgumentReadThroughItsAddress) {
  const cell printf = b.native("printf");
  const cell format =
      b.packed_string("%d|%i|%c|%s|%x|%f|%%|%5d|%-4d|%04x|%.2f|%s|%q|%d\n");
  const cell name = b.unpacked_string("Tessera");
  const cell packed_name = b.packed_string("packed");
  struct Arg {
    bool in_data;
    cell value;
  };
  const std::vector<Arg> args = {
      {false, -42},          {false, 7},         {false, 'Z'},       {true, name},
      {false, 0xBEEF},       {false, 0x40490FDB},  // pi as a float
      {false, 42},           {false, 42},        {false, 0xAB},
      {false, 0x3FC00000},   // 1.5
      {true, packed_name},
  };
  // Push last to first: each value goes to the heap unless it is an array already.
  for (std::size_t i = args.size(); i-- > 0;) {
    if (args[i].in_data)
      b.op(OP_CONST_PRI, args[i].value);
    else
      heap_value(b, args[i].value);
    b.op(OP_PUSH_PRI);
  }
  b.op(OP_PUSH_C, format).op(OP_PUSH_C, static_cast<cell>(4 * (args.size() + 1))).op(OP_SYSREQ_C, printf)
      .op(OP_HALT, 0);
  const Registers& r = run_ok();
  const std::string want = "-42|7|Z|Tessera|beef|3.141593|%|   42|42  |00ab|1.50|packed|%q|%d\n";
  EXPECT_EQ(out.str(), want);
  EXPECT_EQ(r.pri, static_cast<cell>(want.size()));
}

TEST_F(Natives, GetcharReadsBytesThenMinusOne) {
  const cell getchar = b.native("getchar");
  for (int i = 0; i < 3; ++i) {
    call_native(b, getchar, {});
    b.op(OP_PUSH_PRI);
  }
  b.op(OP_HALT, 0);
  in.str("A\xFF");
  const Registers& r = run_ok();
  EXPECT_EQ(memory_cell(r.stk + 8), 'A');
  EXPECT_EQ(memory_cell(r.stk + 4), 0xFF);
  EXPECT_EQ(memory_cell(r.stk), -1);
}

TEST_F(Natives, ANativeTheMachineDoesNotProvideIsRefusedByName) {
  b.native("print");
  b.native("launch_rockets");
  b.op(OP_HALT, 0);
  try {
    load();
    FAIL() << "loaded";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("'launch_rockets'"), std::string::npos) << e.what();
  }
}

TEST_F(Natives, FailuresInsideNativesStopTheRun) {
  const cell fails = b.native("fails");
  const cell print = b.native("print") + 0;
  b.op(OP_PUSH_C, 0).op(OP_SYSREQ_C, fails).op(OP_HALT, 0);
  const cell at = 16;  // after halt 0 and push.c 0
  RunResult r = run();
  EXPECT_EQ(r.error, RunErrorKind::native_failure);
  EXPECT_EQ(r.error_address, at);
  EXPECT_NE(r.message.find("fails: out of luck"), std::string::npos) << r.message;

  b = AmxBuilder();
  b.label("main").main("main");
  b.native("fails");
  b.native("print");
  call_native(b, print, {0x7FFFFFF0});  // a string outside memory
  b.op(OP_HALT, 0);
  r = run();
  EXPECT_EQ(r.error, RunErrorKind::memory_access);
  EXPECT_NE(r.message.find("print"), std::string::npos) << r.message;

  // An unterminated string runs into the end of memory.
  b = AmxBuilder();
  b.label("main").main("main");
  b.native("fails");
  b.native("print");
  b.op(OP_LCTRL, 3).op(OP_ADD_C, -4).op(OP_MOVE_ALT).op(OP_CONST_PRI, 0x41).op(OP_STOR_I)
      .op(OP_PUSH_ALT).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, print).op(OP_HALT, 0);
  r = run();
  EXPECT_EQ(r.error, RunErrorKind::memory_access) << r.message;
}

// main's own frame holds two cells above the count it pushes (its argument count and the return address), so
// a count of 8 reaches exactly the end of memory. A count near the cell's limit is refused before the machine
// sizes anything by it (it once reserved gigabytes for the argument list).
TEST_F(Natives, ArgumentByteCountMustDescribeCellsInsideMemory) {
  const struct {
    cell count;
    RunErrorKind error;
  } cases[] = {
      {8, RunErrorKind::none},
      {12, RunErrorKind::memory_access},
      {0x10000, RunErrorKind::memory_access},
      {0x7ffffffc, RunErrorKind::memory_access},
      {-4, RunErrorKind::native_failure},
      {6, RunErrorKind::native_failure},
  };
  for (const auto& c : cases) {
    b = AmxBuilder();
    b.label("main").main("main");
    const cell record = b.native("record");
    b.op(OP_PUSH_C, c.count).op(OP_SYSREQ_C, record).op(OP_HALT, 0);
    recorded.clear();
    const RunResult r = run();
    EXPECT_EQ(r.error, c.error) << "count " << c.count << ": " << r.message;
    if (c.error == RunErrorKind::none) {
      EXPECT_EQ(recorded, (std::vector<cell>{0, 0}));
    }
    if (c.count == 0x7ffffffc) {
      EXPECT_NE(r.message.find("2147483644 bytes of arguments at data address"), std::string::npos) << r.message;
    }
  }
}

}  // namespace
}  // namespace tessera::test
