// The C API: statuses and messages for what the C++ API returns as values, and C natives whose failed
// accesses stop the call once they return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "script_run.h"
#include "tessera/amx.h"

namespace tessera::test {
namespace {

// Compiles the source with the test script host and allows status 0 or 1, so warnings pass but
// errors fail the test. It returns the bytes of prog.amx, or an empty vector when no file was
// written, which tessera_load then rejects.
std::vector<std::uint8_t> compile_c(const std::string& source, const std::vector<std::string>& options = {}) {
  ScriptHost host;
  EXPECT_LE(compile_source_text(host, source, options), 1) << host.console();
  if (!host.has_file("prog.amx")) return {};
  const std::string bytes = host.file("prog.amx");
  return {bytes.begin(), bytes.end()};
}

// Frees the machine at the end of the test.
struct MachinePtr {
  // Creates the machine when the holder is built and frees it when the holder goes out of scope.
  // Each test therefore starts from a machine with no natives and no program.
  tessera_machine* m = tessera_machine_new();
  ~MachinePtr() { tessera_machine_free(m); }
};

// What the natives of the test saw.
struct Seen {
  // The string argument that greet read, after it was cut to its four-byte buffer.
  std::string text;
  // The status of the last argument access by greet or poke. It stays -1 until one of them runs.
  int last_status = -1;
};

// Reads the count from argument 1, then each element of the array in argument 0, and returns 0 at
// the first failed access. For sums(3) the total is 10+20+30 = 60. sums(4) fails at index 3, and
// that failure ends the call with TESSERA_NATIVE_FAILURE rather than returning 0.
tessera_cell sum_array(tessera_native_call* call, void*) {
  tessera_cell n = 0, total = 0, v = 0;
  if (tessera_arg(call, 1, &n) != TESSERA_OK) return 0;
  for (tessera_cell i = 0; i < n; ++i) {
    if (tessera_arg_get(call, 0, 3, static_cast<size_t>(i), &v) != TESSERA_OK) return 0;
    total += v;
  }
  return total;
}

// Copies argument 0 into a four-byte buffer, so "tessera" arrives as "tes" plus its terminator.
// The length it gets back is still 7, the full length, giving greets 7*1000. The reply "reply" is
// written into the four cells of r, which leaves r[0] = 'r' and r[3] = 0.
tessera_cell greet(tessera_native_call* call, void* user) {
  auto* seen = static_cast<Seen*>(user);
  char buffer[4];
  std::size_t length = 0;
  seen->last_status = tessera_arg_string(call, 0, buffer, sizeof buffer, &length);
  seen->text = buffer;
  if (tessera_arg_set_string(call, 1, "reply", 4, 0) != TESSERA_OK) return 0;
  return static_cast<tessera_cell>(length);
}

tessera_cell refuse(tessera_native_call* call, void*) {
  // The message is reported with the native's name in front, as "refuse: not today". The status
  // becomes TESSERA_NATIVE_FAILURE and the returned 0 is not the result.
  tessera_fail(call, "not today");
  return 0;
}

tessera_cell poke(tessera_native_call* call, void* user) {
  // An address outside data memory: the status says so, and the call stops once the native returns.
  auto* seen = static_cast<Seen*>(user);
  // The script passes -8, which the message shows as data address 0xfffffff8. The status stored
  // here is TESSERA_MEMORY_ACCESS, and the 99 below is not what the call reports.
  seen->last_status = tessera_arg_set(call, 0, 0, 0, 1);
  return 99;
}

// Each public function drives one native, and add needs none. greets packs the returned length and
// two cells of the reply into one number so that a single result checks all three.
constexpr const char* kScript = R"(
native sum_array(const a[], n);
native greet(const name[], reply[]);
native refuse();
native poke(address);
public sums(n) { new a[3] = {10, 20, 30}; return sum_array(a, n); }
public greets() { new r[4]; new n = greet("tessera", r); return n * 1000 + r[0] + r[3]; }
public refuses() { return refuse(); }
public pokes() { return poke(-8); }
public add(a, b) { return a + b; }
)";

TEST(EmbedCApi, LoadCallAndNatives) {
  MachinePtr p;
  ASSERT_NE(p.m, nullptr);
  Seen seen;
  // Natives are registered before the load: a machine without them refuses the program with
  // TESSERA_MISSING_NATIVE.
  ASSERT_EQ(tessera_register_native(p.m, "sum_array", sum_array, nullptr), TESSERA_OK);
  ASSERT_EQ(tessera_register_native(p.m, "greet", greet, &seen), TESSERA_OK);
  ASSERT_EQ(tessera_register_native(p.m, "refuse", refuse, nullptr), TESSERA_OK);
  ASSERT_EQ(tessera_register_native(p.m, "poke", poke, &seen), TESSERA_OK);
  const std::vector<std::uint8_t> bytes = compile_c(kScript);
  ASSERT_EQ(tessera_load(p.m, bytes.data(), bytes.size()), TESSERA_OK) << tessera_error_message(p.m);
  ASSERT_EQ(tessera_public_count(p.m), 5u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tessera_public_count(p.m); ++i) names.push_back(tessera_public_name(p.m, i));
  EXPECT_NE(std::find(names.begin(), names.end(), "greets"), names.end());
  // Public names are indexed from 0 to count-1, so index 5, equal to the count, gives null.
  EXPECT_EQ(tessera_public_name(p.m, 5), nullptr);

  const tessera_cell args[] = {40, 2};
  tessera_cell result = 0, halt = -1;
  ASSERT_EQ(tessera_call(p.m, "add", args, 2, TESSERA_UNLIMITED_BUDGET, &result, &halt), TESSERA_OK);
  EXPECT_EQ(result, 42);
  // The halt value is 0 when the function ran to its normal end.
  EXPECT_EQ(halt, 0);

  const tessera_cell three[] = {3};
  ASSERT_EQ(tessera_call(p.m, "sums", three, 1, TESSERA_UNLIMITED_BUDGET, &result, nullptr), TESSERA_OK);
  EXPECT_EQ(result, 60);

  // The name is cut to the buffer; the reply to its four cells, the zero included.
  ASSERT_EQ(tessera_call(p.m, "greets", nullptr, 0, TESSERA_UNLIMITED_BUDGET, &result, nullptr), TESSERA_OK)
      << tessera_error_message(p.m);
  EXPECT_EQ(seen.text, "tes");
  EXPECT_EQ(result, 7000 + 'r' + 0);
  // A successful call leaves the error message empty rather than null.
  EXPECT_STREQ(tessera_error_message(p.m), "");
}

TEST(EmbedCApi, FailuresAreStatusesWithMessages) {
  MachinePtr p;
  Seen seen;
  tessera_register_native(p.m, "sum_array", sum_array, nullptr);
  tessera_register_native(p.m, "greet", greet, &seen);
  tessera_register_native(p.m, "refuse", refuse, nullptr);
  tessera_register_native(p.m, "poke", poke, &seen);
  tessera_cell result = 0;
  // Calling before any program is loaded fails with TESSERA_NOT_LOADED, whatever the arguments.
  EXPECT_EQ(tessera_call(p.m, "add", nullptr, 0, TESSERA_UNLIMITED_BUDGET, &result, nullptr),
            TESSERA_NOT_LOADED);
  const std::vector<std::uint8_t> bytes = compile_c(kScript);
  ASSERT_EQ(tessera_load(p.m, bytes.data(), bytes.size()), TESSERA_OK);

  struct Case {
    const char* name;
    std::vector<tessera_cell> args;
    int status;
    const char* message_part;
  };
  // Each expected message is matched as a substring. A failing native's message starts with its
  // name, and an unknown public's message names the function asked for.
  const Case cases[] = {
      {"sums", {4}, TESSERA_NATIVE_FAILURE, "sum_array: index 3 is past the end of an array of 3 cells"},
      {"refuses", {}, TESSERA_NATIVE_FAILURE, "refuse: not today"},
      {"pokes", {}, TESSERA_MEMORY_ACCESS, "poke: index 0 of the array at data address 0xfffffff8"},
      {"absent", {}, TESSERA_NO_ENTRY, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status =
        tessera_call(p.m, c.name, c.args.data(), c.args.size(), TESSERA_UNLIMITED_BUDGET, &result, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(std::string(tessera_error_message(p.m)).find(c.message_part), std::string::npos)
        << tessera_error_message(p.m);
  }
  // greets is never called in this test, so the last native to store a status is poke.
  EXPECT_EQ(seen.last_status, TESSERA_MEMORY_ACCESS);

  const std::vector<std::uint8_t> nothing;
  // An empty buffer is not a valid AMX file. After this failed load the public count is 0, so
  // nothing of the earlier program is left callable.
  EXPECT_EQ(tessera_load(p.m, nothing.data(), 0), TESSERA_INVALID_FILE);
  EXPECT_NE(std::string(tessera_error_message(p.m)).find("not a valid AMX file"), std::string::npos);
  EXPECT_EQ(tessera_public_count(p.m), 0u);
  EXPECT_EQ(tessera_load_file(p.m, "/nonexistent/prog.amx"), TESSERA_UNREADABLE);

  MachinePtr bare;
  // This second machine has no natives registered, so the same bytes that loaded above are
  // refused.
  EXPECT_EQ(tessera_load(bare.m, bytes.data(), bytes.size()), TESSERA_MISSING_NATIVE);
  EXPECT_EQ(tessera_load(nullptr, bytes.data(), bytes.size()), TESSERA_BAD_ARGUMENT);
  EXPECT_EQ(tessera_load(bare.m, nullptr, 5), TESSERA_BAD_ARGUMENT);
  EXPECT_EQ(tessera_register_native(bare.m, nullptr, refuse, nullptr), TESSERA_BAD_ARGUMENT);
  // A null argument array with a count of 2 is rejected before the name is looked up.
  EXPECT_EQ(tessera_call(bare.m, "f", nullptr, 2, 1, nullptr, nullptr), TESSERA_BAD_ARGUMENT);
}

TEST(EmbedCApi, TheBudgetStopsAnEndlessMain) {
  MachinePtr p;
  const std::vector<std::uint8_t> bytes = compile_c("main() { for (;;) {} }\n");
  ASSERT_EQ(tessera_load(p.m, bytes.data(), bytes.size()), TESSERA_OK);
  // A budget of 5000 stops the endless loop, and the failure is reported with a message naming the
  // budget.
  EXPECT_EQ(tessera_call_main(p.m, 5000, nullptr, nullptr), TESSERA_BUDGET_EXHAUSTED);
  EXPECT_NE(std::string(tessera_error_message(p.m)).find("budget"), std::string::npos);
}

// The source line of a run-time error, and none once a call succeeds or when the file has no line records.
TEST(EmbedCApi, TheErrorsSourceLocation) {
  MachinePtr p;
  const char* file = nullptr;
  const char* function = nullptr;
  int32_t line = 0;
  // A fresh machine has no error and so no location. A null machine is a bad argument, not a
  // missing location.
  EXPECT_EQ(tessera_error_location(p.m, &file, &line, &function), TESSERA_NO_LOCATION);
  EXPECT_EQ(tessera_error_location(nullptr, &file, &line, &function), TESSERA_BAD_ARGUMENT);
  const char* script = "public ok() { return 1; }\npublic f(d) {\n    return 10 / d;\n}\n";
  const std::vector<std::uint8_t> bytes = compile_c(script, {"-d3"});
  ASSERT_EQ(tessera_load(p.m, bytes.data(), bytes.size()), TESSERA_OK);
  const tessera_cell zero[] = {0};
  ASSERT_EQ(tessera_call(p.m, "f", zero, 1, TESSERA_UNLIMITED_BUDGET, nullptr, nullptr), TESSERA_DIVIDE_BY_ZERO);
  ASSERT_EQ(tessera_error_location(p.m, &file, &line, &function), TESSERA_OK);
  EXPECT_STREQ(file, "prog.sma");
  EXPECT_EQ(line, 3);
  EXPECT_STREQ(function, "f");
  // All three out-pointers may be null; the call then only reports whether a location exists.
  EXPECT_EQ(tessera_error_location(p.m, nullptr, nullptr, nullptr), TESSERA_OK);
  ASSERT_EQ(tessera_call(p.m, "ok", nullptr, 0, TESSERA_UNLIMITED_BUDGET, nullptr, nullptr), TESSERA_OK);
  // A successful call clears the location left by the earlier error.
  EXPECT_EQ(tessera_error_location(p.m, &file, &line, &function), TESSERA_NO_LOCATION);

  // The same script built with -d0 has no line records, so the same error has no location.
  const std::vector<std::uint8_t> bare = compile_c(script, {"-d0"});
  ASSERT_EQ(tessera_load(p.m, bare.data(), bare.size()), TESSERA_OK);
  ASSERT_EQ(tessera_call(p.m, "f", zero, 1, TESSERA_UNLIMITED_BUDGET, nullptr, nullptr), TESSERA_DIVIDE_BY_ZERO);
  EXPECT_EQ(tessera_error_location(p.m, &file, &line, &function), TESSERA_NO_LOCATION);
}

// A native that calls back into its machine: add(20, 22).
struct Reentry {
  tessera_machine* m = nullptr;
  int inner_status = -1;
};

// Calls add on the machine that is running this native. It returns -1 when the inner call fails,
// so the script's result shows the refusal, and the inner status is kept for the test to check.
tessera_cell call_back(tessera_native_call*, void* user) {
  auto* r = static_cast<Reentry*>(user);
  const tessera_cell args[] = {20, 22};
  tessera_cell value = 0;
  r->inner_status = tessera_call(r->m, "add", args, 2, TESSERA_UNLIMITED_BUDGET, &value, nullptr);
  return r->inner_status == TESSERA_OK ? value : -1;
}

TEST(EmbedCApi, VariablesNativesLimitsAndCallsBack) {
  MachinePtr p;
  // The machine pointer is stored before registration so the native can call back into the same
  // machine.
  Reentry reentry{p.m};
  ASSERT_EQ(tessera_register_native(p.m, "call_back", call_back, &reentry), TESSERA_OK);
  tessera_cell value = 0;
  // Variables, like calls, need a loaded program.
  EXPECT_EQ(tessera_read_variable(p.m, "score", &value), TESSERA_NOT_LOADED);
  const std::vector<std::uint8_t> bytes = compile_c(R"(
native call_back();
public score = 7;
public add(a, b) { return a + b; }
public back() { return call_back(); }
public deep(n) { if (n == 0) return 0; return 1 + deep(n - 1); }
)");
  ASSERT_EQ(tessera_load(p.m, bytes.data(), bytes.size()), TESSERA_OK) << tessera_error_message(p.m);

  ASSERT_EQ(tessera_native_count(p.m), 1u);
  EXPECT_STREQ(tessera_native_name(p.m, 0), "call_back");
  EXPECT_EQ(tessera_native_name(p.m, 1), nullptr);
  ASSERT_EQ(tessera_variable_count(p.m), 1u);
  EXPECT_STREQ(tessera_variable_name(p.m, 0), "score");
  EXPECT_EQ(tessera_variable_name(p.m, 1), nullptr);
  ASSERT_EQ(tessera_read_variable(p.m, "score", &value), TESSERA_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(tessera_write_variable(p.m, "score", 9), TESSERA_OK);
  ASSERT_EQ(tessera_read_variable(p.m, "score", &value), TESSERA_OK);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(tessera_read_variable(p.m, "lives", &value), TESSERA_NO_ENTRY);
  EXPECT_EQ(tessera_write_variable(p.m, "lives", 1), TESSERA_NO_ENTRY);
  EXPECT_EQ(tessera_read_variable(p.m, nullptr, &value), TESSERA_BAD_ARGUMENT);

  // A native calls back into the machine; with a depth limit of 1 the inner call is refused.
  ASSERT_EQ(tessera_call(p.m, "back", nullptr, 0, TESSERA_UNLIMITED_BUDGET, &value, nullptr), TESSERA_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(reentry.inner_status, TESSERA_OK);
  // With a depth limit of 1 the outer call to back uses the only level. The inner add is refused
  // with TESSERA_TOO_DEEP, yet the outer call still succeeds and returns -1.
  ASSERT_EQ(tessera_set_max_call_depth(p.m, 1), TESSERA_OK);
  ASSERT_EQ(tessera_call(p.m, "back", nullptr, 0, TESSERA_UNLIMITED_BUDGET, &value, nullptr), TESSERA_OK);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(reentry.inner_status, TESSERA_TOO_DEEP);

  // The memory cap: a recursion of 50 takes more than 64 bytes of stack.
  const tessera_cell fifty = 50;
  // The options hold an instruction budget and a memory cap in bytes.
  const tessera_call_options capped{TESSERA_UNLIMITED_BUDGET, 64};
  EXPECT_EQ(tessera_call_with(p.m, "deep", &fifty, 1, &capped, &value, nullptr), TESSERA_MEMORY_CAP);
  EXPECT_NE(std::string(tessera_error_message(p.m)).find("memory cap"), std::string::npos)
      << tessera_error_message(p.m);
  // Null options mean no budget and no cap, so deep(50) completes and returns 50.
  ASSERT_EQ(tessera_call_with(p.m, "deep", &fifty, 1, nullptr, &value, nullptr), TESSERA_OK);
  EXPECT_EQ(value, 50);
  const tessera_call_options budget{100, TESSERA_UNLIMITED_MEMORY};
  // 100 instructions are not enough for 50 levels of recursion.
  EXPECT_EQ(tessera_call_with(p.m, "deep", &fifty, 1, &budget, &value, nullptr), TESSERA_BUDGET_EXHAUSTED);
  // The script declares no main, so there is no entry to call.
  EXPECT_EQ(tessera_call_main_with(p.m, nullptr, &value, nullptr), TESSERA_NO_ENTRY);
}

}  // namespace
}  // namespace tessera::test
