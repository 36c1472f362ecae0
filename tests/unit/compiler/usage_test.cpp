// Usage analysis: what the program does not use gets no code and no data (read back from the AMX file), the
// warnings about unused symbols come at the end of the block, function or program that declared them, a
// program needs an entry point, and -r writes the cross-reference report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "compiler.h"
#include "fake_os.h"
#include "script_run.h"

namespace tessera {
namespace {

using test::ScriptDiagnostic;
using ::testing::HasSubstr;

struct Compiled {
  int status = -1;
  std::vector<std::pair<int, int>> diagnostics;  // (number, line)
  std::vector<std::string> arguments;            // the first argument of each diagnostic's message, if any
  amx::AmxFile amx;
  bool has_amx = false;
  std::string console;
  std::string report;  // the file named by -rreport.txt
};

Compiled compile_source(const std::string& source, const std::vector<std::string>& options = {}) {
  test::ScriptHost host;
  Compiled result;
  result.status = test::compile_source_text(host, source, options);
  for (const ScriptDiagnostic& d : host.diagnostics()) result.diagnostics.emplace_back(d.number, d.line);
  if (host.has_file("prog.amx")) {
    const std::string bytes = host.file("prog.amx");
    result.amx = amx::read_amx(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).file;
    result.has_amx = true;
  }
  result.console = host.console();
  result.report = host.file("report.txt");
  return result;
}

using Diagnostics = std::vector<std::pair<int, int>>;

TEST(UsageWarnings, UnusedAndWriteOnlyVariablesAreReportedAtTheEndOfTheirBlock) {
  const Compiled c = compile_source(
      "main()\n"                // 1
      "{\n"                     // 2
      "    new x = 1;\n"        // 3: assigned, never read
      "    new y;\n"            // 4: never used
      "    new used = 2;\n"     // 5
      "    {\n"                 // 6
      "        new inner;\n"    // 7: never used, reported at the inner block's end
      "        const K = 3;\n"  // 8: a local constant never used
      "        used += 1;\n"    // 9
      "    }\n"                 // 10
      "    x = used;\n"         // 11
      "}\n");                   // 12
  EXPECT_EQ(c.diagnostics, (Diagnostics{{203, 10}, {203, 10}, {203, 12}, {204, 12}}));
  EXPECT_EQ(c.status, 1);
}

TEST(UsageWarnings, ArgumentsOfPublicFunctionsAndReferencesAreNotReported) {
  const Compiled c = compile_source(
      "public handler(id, extra)\n{\n}\n"              // public arguments count as read
      "set(&out, unused_value)\n{\n    out = 1;\n}\n"  // a reference argument written only
      "main()\n{\n    new v;\n    set(v, 0);\n    handler(v, 0);\n}\n");
  // Only the by-value argument of the ordinary function is unused.
  EXPECT_EQ(c.diagnostics, (Diagnostics{{203, 7}}));
}

TEST(UsageWarnings, UnusedFunctionsGlobalsAndLabelsAreReported) {
  const Compiled c = compile_source(
      "new global_unused;\n"                                             // 1
      "new global_written;\n"                                            // 2
      "stock quiet()\n{\n}\n"                                            // 3-5: stock: no warning
      "orphan()\n{\n}\n"                                                 // 6-8
      "only_orphan_calls_me()\n{\n}\n"                                   // 9-11
      "caller()\n{\n    only_orphan_calls_me();\n}\n"                    // 12-15
      "main()\n{\n    global_written = 1;\nplaced:\n    return;\n}\n");  // 16-21
  // The function's end reports its label (21); the end of the program (22) reports the globals and functions.
  EXPECT_EQ(c.diagnostics, (Diagnostics{{203, 21}, {203, 22}, {203, 22}, {204, 22}, {203, 22}, {203, 22}}));
}

TEST(UsageEntryCheck, AProgramWithoutMainOrAPublicFunctionIsErrorThirteen) {
  const Compiled none = compile_source("helper()\n{\n}\nother()\n{\n    helper();\n}\n");
  EXPECT_EQ(none.diagnostics, (Diagnostics{{203, 8}, {203, 8}, {13, 8}}));
  EXPECT_EQ(none.status, 2);
  EXPECT_FALSE(none.has_amx);

  const Compiled public_only = compile_source("public on_event()\n{\n}\n");
  EXPECT_EQ(public_only.status, 0);
  EXPECT_EQ(public_only.amx.publics.size(), 1u);
}

constexpr const char* kMainOnly = "main()\n{\n    new v = 1;\n    v++;\n}\n";

TEST(UsageReduction, UnusedFunctionsAndWhatOnlyTheyCallGetNoCode) {
  const Compiled plain = compile_source(kMainOnly, {"-d0"});
  // Unused in every order of the table: a chain where each function calls the one before it in name order
  // is cleared one link per sweep of a table walk, the reverse chain in one.
  std::string source;
  for (int i = 0; i < 300; ++i) {
    source += "down" + std::to_string(1000 + i) + "(v)\n{\n";
    if (i > 0) source += "    return down" + std::to_string(1000 + i - 1) + "(v) + 1;\n";
    source += "    return v;\n}\n";
    source += "up" + std::to_string(1000 + i) + "(v)\n{\n";
    if (i < 299) source += "    return up" + std::to_string(1000 + i + 1) + "(v) + 1;\n";
    source += "    return v;\n}\n";
  }
  const Compiled chains = compile_source(source + kMainOnly, {"-d0"});
  ASSERT_TRUE(plain.has_amx);
  ASSERT_TRUE(chains.has_amx);
  EXPECT_EQ(chains.amx.code, plain.amx.code);
  EXPECT_EQ(chains.diagnostics.size(), 600u);  // each function once, as never used

  // Functions that call each other or themselves keep each other: nothing proves them unused.
  const Compiled cycle = compile_source(
      "ping(n)\n{\n    return n ? pong(n - 1) : 0;\n}\n"
      "pong(n)\n{\n    return ping(n);\n}\n" +
          std::string(kMainOnly),
      {"-d0"});
  ASSERT_TRUE(cycle.has_amx);
  EXPECT_GT(cycle.amx.code.size(), plain.amx.code.size());
  EXPECT_TRUE(cycle.diagnostics.empty());
}

TEST(UsageReduction, GlobalsThatOnlyUnusedFunctionsUseTakeNoDataButPublicVariablesStay) {
  const Compiled plain = compile_source("new counter;\nmain()\n{\n    counter++;\n}\n", {"-d0"});
  const Compiled extra = compile_source(
      "new counter;\nnew table[100];\nnew never;\n"
      "fill()\n{\n    table[0] = never;\n}\n"
      "main()\n{\n    counter++;\n}\n",
      {"-d0"});
  ASSERT_TRUE(plain.has_amx);
  ASSERT_TRUE(extra.has_amx);
  EXPECT_EQ(extra.amx.data.size(), plain.amx.data.size());
  EXPECT_EQ(extra.amx.code, plain.amx.code);

  const Compiled pub = compile_source("public unused_public;\nnew counter;\nmain()\n{\n    counter++;\n}\n");
  ASSERT_TRUE(pub.has_amx);
  EXPECT_EQ(pub.amx.data.size(), plain.amx.data.size() + 1);
  ASSERT_EQ(pub.amx.pubvars.size(), 1u);
  EXPECT_EQ(pub.amx.pubvars[0].name, "unused_public");
  EXPECT_TRUE(pub.diagnostics.empty());
}

// Each warning about a global name as "number name", sorted: the names come from the console lines.
std::vector<std::string> named_warnings(const Compiled& c) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while ((at = c.console.find(": warning ", at)) != std::string::npos) {
    const std::size_t number = at + 10;
    const std::size_t open = c.console.find('"', number);
    const std::size_t close = open == std::string::npos ? open : c.console.find('"', open + 1);
    if (close == std::string::npos) break;
    found.push_back(c.console.substr(number, 3) + " " + c.console.substr(open + 1, close - open - 1));
    at = close;
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct UnusedGlobalCase {
  const char* name;
  const char* source;
  std::vector<std::string> warnings;  // sorted
};

// A global that only functions nothing calls refer to is never used (203), however those functions touch it;
// one that a used function refers to keeps what that function does with it.
TEST(UsageReduction, GlobalsThatOnlyUnusedFunctionsReferToAreNeverUsed) {
  const std::vector<UnusedGlobalCase> cases = {
      {"assigned in an unused function",
       "new g;\nlonely()\n{\n    g = 1;\n}\nmain()\n{\n}\n",
       {"203 g", "203 lonely"}},
      {"read in an unused function",
       "new g;\nlonely()\n{\n    return g;\n}\nmain()\n{\n}\n",
       {"203 g", "203 lonely"}},
      {"an array in an unused function",
       "new a[4];\nlonely()\n{\n    a[1] = a[2];\n}\nmain()\n{\n}\n",
       {"203 a", "203 lonely"}},
      {"a chain of unused functions",
       "new g;\nfirst()\n{\n    second();\n}\nsecond()\n{\n    g++;\n}\nmain()\n{\n}\n",
       {"203 first", "203 g", "203 second"}},
      {"also read by a used function",
       "new g;\nlonely()\n{\n    g = 1;\n}\nshow()\n{\n    return g;\n}\nmain()\n{\n    show();\n}\n",
       {"203 lonely"}},
      // The referrals do not tell a read from a write: the read of the first pass still counts.
      {"assigned by a used function, read by an unused one",
       "new g;\nlonely()\n{\n    return g;\n}\nmain()\n{\n    g = 2;\n}\n",
       {"203 lonely"}},
      {"a public variable", "public g;\nlonely()\n{\n    g = 1;\n}\nmain()\n{\n}\n", {"203 lonely"}},
      {"a stock variable", "stock g;\nlonely()\n{\n    g = 1;\n}\nmain()\n{\n}\n", {"203 lonely"}},
  };
  for (const UnusedGlobalCase& row : cases) {
    for (const char* level : {"-d0", "-d3"}) {
      const Compiled c = compile_source(row.source, {level});
      EXPECT_EQ(c.status, 1) << row.name << " " << level << "\n" << c.console;
      EXPECT_TRUE(c.has_amx) << row.name << " " << level;
      EXPECT_EQ(named_warnings(c), row.warnings) << row.name << " " << level << "\n" << c.console;
    }
  }
}

constexpr const char* kReportSource =
    "const SIZE = 4;\n"
    "const UNUSED = 1;\n"
    "new table[SIZE];\n"
    "new counter;\n"
    "native used_native();\n"
    "native unused_native();\n"
    "Tag:operator+(Tag:a, Tag:b)\n{\n    return Tag:(_:a * _:b);\n}\n"
    "public on_event()\n{\n    counter = used_native();\n}\n"
    "helper()\n{\n    return table[0] + counter;\n}\n"
    "main()\n{\n    new Tag:t = Tag:2 + Tag:3;\n    counter = helper() + _:t;\n    on_event();\n}\n";

// Each line: the name, a tab, and the functions that referred to it in the order of their first reference;
// a public function first says "(public)", main "(entry)".
constexpr const char* kReport =
    "(1) Constants\n"
    "SIZE:\t\n"
    "\n(2) Variables\n"
    "counter:\ton_event, helper, main\n"
    "table:\thelper\n"
    "\n(3) Functions\n"
    "operator+(Tag:,Tag:):\tmain\n"
    "helper:\tmain\n"
    "main:\t(entry)\n"
    "on_event:\t(public), main\n"
    "used_native:\ton_event\n";

TEST(UsageReport, TheReportGoesToTheNamedFileInThreeSections) {
  const Compiled c = compile_source(kReportSource, {"-rreport.txt"});
  EXPECT_EQ(c.status, 0) << "global constants are not checked for use";
  EXPECT_EQ(c.report, kReport);
}

TEST(UsageReport, WithoutAFileNameTheReportGoesToTheConsole) {
  const Compiled c = compile_source(kReportSource, {"-r"});
  EXPECT_THAT(c.console, HasSubstr(kReport));
}

}  // namespace
}  // namespace tessera
