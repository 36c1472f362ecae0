// The debug-record reader: lookups by code address, and records that are malformed or contradict the code,
// each ignored with one warning for them all.
#include "debug_info.h"

#include <gtest/gtest.h>

#include <functional>

#include "amx_builder.h"
#include "opcodes.h"

namespace tessera::test {
namespace {

using namespace amx;

constexpr cell kFunction = 9, kVariable = 1, kArray = 3;
constexpr cell kGlobal = 0, kLocal = 1;

cell classes(cell vclass, cell kind) { return vclass * 256 + kind; }

// Two functions as a compiler writes them at -d3: the main file's record, each function's record right
// before its "proc", a line record per statement, an argument, a local array with its range and a global.
// `extra` adds one record (or more) after the first line of "twice".
AmxBuilder program(const std::function<void(AmxBuilder&)>& extra = {}) {
  AmxBuilder b;
  b.data({0, 0});
  b.debug_record(OP_FILE, {0}, "game.sma");
  b.debug_record(OP_SYMBOL, {4, classes(kGlobal, kVariable)}, "score");
  const cell twice_at = b.here() + 4 * (2 + 2 + 2);  // after this record: opcode, count, 2 numbers, 2 name cells
  b.debug_record(OP_SYMBOL, {twice_at, classes(kGlobal, kFunction)}, "twice");
  b.label("twice").op(OP_PROC).op(OP_LINE, 3, 0);
  b.debug_record(OP_SYMBOL, {12, classes(kLocal, kVariable)}, "n");
  b.op(OP_LINE, 5, 0);
  if (extra) extra(b);
  b.debug_record(OP_SYMBOL, {-8, classes(kLocal, kArray)}, "pair");
  b.op(OP_STACK, -8).op(OP_SRANGE, 0, 2);
  b.label("twice_body").op(OP_LOAD_S_PRI, 12).op(OP_SHL_C_PRI, 1).op(OP_STACK, 8).op(OP_RETN);
  // main has no function record: its name comes from the header.
  b.label("main").main("main").op(OP_PROC).op(OP_LINE, 9, 0).op(OP_PUSH_C, 4).op(OP_PUSH_C, 4);
  b.op(OP_CALL, "twice").op(OP_LINE, 10, 0).op(OP_ZERO_PRI).op(OP_RETN);
  b.flags(AMX_FLAG_DEBUG);
  return b;
}

TEST(DebugInfo, AnswersByCodeAddress) {
  const AmxBuilder b = program();
  const DebugInfo info = DebugInfo::read(b.build());
  EXPECT_EQ(info.warning(), "");
  ASSERT_TRUE(info.has_lines());
  ASSERT_TRUE(info.has_symbols());
  ASSERT_EQ(info.functions().size(), 2u);
  const DebugFunction* twice = info.function_at(b.address("twice_body"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->name, "twice");
  EXPECT_EQ(twice->start, b.address("twice"));
  EXPECT_EQ(twice->end, b.address("main"));
  EXPECT_EQ(info.function_at(b.address("main"))->name, "main");
  EXPECT_EQ(info.function_at(0), nullptr);  // the exit point belongs to no function

  const auto body = info.place_at(b.address("twice_body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->line, 5);
  EXPECT_EQ(body->file, "game.sma");
  // At a "proc" no line has started: the head's line, the first of the function, stands for it.
  EXPECT_EQ(info.place_at(b.address("main"))->line, 9);
  EXPECT_EQ(info.place_at(b.address("twice"))->line, 3);

  const std::vector<const DebugSymbol*> vars = info.variables_at(*twice, b.address("twice_body"));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0]->name, "n");
  EXPECT_EQ(vars[0]->address, 12);
  EXPECT_EQ(vars[1]->name, "pair");
  EXPECT_EQ(vars[1]->dims, std::vector<cell>{2});
  // Before its record the array is not in scope yet.
  EXPECT_EQ(info.variables_at(*twice, b.address("twice") + 4).size(), 0u);
}

TEST(DebugInfo, WithoutSymbolsFunctionsComeFromTheCode) {
  // -d1: line records only; -d0: none. The "proc" ranges still give the functions, named by the publics
  // table and the header's main, else by address.
  AmxBuilder b;
  b.label("helper").op(OP_PROC).op(OP_LINE, 2, 0).op(OP_RETN);
  b.label("event").op(OP_PROC).op(OP_LINE, 6, 0).op(OP_RETN);
  b.label("main").main("main").op(OP_PROC).op(OP_LINE, 9, 0).op(OP_RETN);
  b.public_function("OnEvent", "event");
  const DebugInfo info = DebugInfo::read(b.build());
  EXPECT_TRUE(info.has_lines());
  EXPECT_FALSE(info.has_symbols());
  ASSERT_EQ(info.functions().size(), 3u);
  EXPECT_EQ(info.functions()[0].name, "0x00000008");
  EXPECT_EQ(info.functions()[1].name, "OnEvent");
  EXPECT_EQ(info.functions()[2].name, "main");
  const auto place = info.place_at(b.address("event") + 4);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->line, 6);
  EXPECT_EQ(place->file, "");
}

TEST(DebugInfo, BrokenOrLyingRecordsAreIgnoredWithOneWarning) {
  struct Case {
    const char* what;
    std::function<void(AmxBuilder&)> add;
    const char* warning_part;
  };
  const std::vector<Case> cases = {
      {"a function record for an address where no function starts",
       [](AmxBuilder& b) { b.debug_record(OP_SYMBOL, {0x40, classes(kGlobal, kFunction)}, "ghost"); },
       "function record 'ghost'"},
      {"a line of a file no record names", [](AmxBuilder& b) { b.op(OP_LINE, 7, 3); }, "line record of file 3"},
      {"a line number below 1", [](AmxBuilder& b) { b.op(OP_LINE, 0, 0); }, "line record 0"},
      {"a range that follows no array", [](AmxBuilder& b) {
         b.debug_record(OP_SYMBOL, {-4, classes(kLocal, kVariable)}, "plain");
         b.op(OP_SRANGE, 0, 5);
       }, "range record"},
      {"a local inside the frame's own cells",
       [](AmxBuilder& b) { b.debug_record(OP_SYMBOL, {4, classes(kLocal, kVariable)}, "frame"); },
       "frame offset 4"},
      {"a global outside the data",
       [](AmxBuilder& b) { b.debug_record(OP_SYMBOL, {4000, classes(kGlobal, kVariable)}, "far"); },
       "outside the data"},
      {"an unknown kind", [](AmxBuilder& b) { b.debug_record(OP_SYMBOL, {-4, classes(kLocal, 77)}, "odd"); },
       "kind 77"},
      {"a name without its zero", [](AmxBuilder& b) {
         b.raw(OP_SYMBOL).raw(12).raw(-4).raw(classes(kLocal, kVariable)).raw(0x41414141);
       }, "without a proper name"},
      {"a file name with a control character", [](AmxBuilder& b) { b.debug_record(OP_FILE, {1}, "a\x01z"); },
       "file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AmxBuilder b = program(c.add);
    const DebugInfo info = DebugInfo::read(b.build());
    EXPECT_NE(info.warning().find("1 debug record ignored"), std::string::npos) << info.warning();
    EXPECT_NE(info.warning().find(c.warning_part), std::string::npos) << info.warning();
    // The good records still answer.
    const DebugFunction* twice = info.function_at(b.address("twice_body"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->name, "twice");
    EXPECT_EQ(info.place_at(b.address("twice_body"))->line, 5);
    // ... and the bad record named nothing ("plain" is a good record beside a bad range).
    for (const DebugSymbol* s : info.variables_at(*twice, b.address("twice_body")))
      EXPECT_TRUE(s->name == "n" || s->name == "pair" || s->name == "plain") << s->name;
    for (const DebugSymbol& s : info.symbols()) EXPECT_TRUE(s.dims.empty() || s.name == "pair") << s.name;
  }
}

TEST(DebugInfo, CodeThatCannotBeDecodedEndsTheWalk) {
  // A record whose byte count runs past the end, and an unknown opcode: what came before is kept.
  for (const cell bad : {cell{OP_SYMBOL}, cell{9999}}) {
    AmxBuilder b;
    b.debug_record(OP_FILE, {0}, "x.sma");
    b.op(OP_PROC).op(OP_LINE, 4, 0).raw(bad).raw(400);
    const DebugInfo info = DebugInfo::read(b.build());
    EXPECT_EQ(info.functions().size(), 1u);
    EXPECT_EQ(info.place_at(b.here() - 4)->line, 4);
  }
}

}  // namespace
}  // namespace tessera::test
