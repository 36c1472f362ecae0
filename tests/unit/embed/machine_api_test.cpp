// The machine's API for hosts: loading, binding natives, calling publics, and every misuse coming back as a
// value. The scripts are compiled in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "amx_builder.h"
#include "script_run.h"
#include "temp_dir.h"
#include "tessera/amx.hpp"

namespace tessera::test {
namespace {

// The AMX file the compiler makes of `source`; fails the test when it makes none.
std::vector<std::uint8_t> compile(const std::string& source, const std::vector<std::string>& options = {}) {
  // The compiler runs against this host: its console text is printed with each failure, and its
  // file prog.amx is the output read back below.
  ScriptHost host;
  const int status = compile_source_text(host, source, options);
  // A status of 0 or 1 passes; anything higher fails the test, but the code below still tries to
  // read whatever file was written.
  EXPECT_LE(status, 1) << host.console();
  if (!host.has_file("prog.amx")) {
    ADD_FAILURE() << "no AMX file: " << host.console();
    // An empty result is not a crash: loading it gives invalid_file, as the "no bytes" case in
    // ErrorsAreValuesNamingWhatIsWrong shows, so the test fails at its load.
    return {};
  }
  const std::string bytes = host.file("prog.amx");
  // Each char of the file's text becomes one byte of the vector, in order.
  return {bytes.begin(), bytes.end()};
}

// A machine with `source` loaded and `natives` registered first.
Machine loaded_machine(const std::string& source, std::span<const NativeEntry> natives = {}) {
  Machine m;
  // Natives go in before the load because the load checks every native the file declares against
  // those registered, and refuses with missing_native when one is absent.
  m.register_natives(natives);
  const auto error = m.load(compile(source));
  // A failed load only records a failure: the machine is returned unloaded, and its calls then
  // come back as not_loaded errors.
  EXPECT_FALSE(error.has_value()) << error->message;
  return m;
}

// The same, compiled with `options`.
Machine loaded_machine_with(const std::string& source, const std::vector<std::string>& options) {
  // No natives are registered here, so only sources that declare none can be loaded this way.
  Machine m;
  const auto error = m.load(compile(source, options));
  EXPECT_FALSE(error.has_value()) << error->message;
  return m;
}

// One line of text for a result, used in failure messages: the error's message when there is one,
// otherwise the returned value.
std::string describe(const CallResult& r) {
  return r.error ? "error: " + r.error->message : "value " + std::to_string(r.value);
}

// Each public is there for a test below. accumulate keeps its sum in the global total, so its
// result depends on the calls made before it on the same machine. spin never returns and ends only
// at a budget or a stop flag. second reads only its second parameter, which lets a call with too
// few arguments reach past what was passed.
constexpr const char* kArithmetic = R"(
new total;
public add(a, b) { return a + b; }
public accumulate(v) { total += v; return total; }
public spin() { for (;;) {} }
public second(a, b) { return b; }
main() {}
)";

// A run-time error comes with its source line when the file has line records, and with the file and the
// function's name when it has symbols; the records are dropped with the program when another is loaded.
TEST(EmbedCall, RunTimeErrorsNameTheirSourceLine) {
  constexpr const char* kFaulty = R"(new table[3];
public peek(i) {
    new v = 7;
    v += table[i];
    return v;
}
public divide(a, b) {
    return a / b;
}
)";
  struct Case {
    const char* level;
    bool has_line;
    const char* file;
    // Both file and function are compared as strings, so an empty string means the location
    // carries no name at that level.
    const char* function;  // "" when only the address names it
  };
  // -d0 leaves no line records, so there is no location at all. -d1 gives the line, with the
  // function named through the publics table but no file. -d2 and -d3 add the file name.
  const Case cases[] = {
      {"-d0", false, "", ""},
      {"-d1", true, "", "divide"},  // the publics table names it
      {"-d2", true, "prog.sma", "divide"},
      {"-d3", true, "prog.sma", "divide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Machine m = loaded_machine_with(kFaulty, {c.level});
    // A division by zero must be reported as its own kind, with the location that this debug level
    // allows.
    const CallResult d = m.call("divide", {1, 0});
    ASSERT_TRUE(d.error.has_value());
    EXPECT_EQ(d.error->kind, RunErrorKind::divide_by_zero);
    ASSERT_EQ(d.error->location.has_value(), c.has_line);
    if (!c.has_line) continue;  // -d0 also leaves out the bounds checks
    EXPECT_EQ(d.error->location->line, 8);
    EXPECT_EQ(d.error->location->file, c.file);
    EXPECT_EQ(d.error->location->function, c.function);

    // Index 5 is past the 3 cells of table, so the bounds check stops the call, and the location
    // is the line where the index is used.
    const CallResult r = m.call("peek", {5});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, RunErrorKind::bounds);
    ASSERT_TRUE(r.error->location.has_value());
    EXPECT_EQ(r.error->location->line, 4);
    EXPECT_EQ(r.error->location->function, "peek");

    // Another program's addresses must not be looked up in these records.
    ASSERT_FALSE(m.load(compile("public divide(a, b) { return a / b; }\n", {"-d0"})).has_value());
    const CallResult other = m.call("divide", {1, 0});
    ASSERT_TRUE(other.error.has_value());
    EXPECT_FALSE(other.error->location.has_value());
  }
}

// --- Loading
// --------------------------------------------------------------------------------------------------

TEST(EmbedLoad, AGoodProgramListsItsPublicsAndNatives) {
  // One native that returns 0 serves for all three names. The arguments it gets are never read.
  const Native zero = [](NativeCall&) { return 0; };
  // "unused" is registered but declared by no script; a registered native that the file does not
  // need does not stop the load.
  const NativeEntry natives[] = {{"first", zero}, {"second_one", zero}, {"unused", zero}};
  Machine m = loaded_machine(R"(
native first(x);
native second_one();
public tick() { return first(second_one()); }
public tock() { return 2; }
)",
                             natives);
  EXPECT_TRUE(m.loaded());
  // Publics come back in the order tick, tock, and a name that is not a public is reported as
  // absent rather than as an error.
  EXPECT_EQ(m.publics(), (std::vector<std::string>{"tick", "tock"}));
  // In the file's order, which is the compiler's business: compared as a set.
  std::vector<std::string> needed = m.natives_needed();
  std::sort(needed.begin(), needed.end());
  EXPECT_EQ(needed, (std::vector<std::string>{"first", "second_one"}));
  EXPECT_TRUE(m.has_public("tock"));
  EXPECT_FALSE(m.has_public("tack"));
}

TEST(EmbedLoad, ErrorsAreValuesNamingWhatIsWrong) {
  const std::vector<std::uint8_t> good = compile(R"(
native log_value(v);
native other(v);
public f() { return log_value(other(1)); }
)");
  ASSERT_FALSE(good.empty());
  std::vector<std::uint8_t> bad_magic = good;
  // Byte 4 lies in the header field that this case expects the error message to name "magic", so
  // flipping all its bits damages only that field.
  bad_magic[4] ^= 0xFF;
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool register_natives;
    LoadErrorKind kind;
    const char* message_part;
  };
  // Each case takes one load error path: no bytes, a bad header field, a cut file, and a valid
  // file whose natives are not registered.
  const Case cases[] = {
      {"no bytes", {}, true, LoadErrorKind::invalid_file, "not a valid AMX file"},
      {"a damaged magic", bad_magic, true, LoadErrorKind::invalid_file, "magic"},
      {"half a file", truncated, true, LoadErrorKind::invalid_file, "not a valid AMX file"},
      {"natives not registered", good, false, LoadErrorKind::missing_native,
       "cannot load: native functions '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    // In the missing_native case nothing is registered, so the message must name both natives,
    // each in quotes.
    if (c.register_natives) {
      m.register_native("log_value", [](NativeCall&) { return 0; });
      m.register_native("other", [](NativeCall&) { return 0; });
    }
    const auto error = m.load(c.bytes);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->message;
    if (c.kind == LoadErrorKind::missing_native) {
      EXPECT_NE(error->message.find("'log_value'"), std::string::npos) << error->message;
      EXPECT_NE(error->message.find("'other'"), std::string::npos) << error->message;
    }
    // Whatever the cause, a failed load leaves no program, and a call then fails with not_loaded
    // instead of running.
    EXPECT_FALSE(m.loaded());
    const CallResult r = m.call("f");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, RunErrorKind::not_loaded);
  }
}

TEST(EmbedLoad, AFailedLoadDropsTheProgramLoadedBefore) {
  Machine m = loaded_machine(kArithmetic);
  ASSERT_TRUE(m.loaded());
  const std::vector<std::uint8_t> nothing;
  // The old program is dropped even though the new bytes are rejected: the machine does not fall
  // back to what it had.
  ASSERT_TRUE(m.load(nothing).has_value());
  EXPECT_FALSE(m.loaded());
  EXPECT_TRUE(m.publics().empty());
}

TEST(EmbedLoad, TheMemoryLimitRefusesALargeProgram) {
  const std::vector<std::uint8_t> bytes = compile("new big[100000];\npublic f() { return big[5]; }\n");
  Machine m;
  // 100000 global cells are more than 64 KiB under any cell size, so the data limit refuses the
  // file. The code limit of 1 MiB is not what stops it.
  m.set_load_limits({.max_memory = 64 * 1024, .max_code = 1024 * 1024});
  const auto error = m.load(bytes);
  ASSERT_TRUE(error.has_value());
  // A program past the limits comes back as invalid_file; no separate kind is checked for it.
  EXPECT_EQ(error->kind, LoadErrorKind::invalid_file);
  Machine roomy;
  // A machine with its default limits loads the same bytes, so the refusal above comes only from
  // the limits that were set.
  EXPECT_FALSE(roomy.load(bytes).has_value());
}

TEST(EmbedLoad, FromAFile) {
  TempDir dir;
  const std::string path = dir.path() + "/prog.amx";
  {
    const std::vector<std::uint8_t> bytes = compile(kArithmetic);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Machine m;
  ASSERT_FALSE(m.load_file(path).has_value());
  EXPECT_EQ(m.call("add", {40, 2}).value, 42);

  // A path that does not exist gives unreadable, and the message ends with the system's text for
  // the missing file.
  const auto missing = m.load_file(dir.path() + "/absent.amx");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->kind, LoadErrorKind::unreadable);
  EXPECT_EQ(missing->message, "cannot read the file: No such file or directory");

  // A file longer than its header says is refused, as amxrun refuses it.
  {
    // Opened for appending, the file gains 8 bytes past the size its header gives, and the program
    // is otherwise unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "trailing";
  }
  const auto longer = m.load_file(path);
  ASSERT_TRUE(longer.has_value());
  EXPECT_EQ(longer->kind, LoadErrorKind::invalid_file);
  // Trailing bytes are refused as invalid_file, and the message names the file_size field that
  // disagrees with the file.
  EXPECT_NE(longer->message.find("file_size"), std::string::npos) << longer->message;
}

// --- Calls
// ----------------------------------------------------------------------------------------------------

TEST(EmbedCall, CellArgumentsAndGlobalsThatPersist) {
  Machine m = loaded_machine(kArithmetic);
  const CallResult sum = m.call("add", {-7, 50});
  ASSERT_TRUE(sum.ok()) << describe(sum);
  EXPECT_EQ(sum.value, 43);
  // Every call reports how many instructions it ran, even one with no budget.
  EXPECT_GT(sum.instructions, 0u);
  // total persists between calls on the same machine: 0 + 5 = 5, then 5 + 6 = 11.
  EXPECT_EQ(m.call("accumulate", {5}).value, 5);
  EXPECT_EQ(m.call("accumulate", {6}).value, 11);
  // Extra arguments are ignored by the function.
  EXPECT_EQ(m.call("second", {1, 2, 3}).value, 2);
}

TEST(EmbedCall, BadCallsComeBackAsErrors) {
  struct Case {
    const char* what;
    const char* name;
    std::vector<Cell> args;
    std::uint64_t budget;
    RunErrorKind kind;
    const char* message_part;
  };
  // Too few arguments are not caught before the call: second reads b past the arguments pushed,
  // and that read fails as a memory access. The budget case checks that the message gives the
  // budget, 10000.
  const Case cases[] = {
      {"a public that does not exist",
       "subtract",
       {1, 2},
       kUnlimitedBudget,
       RunErrorKind::no_entry,
       "subtract"},
      {"too few arguments", "second", {}, kUnlimitedBudget, RunErrorKind::memory_access, "data address"},
      {"one argument short", "second", {1}, kUnlimitedBudget, RunErrorKind::memory_access, "data address"},
      {"an endless loop past its budget",
       "spin",
       {},
       10000,
       RunErrorKind::budget_exhausted,
       "budget is 10000"},
  };
  Machine m = loaded_machine(kArithmetic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Argument> args(c.args.begin(), c.args.end());
    // Each case sets its own budget. kUnlimitedBudget lets the other cases fail for their own
    // reasons and not because they ran out of instructions.
    const CallResult r = m.call(c.name, args, {.budget = c.budget});
    ASSERT_FALSE(r.ok()) << describe(r);
    EXPECT_EQ(r.error->kind, c.kind);
    EXPECT_NE(r.error->message.find(c.message_part), std::string::npos) << r.error->message;
    // The machine stays usable after every error.
    EXPECT_EQ(m.call("add", {2, 3}).value, 5);
  }
}

TEST(EmbedCall, PublicVariablesAreSharedWithTheHost) {
  Machine m = loaded_machine(R"(
public score = 40;
public lives;
new hidden = 9;
public bump() { score++; return score + lives * 100; }
)");
  // Only variables declared public are listed. Their order comes from the file, so they are sorted
  // before comparing.
  std::vector<std::string> names = m.public_variables();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lives", "score"}));
  EXPECT_EQ(m.read_variable("score"), 40);
  // A variable that is not public can be neither read nor written: the read gives nullopt and the
  // write returns false.
  EXPECT_EQ(m.read_variable("hidden"), std::nullopt);
  EXPECT_TRUE(m.write_variable("lives", 3));
  EXPECT_FALSE(m.write_variable("hidden", 3));
  // bump raises score from 40 to 41 and adds lives times 100 with lives written as 3: 41 + 300 =
  // 341.
  EXPECT_EQ(m.call("bump").value, 341);
  EXPECT_EQ(m.read_variable("score"), 41);
  Machine empty;
  // A machine with no program has no variables: reads give nullopt and writes return false.
  EXPECT_EQ(empty.read_variable("score"), std::nullopt);
  EXPECT_FALSE(empty.write_variable("score", 1));
}

TEST(EmbedCall, MainRunsLikeAnyPublic) {
  struct Case {
    const char* what;
    const char* source;
    bool ok;
    Cell halt_code;
    Cell value;
  };
  // exit ends the call with halt code 1 and leaves its value in the result. A plain return gives
  // halt code 0. A program without main gives no_entry.
  const Case cases[] = {
      {"main returns", "new g = 4;\nmain() { g *= 3; return g; }\n", true, 0, 12},
      {"exit stops with halt code 1, its value in PRI", "main() { exit 3; }\n", true, 1, 3},
      {"no main", "public f() { return 1; }\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m = loaded_machine(c.source);
    const CallResult r = m.call_main();
    ASSERT_EQ(r.ok(), c.ok) << describe(r);
    if (!c.ok) {
      EXPECT_EQ(r.error->kind, RunErrorKind::no_entry);
      EXPECT_EQ(r.error->message, "the file has no main function");
      continue;
    }
    EXPECT_EQ(r.halt_code, c.halt_code);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(EmbedCall, TheBudgetIsPerCall) {
  Machine m = loaded_machine(R"(
public count_to(n) { new i = 0; while (i < n) i++; return i; }
)");
  // The same budget of 1000 covers counting to 10 but not to 100000. The call after them, with no
  // budget, counts to 100000, so no budget is carried from one call to the next.
  const CallResult small = m.call("count_to", {10}, {.budget = 1000});
  ASSERT_TRUE(small.ok()) << describe(small);
  EXPECT_LE(small.instructions, 1000u);
  const CallResult big = m.call("count_to", {100000}, {.budget = 1000});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error->kind, RunErrorKind::budget_exhausted);
  const CallResult again = m.call("count_to", {100000});
  ASSERT_TRUE(again.ok()) << describe(again);
  EXPECT_EQ(again.value, 100000);
}

// With a stop flag a call runs in slices of budget: it completes as without one, a budget still bounds it to
// the instruction, and raising the flag from another thread stops an endless loop.
TEST(EmbedCall, AStopFlagStopsTheCallBetweenSlices) {
  // count_to is added to kArithmetic so that spin and add are also at hand in this test.
  Machine m = loaded_machine(std::string(kArithmetic) +
                             "public count_to(n) { new i = 0; while (i < n) i++; return i; }\n");
  std::atomic<bool> stop{false};
  const CallResult plain = m.call("count_to", {100000}, {.budget = 5000});
  // 5000 is not a multiple of 7, so the last slice is cut short. The same message and instruction
  // count as the plain call show that slicing stops exactly where the budget would.
  const CallResult sliced =
      m.call("count_to", {100000}, {.budget = 5000, .stop = &stop, .stop_check_interval = 7});
  ASSERT_FALSE(plain.ok());
  ASSERT_FALSE(sliced.ok());
  EXPECT_EQ(sliced.error->kind, RunErrorKind::budget_exhausted);
  EXPECT_EQ(sliced.error->message, plain.error->message);
  EXPECT_EQ(sliced.instructions, plain.instructions);
  // Without a budget and with the flag down, the slices run one after another until the count is
  // done.
  const CallResult done = m.call("count_to", {100000}, {.stop = &stop, .stop_check_interval = 64});
  ASSERT_TRUE(done.ok()) << describe(done);
  EXPECT_EQ(done.value, 100000);

  // The flag is raised 50 ms after the call starts. spin has no budget here, so only the flag can
  // end it.
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  const CallResult spun = m.call("spin", {}, {.stop = &stop});
  // The thread is joined before the checks, so it has finished with stop before the flag is
  // lowered again.
  stopper.join();
  ASSERT_FALSE(spun.ok());
  EXPECT_EQ(spun.error->kind, RunErrorKind::stopped);
  EXPECT_NE(spun.error->message.find("stopped by the host"), std::string::npos) << spun.error->message;
  // The flag is the host's: lowered again, the machine runs as before.
  stop = false;
  EXPECT_EQ(m.call("add", {2, 3}, {.stop = &stop}).value, 5);
}

TEST(EmbedCall, ArraysAndStringsGoOntoTheHeapForTheCall) {
  Machine m = loaded_machine(R"(
public sum(const values[], n) { new s = 0; for (new i = 0; i < n; i++) s += values[i]; return s; }
public twice(values[], n) { for (new i = 0; i < n; i++) values[i] *= 2; return n; }
public length(const text[]) { new i = 0; while (text[i]) i++; return i; }
public first_char(const text[]) { return text[0]; }
public packed_char(const text[], i) { return text{i}; }
public both(const a[], const b[]) { return a[0] * 100 + b[0]; }
)");
  const std::vector<Cell> values = {3, 4, 5};
  // The array is copied into the machine's memory for the call, and the public gets its address: 3
  // + 4 + 5 = 12.
  EXPECT_EQ(m.call("sum", {Argument::array(values), 3}).value, 12);

  std::vector<Cell> doubled = {1, -2, 30};
  // inout copies the cells back out after the call, so the host's vector shows what the public
  // changed.
  ASSERT_TRUE(m.call("twice", {Argument::inout(doubled), 3}).ok());
  EXPECT_EQ(doubled, (std::vector<Cell>{2, -4, 60}));

  EXPECT_EQ(m.call("length", {Argument::string("tessera")}).value, 7);
  EXPECT_EQ(m.call("length", {Argument::string("")}).value, 0);
  // The first byte 0xE9 arrives as 233. A negative value would mean the byte had been
  // sign-extended as a signed char.
  EXPECT_EQ(m.call("first_char", {Argument::string("\xE9t\xE9")}).value,
            0xE9);  // bytes are not sign-extended
  // In the packed layout, text{5} reads the sixth byte of "abcdef", which is 'f'.
  EXPECT_EQ(m.call("packed_char", {Argument::string("abcdef", StringLayout::packed), 5}).value, 'f');
  // Two heap arguments do not overlap.
  const std::vector<Cell> a = {7}, b = {9};
  // 7 * 100 + 9 = 709 holds only if the second array did not overwrite the first.
  EXPECT_EQ(m.call("both", {Argument::array(a), Argument::array(b)}).value, 709);

  // The heap is released after each call: many calls with a large array never fill it.
  const std::vector<Cell> large(1000, 1);
  // 200 calls each pass 1000 cells. If the heap space of earlier calls were not given back, the
  // heap would fill and a later call would fail.
  for (int i = 0; i < 200; ++i) {
    const CallResult r = m.call("sum", {Argument::array(large), 1000});
    ASSERT_TRUE(r.ok()) << "call " << i << ": " << describe(r);
    ASSERT_EQ(r.value, 1000);
  }
  // An array larger than the whole data memory is refused before the call.
  const std::vector<Cell> huge(1u << 22, 0);
  const CallResult r = m.call("sum", {Argument::array(huge), 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->kind, RunErrorKind::stack_collision);
}

// --- Natives
// --------------------------------------------------------------------------------------------------

TEST(EmbedNatives, TypedAccessToArguments) {
  std::vector<Cell> seen;
  std::string text_seen;
  const NativeEntry natives[] = {
      {"take_ref",
       [](NativeCall& c) {
         // The reference writes through to the public's local: 40 + 2 = 42.
         c.ref(0).set(c.ref(0).get() + c.cell(1));
         return 0;
       }},
      {"array_sum",
       [](NativeCall& c) {
         // The view is made with a length taken from the second argument, so its size can be
         // dereferenced and bounds the loop.
         const ArrayRef a = c.array(0, static_cast<std::size_t>(c.cell(1)));
         Cell s = 0;
         for (std::size_t i = 0; i < *a.size(); ++i) s += a.get(i);
         // The write reaches the public's array: s = 1 + 2 + 3 + 4 = 10, and a[0] becomes -1, so
         // arrays returns 10 * 10 - 1.
         a.set(0, -1);
         return s;
       }},
      {"text_of",
       [&text_seen](NativeCall& c) {
         // string() reads the unpacked "plain" and the packed "packed" alike. The empty string
         // adds nothing before its separator, hence "plain|packed||".
         text_seen += c.string(0) + "|";
         return 0;
       }},
      {"fill",
       [](NativeCall& c) {
         // The native returns the number of characters written. The third argument chooses packed
         // or unpacked.
         return static_cast<Cell>(c.set_string(0, "hello, host", static_cast<std::size_t>(c.cell(1)),
                                               c.cell(2) ? StringLayout::packed : StringLayout::unpacked));
       }},
      {"count_args",
       [&seen](NativeCall& c) {
         // Variadic arguments are read through ref, since they arrive as addresses of the values
         // and not as the values themselves.
         for (std::size_t i = 0; i < c.count(); ++i) seen.push_back(c.ref(i).get());
         return static_cast<Cell>(c.count());
       }},
  };
  Machine m = loaded_machine(R"(
native take_ref(&v, add);
native array_sum(a[], n);
native text_of(const s[]);
native fill(s[], size, packed);
native count_args(...);
public refs() { new v = 40; take_ref(v, 2); return v; }
public arrays() { new a[4] = {1, 2, 3, 4}; new s = array_sum(a, 4); return s * 10 + a[0]; }
public texts() { new p[8 char] = !"packed"; text_of("plain"); text_of(p); text_of(""); return 0; }
public unpacked_fill() { new s[6]; new n = fill(s, 6, 0); return n * 1000 + s[4] * 0 + s[5] + s[0]; }
public cut() { new s[6]; fill(s, 6, 0); new n = 0; while (s[n]) n++; return n; }
public packed_fill() { new s[2]; new n = fill(s, 2, 1); return n * 1000 + s{5} + s{7}; }
public varargs() { return count_args(5, 6, 7); }
)",
                             natives);
  EXPECT_EQ(m.call("refs").value, 42);
  EXPECT_EQ(m.call("arrays").value, 10 * 10 - 1);
  ASSERT_TRUE(m.call("texts").ok());
  EXPECT_EQ(text_seen, "plain|packed||");
  // Six cells hold five characters and the zero.
  EXPECT_EQ(m.call("unpacked_fill").value, 5000 + 0 + 'h');
  EXPECT_EQ(m.call("cut").value, 5);
  // Two packed cells hold seven characters and the zero.
  EXPECT_EQ(m.call("packed_fill").value, 7000 + ',' + 0);
  EXPECT_EQ(m.call("varargs").value, 3);
  EXPECT_EQ(seen, (std::vector<Cell>{5, 6, 7}));
}

TEST(EmbedNatives, MisusesStopTheCallWithAnError) {
  // Each native misuses its arguments in one way: it reads past a view's length, reads far outside
  // memory, makes a view too long, reads a string with no zero, asks for an absent argument,
  // writes through an address it was handed as a plain value, calls fail, or throws.
  const NativeEntry natives[] = {
      {"past_array", [](NativeCall& c) { return c.array(0, 3).get(3); }},
      {"outside_memory", [](NativeCall& c) { return c.array(0).get(1u << 30); }},
      {"long_array", [](NativeCall& c) { return c.array(0, 1u << 28).get(0); }},
      {"bounded_string", [](NativeCall& c) { return static_cast<Cell>(c.string(0, 4).size()); }},
      {"endless_string", [](NativeCall& c) { return static_cast<Cell>(c.string(0).size()); }},
      {"missing_arg", [](NativeCall& c) { return c.cell(2); }},
      {"bad_ref",
       [](NativeCall& c) {
         // p7 passes -4, which the native takes as an address: the write is checked and fails as a
         // memory access at 0xfffffffc.
         c.ref(0).set(1);
         return 0;
       }},
      {"refuses", [](NativeCall& c) -> Cell { c.fail("the host says no"); }},
      {"throws", [](NativeCall&) -> Cell { throw std::runtime_error("host exception"); }},
      {"throws_int", [](NativeCall&) -> Cell { throw 7; }},
  };
  Machine m = loaded_machine(R"(
native past_array(const a[]);
native outside_memory(const a[]);
native long_array(const a[]);
native bounded_string(const s[]);
native endless_string(&v);
native missing_arg(a);
native bad_ref(address);
native refuses();
native throws();
native throws_int();
public p1() { new a[3] = {1, 2, 3}; return past_array(a); }
public p2() { new a[3]; return outside_memory(a); }
public p3() { new a[3]; return long_array(a); }
public p4() { new s[4] = {'a', 'b', 'c', 'd'}; return bounded_string(s); }
public p5(x) { return endless_string(x); }
public p6() { return missing_arg(1); }
public p7() { return bad_ref(-4); }
public p8() { return refuses(); }
public p9() { return throws(); }
public p10() { return throws_int(); }
public ok() { return 5; }
)",
                             natives);

  struct Case {
    const char* name;
    std::vector<Cell> args;
    RunErrorKind kind;
    const char* message_part;
  };
  // Each message begins with the native's name. An argument is numbered from 1 in messages, so
  // c.cell(2) is "argument 3".
  const Case cases[] = {
      {"p1", {}, RunErrorKind::native_failure, "past_array: index 3 is past the end of an array of 3 cells"},
      {"p2", {}, RunErrorKind::memory_access, "outside_memory: index 1073741824"},
      {"p3", {}, RunErrorKind::memory_access, "long_array: an array of 268435456 cells"},
      {"p4", {}, RunErrorKind::native_failure, "no zero within 4 cells"},
      // A nonzero parameter at the top of the stack: its string runs into the end of data memory.
      {"p5", {7}, RunErrorKind::memory_access, "without its zero"},
      {"p6", {}, RunErrorKind::native_failure, "missing_arg: argument 3 asked for, 1 passed"},
      // A native that takes a value as an address finds it checked.
      {"p7", {}, RunErrorKind::memory_access, "bad_ref: 4 bytes at data address 0xfffffffc"},
      {"p8", {}, RunErrorKind::native_failure, "refuses: the host says no"},
      {"p9", {}, RunErrorKind::native_failure, "throws: the native threw: host exception"},
      {"p10", {}, RunErrorKind::native_failure, "not a std::exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Argument> args(c.args.begin(), c.args.end());
    // Each case runs on the same machine, so every error must leave it fit for the next call.
    const CallResult r = m.call(c.name, args);
    ASSERT_FALSE(r.ok()) << describe(r);
    EXPECT_EQ(r.error->kind, c.kind) << r.error->message;
    EXPECT_NE(r.error->message.find(c.message_part), std::string::npos) << r.error->message;
  }
  // The machine stays usable after them.
  EXPECT_EQ(m.call("ok").value, 5);
}

TEST(EmbedNatives, RegisteringAgainReplacesTheNativeAfterTheLoad) {
  Machine m;
  m.register_native("value", [](NativeCall&) { return 1; });
  ASSERT_FALSE(m.load(compile("native value();\npublic f() { return value(); }\n")).has_value());
  EXPECT_EQ(m.call("f").value, 1);
  // Registering after the load rebinds the name: the next call to f reaches the new native.
  m.register_native("value", [](NativeCall&) { return 2; });
  EXPECT_EQ(m.call("f").value, 2);
  // A native that replaces itself while it runs finishes as it began.
  m.register_native("value", [&m](NativeCall&) {
    // The replacement is made while the old native runs. This call still returns 3, and the next
    // call of f gets 4.
    m.register_native("value", [](NativeCall&) { return 4; });
    return 3;
  });
  EXPECT_EQ(m.call("f").value, 3);
  EXPECT_EQ(m.call("f").value, 4);
}

TEST(EmbedLoad, BadCodeIsReportedBeforeMissingNatives) {
  AmxBuilder b;
  // beep is declared but never registered. The load still reports the unknown opcode 200 in main's
  // code, so the code is checked before the natives are.
  b.native("beep");
  b.label("main").main("main").raw(200);
  Machine m;
  const auto error = m.load(b.bytes());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, LoadErrorKind::invalid_file);
  EXPECT_EQ(error->message, "cannot load: unknown opcode 200 at code address 0x00000008");
}

TEST(EmbedLoad, OneMissingNativeIsNamedAsAmxrunNamesIt) {
  Machine m;
  // With one native missing, the message uses the singular form naming that one native.
  // ErrorsAreValuesNamingWhatIsWrong checks the plural form.
  const auto error = m.load(compile("native beep();\npublic f() { return beep(); }\n"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, LoadErrorKind::missing_native);
  EXPECT_EQ(error->message, "cannot load: native function 'beep' is not provided");
}

TEST(EmbedMachines, EachMachineHasItsOwnProgramAndData) {
  // One byte vector loads into two machines. Each gets its own copy of total, so their sums do not
  // mix: a goes 10, then 20, while b has 1.
  const std::vector<std::uint8_t> bytes = compile(kArithmetic);
  Machine a, b;
  ASSERT_FALSE(a.load(bytes).has_value());
  ASSERT_FALSE(b.load(bytes).has_value());
  EXPECT_EQ(a.call("accumulate", {10}).value, 10);
  EXPECT_EQ(b.call("accumulate", {1}).value, 1);
  EXPECT_EQ(a.call("accumulate", {10}).value, 20);
  // A machine moves with its program and its data.
  Machine moved = std::move(a);
  EXPECT_EQ(moved.call("accumulate", {1}).value, 21);
}

TEST(EmbedMachines, MachinesRunOnTwoThreadsAtOnce) {
  const std::string source = R"(
native step(v);
public work(n) { new s = 0; for (new i = 0; i < n; i++) s += step(i); return s; }
)";
  const std::vector<std::uint8_t> bytes = compile(source);
  // Each machine's native counts its own calls: a shared counter would show the other thread's.
  struct Worker {
    Machine machine;
    Cell calls = 0;
    CallResult result;
  };
  // The vector is sized once and never grows, so the references to each worker held by the natives
  // and the threads stay valid.
  std::vector<Worker> workers(2);
  for (Worker& w : workers) {
    w.machine.register_native("step", [&w](NativeCall& c) {
      ++w.calls;
      return c.cell(0) % 7;
    });
    ASSERT_FALSE(w.machine.load(bytes).has_value());
  }
  {
    // Each jthread joins when the block ends, so both results are written before they are read
    // below.
    std::vector<std::jthread> threads;
    for (Worker& w : workers) threads.emplace_back([&w] { w.result = w.machine.call("work", {20000}); });
  }
  Cell expected = 0;
  // The expected sum is computed here in the same way as step does it, i % 7 for each i from 0 to
  // 19999.
  for (Cell i = 0; i < 20000; ++i) expected += i % 7;
  for (const Worker& w : workers) {
    ASSERT_TRUE(w.result.ok()) << describe(w.result);
    EXPECT_EQ(w.result.value, expected);
    // Each native was called once for every loop pass of its own machine, 20000 times, and never
    // for the other machine's calls.
    EXPECT_EQ(w.calls, 20000);
  }
}

}  // namespace
}  // namespace tessera::test
