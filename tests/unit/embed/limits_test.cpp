// Calls that natives make back into their own machine (depth, frames, budgets), the memory cap of a call,
// and natives replaced while a call is in progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "amx_builder.h"
#include "script_run.h"
#include "tessera/amx.hpp"

namespace tessera::test {
namespace {

std::vector<std::uint8_t> compile_script(const std::string& source) {
  ScriptHost host;
  EXPECT_LE(compile_source_text(host, source, {}), 1) << host.console();
  if (!host.has_file("prog.amx")) {
    ADD_FAILURE() << "no AMX file: " << host.console();
    return {};
  }
  const std::string bytes = host.file("prog.amx");
  return {bytes.begin(), bytes.end()};
}

std::string describe(const CallResult& r) {
  return r.error ? "error: " + r.error->message : "value " + std::to_string(r.value);
}

// --- Re-entrant calls ----------------------------------------------------------------------------------------

TEST(EmbedReentry, AnInnerCallLeavesTheOuterFramesAndHeapIntact) {
  // The outer call's locals are on the stack and its string argument on the heap; the inner call fills a
  // local array of its own and gets a string on the heap too. Had it started at the top of the stack or the
  // bottom of the heap, it would have overwritten them.
  const std::string source = R"(
native callback(n);
public inner(const text[], n) {
  new big[40];
  for (new i = 0; i < 40; i++) big[i] = n + i;
  new s = 0;
  for (new i = 0; i < 40; i++) s += big[i];
  new len = 0;
  while (text[len]) len++;
  return s + len;
}
public outer(const text[]) {
  new local[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  new r = callback(3);
  new sum = 0;
  for (new i = 0; i < 8; i++) sum += local[i];
  new len = 0;
  while (text[len]) len++;
  return r * 10000 + sum * 100 + len;
}
)";
  Machine m;
  std::optional<CallResult> inner;
  m.register_native("callback", [&](NativeCall& c) {
    inner = m.call("inner", {Argument::string("four"), c.cell(0)});
    return inner->value;
  });
  ASSERT_FALSE(m.load(compile_script(source)).has_value());
  const CallResult outer = m.call("outer", {Argument::string("hello!")});
  ASSERT_TRUE(inner.has_value());
  ASSERT_TRUE(inner->ok()) << describe(*inner);
  EXPECT_EQ(inner->value, 904);  // 3 + 4 + ... + 42, and "four"
  ASSERT_TRUE(outer.ok()) << describe(outer);
  EXPECT_EQ(outer.value, 904 * 10000 + 36 * 100 + 6);
  // The machine is back at depth 0: a plain call works and a load is allowed again.
  EXPECT_EQ(m.call("inner", {Argument::string(""), 0}).value, 780);
}

// A public that descends through a native `depth` times: each level's native calls the public again. The
// native checks that its own arguments survive the calls it makes.
constexpr const char* kDescent = R"(
native descend(n, tag);
public down(n) { if (n == 0) return 0; return 1 + descend(n - 1, n * 7); }
)";

TEST(EmbedReentry, TheDepthLimitRefusesTheInnerCallAndTheNativeDecides) {
  struct Case {
    const char* what;
    std::size_t max_depth;  // 0: the default
    Cell levels;
    bool native_fails;  // the native passes a failed inner call on as its own failure
    bool ok;
    Cell value;
  };
  const Case cases[] = {
      {"within the default limit", 0, 15, false, true, 15},
      {"a deep descent with a raised limit", 100, 60, false, true, 60},
      // 16 calls run; the 17th is refused, its native returns -100 and every level adds its 1.
      {"one past the default limit, the native goes on", 0, 16, false, true, 16 - 100},
      {"a limit of 1 allows no call back", 1, 3, false, true, 1 - 100},
      {"past the limit, the native fails the call", 0, 20, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    if (c.max_depth != 0) m.set_max_call_depth(c.max_depth);
    std::vector<RunErrorKind> refusals;
    bool arguments_changed = false;
    m.register_native("descend", [&](NativeCall& call) {
      const Cell n = call.cell(0);
      const CallResult r = m.call("down", {n});
      if (call.cell(0) != n || call.cell(1) != (n + 1) * 7) arguments_changed = true;
      if (r.ok()) return r.value;
      refusals.push_back(r.error->kind);
      if (c.native_fails) call.fail(r.error->message);
      return -100;
    });
    ASSERT_FALSE(m.load(compile_script(kDescent)).has_value());
    const CallResult r = m.call("down", {c.levels});
    EXPECT_FALSE(arguments_changed);
    ASSERT_EQ(r.ok(), c.ok) << describe(r);
    if (c.ok) {
      EXPECT_EQ(r.value, c.value);
    } else {
      EXPECT_EQ(r.error->kind, RunErrorKind::native_failure);
      EXPECT_NE(r.error->message.find("calls deep"), std::string::npos) << r.error->message;
    }
    if (c.ok && c.value >= 0) {
      EXPECT_TRUE(refusals.empty());
    } else {
      ASSERT_FALSE(refusals.empty());
      EXPECT_EQ(refusals.front(), RunErrorKind::too_deep);
    }
    // Nothing is left in progress: the same call again ends the same.
    const CallResult again = m.call("down", {c.levels});
    EXPECT_EQ(again.ok(), r.ok());
    EXPECT_EQ(again.value, r.value);
  }
}

TEST(EmbedReentry, InnerCallsCountInTheOuterBudget) {
  const std::string source = R"(
native nested(n);
public count_to(n) { new i = 0; while (i < n) i++; return i; }
public via_native(n) { return nested(n); }
)";
  Machine m;
  std::optional<CallResult> inner;
  m.register_native("nested", [&](NativeCall& c) {
    inner = m.call("count_to", {c.cell(0)});
    return inner->value;
  });
  ASSERT_FALSE(m.load(compile_script(source)).has_value());

  // The outer call's own instructions are the same whatever n is: the difference is the inner call's.
  const CallResult outer_small = m.call("via_native", {0});
  const std::uint64_t inner_small = inner->instructions;
  const CallResult outer_large = m.call("via_native", {1000});
  const std::uint64_t inner_large = inner->instructions;
  ASSERT_TRUE(outer_small.ok() && outer_large.ok());
  EXPECT_EQ(outer_large.value, 1000);
  EXPECT_GT(inner_large, inner_small + 1000);
  EXPECT_EQ(outer_large.instructions - outer_small.instructions, inner_large - inner_small);

  // An inner call without a budget of its own stops where the outer one's runs out; so does the outer call.
  const CallResult stopped = m.call("via_native", {1000000}, {.budget = 5000});
  ASSERT_TRUE(inner.has_value());
  ASSERT_FALSE(inner->ok());
  EXPECT_EQ(inner->error->kind, RunErrorKind::budget_exhausted);
  EXPECT_LE(inner->instructions, 5000u);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error->kind, RunErrorKind::budget_exhausted);

  // An inner budget smaller than what the outer call has left is its own.
  m.register_native("nested", [&](NativeCall& c) {
    inner = m.call("count_to", {c.cell(0)}, {.budget = 100});
    return inner->ok() ? inner->value : -1;
  });
  const CallResult outer = m.call("via_native", {1000}, {.budget = 100000});
  ASSERT_TRUE(outer.ok()) << describe(outer);
  EXPECT_EQ(outer.value, -1);
  EXPECT_EQ(inner->error->kind, RunErrorKind::budget_exhausted);
}

// --- The memory cap ------------------------------------------------------------------------------------------

// Publics whose stack and heap growth is known to the byte (proc pushes the frame: 4 more):
//   stack_then_heap: 400 bytes of stack, then 200 of heap: 604 at most
//   pushes: push.r of 100 cells, then one push.pri: 408
//   heap_top: HEA, as lctrl 2 reads it
//   flood: 1 MiB of stack, more than the program has
//   calls_back: its native, which calls stack_then_heap back; 8 bytes of its own before it
std::vector<std::uint8_t> memory_program() {
  AmxBuilder b;
  const cell back = b.native("back");
  b.label("stack_then_heap").public_function("stack_then_heap", "stack_then_heap");
  b.op(amx::OP_PROC).op(amx::OP_STACK, -400).op(amx::OP_HEAP, 200).op(amx::OP_HEAP, -200);
  b.op(amx::OP_STACK, 400).op(amx::OP_CONST_PRI, 1).op(amx::OP_RETN);
  b.label("pushes").public_function("pushes", "pushes");
  b.op(amx::OP_PROC).op(amx::OP_PUSH_R, 100).op(amx::OP_PUSH_PRI).op(amx::OP_STACK, 404);
  b.op(amx::OP_CONST_PRI, 2).op(amx::OP_RETN);
  b.label("heap_top").public_function("heap_top", "heap_top");
  b.op(amx::OP_PROC).op(amx::OP_LCTRL, 2).op(amx::OP_RETN);
  b.label("flood").public_function("flood", "flood");
  b.op(amx::OP_PROC).op(amx::OP_STACK, -(1 << 20)).op(amx::OP_RETN);
  b.label("calls_back").public_function("calls_back", "calls_back");
  b.op(amx::OP_PROC).op(amx::OP_PUSH_C, 0).op(amx::OP_SYSREQ_C, back).op(amx::OP_STACK, 4).op(amx::OP_RETN);
  b.stack_cells(4096);
  return b.bytes();
}

TEST(EmbedMemoryCap, TheCapBoundsStackAndHeapGrowthToTheByte) {
  struct Case {
    const char* name;
    std::uint64_t cap;
    std::optional<RunErrorKind> error;
  };
  const Case cases[] = {
      {"stack_then_heap", kUnlimitedMemory, std::nullopt},
      {"stack_then_heap", 604, std::nullopt},
      {"stack_then_heap", 603, RunErrorKind::memory_cap},  // at the heap instruction
      {"stack_then_heap", 300, RunErrorKind::memory_cap},  // at the stack instruction
      {"pushes", 408, std::nullopt},
      {"pushes", 407, RunErrorKind::memory_cap},  // at push.pri
      {"pushes", 403, RunErrorKind::memory_cap},  // at push.r
      {"pushes", 0, RunErrorKind::memory_cap},    // at proc
      // Past the program's own stack the collision is still a collision, with or without a cap.
      {"flood", kUnlimitedMemory, RunErrorKind::stack_collision},
      {"flood", 100, RunErrorKind::stack_collision},
  };
  Machine m;
  m.register_native("back", [](NativeCall&) { return 0; });
  ASSERT_FALSE(m.load(memory_program()).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with a cap of " + std::to_string(c.cap));
    const CallResult r = m.call(c.name, {}, {.max_memory = c.cap});
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << describe(r);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, *c.error) << r.error->message;
    if (*c.error == RunErrorKind::memory_cap) {
      EXPECT_NE(r.error->message.find("may take " + std::to_string(c.cap) + " bytes"), std::string::npos)
          << r.error->message;
    }
  }
  // The cap is not the heap: HEA reads the same with one and without.
  const CallResult plain = m.call("heap_top");
  const CallResult capped = m.call("heap_top", {}, {.max_memory = 64});
  ASSERT_TRUE(plain.ok() && capped.ok()) << describe(capped);
  EXPECT_EQ(plain.value, capped.value);
  // Arguments are in place before the cap counts: a string of 100 cells under a cap of 8 still runs.
  EXPECT_TRUE(m.call("heap_top", {Argument::string(std::string(100, 'x'))}, {.max_memory = 8}).ok());
}

TEST(EmbedMemoryCap, AnInnerCallIsHeldToWhatTheOuterCapLeaves) {
  Machine m;
  std::optional<CallResult> inner;
  std::uint64_t inner_cap = kUnlimitedMemory;
  m.register_native("back", [&](NativeCall&) {
    inner = m.call("stack_then_heap", {}, {.max_memory = inner_cap});
    return inner->ok() ? inner->value : -1;
  });
  ASSERT_FALSE(m.load(memory_program()).has_value());
  // The outer call takes 8 bytes before its native, the inner call's start 8 (its byte count and return
  // address), and the inner call 604 more: 620 in all.
  struct Case {
    std::uint64_t outer_cap, inner_cap;
    bool inner_ok;
  };
  const Case cases[] = {
      {kUnlimitedMemory, kUnlimitedMemory, true}, {620, kUnlimitedMemory, true}, {619, kUnlimitedMemory, false},
      {619, 10000, false},                        {10000, 603, false},           {10000, 604, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer_cap) + " outside, " + std::to_string(c.inner_cap) + " inside");
    inner_cap = c.inner_cap;
    inner.reset();
    const CallResult outer = m.call("calls_back", {}, {.max_memory = c.outer_cap});
    ASSERT_TRUE(outer.ok()) << describe(outer);  // the native handled the inner call's error
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->ok(), c.inner_ok) << describe(*inner);
    EXPECT_EQ(outer.value, c.inner_ok ? 1 : -1);
    if (!c.inner_ok) {
      EXPECT_EQ(inner->error->kind, RunErrorKind::memory_cap);
    }
  }
  // An outer cap too small for the inner call's start refuses it before it runs.
  const CallResult outer = m.call("calls_back", {}, {.max_memory = 10});
  ASSERT_TRUE(outer.ok()) << describe(outer);
  ASSERT_FALSE(inner->ok());
  EXPECT_EQ(inner->error->kind, RunErrorKind::memory_cap);
  EXPECT_EQ(inner->instructions, 0u);
}

// --- Natives replaced while they run -------------------------------------------------------------------------

// The natives here read state they captured after they have been replaced: had the replacement freed them,
// the sanitizer build would report a use after free.
TEST(EmbedNatives, ANativeReplacedWhileItRunsStaysAliveUntilTheCallReturns) {
  const std::string source = R"(
native value();
native replacer();
public f() { return value(); }
public g() { return replacer(); }
)";
  Machine m;
  const std::string state(200, 'x');  // too long for the string's own buffer: its characters are on the heap
  auto replaces_itself = [&m, state](NativeCall&) {
    m.register_native("value", [](NativeCall&) { return 4; });
    return static_cast<Cell>(state.size()) + (state.back() == 'x' ? 1 : 0);
  };
  m.register_native("value", replaces_itself);
  m.register_native("replacer", [&m](NativeCall&) {
    m.register_native("value", [](NativeCall&) { return 5; });
    return 0;
  });
  ASSERT_FALSE(m.load(compile_script(source)).has_value());
  EXPECT_EQ(m.call("f").value, 201);
  EXPECT_EQ(m.call("f").value, 4);

  // Replaced from deeper down: the outer native calls back into a public whose native replaces it.
  m.register_native("value", [&m, state](NativeCall&) {
    const CallResult inner = m.call("g");
    return static_cast<Cell>(state.size()) + inner.value;
  });
  EXPECT_EQ(m.call("f").value, 200);
  EXPECT_EQ(m.call("f").value, 5);
}

}  // namespace
}  // namespace tessera::test
