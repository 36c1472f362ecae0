// The limits that end a compilation with fatal error 102, one row each: a compilation that fills the limit
// exactly compiles, one a step past it gets "the <name> is full" at the place where the step was taken. The
// values stand in the rows as numbers, so that a changed value or a moved boundary shows here.
// (The staging buffer and the literal table are checked on their own in staging_test.cpp and
// literals_test.cpp: the staging buffer grows in steps that no script can meet byte for byte, and the literal
// table holds two thousand million cells.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compiler_limits.h"
#include "context.h"
#include "fake_os.h"
#include "host.h"
#include "script_run.h"

namespace tessera {
namespace {

using test::ScriptDiagnostic;
using ::testing::HasSubstr;

std::string repeat(const std::string& piece, std::int64_t times) {
  std::string text;
  for (std::int64_t i = 0; i < times; ++i) text += piece;
  return text;
}

// What one compilation reads: the main script, other files by name, and the options after "prog.sma".
struct Input {
  std::string main;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> options;
};

struct Outcome {
  int status = -1;
  std::vector<ScriptDiagnostic> diagnostics;
  std::string console;
};

Outcome compile(const Input& input) {
  test::ScriptHost host;
  for (const auto& [name, text] : input.files) host.set_file(name, text);
  Outcome out;
  out.status = test::compile_source_text(host, input.main, input.options);
  out.diagnostics = host.diagnostics();
  out.console = host.console();
  return out;
}

Input script(std::string main) {
  return {std::move(main), {}, {}};
}

// `count` statements open inside one another: the function's body, blocks on line 4 and the statement on
// line 5, which is where one too many is reported.
Input nested_statements(std::int64_t count) {
  return script("main()\n{\n    new x;\n    " + repeat("{", count - 2) + "\n    x++;\n    " +
                repeat("}", count - 2) + "\n}\n");
}

// One switch with `count` case values, all of them in one range on line 5.
Input case_values(std::int64_t count) {
  return script("main()\n{\n    new x;\n    switch (x) {\n        case 1 .. " + std::to_string(count) +
                ": x++;\n    }\n}\n");
}

// `count` loops inside one another, one a line from line 4 on.
Input nested_loops(std::int64_t count) {
  return script("main()\n{\n    new i;\n" + repeat("    while (i < 1)\n", count) + "        i++;\n}\n");
}

// Parentheses inside one another on line 4, two cells each: `count` cells, rounded up to a whole pair.
Input parser_stack_cells(std::int64_t count) {
  const std::int64_t pairs = (count + 1) / 2;
  return script("new x;\nmain()\n{\n    x = " + repeat("(", pairs) + "x" + repeat(")", pairs) + ";\n}\n");
}

// `count` expression levels open at once on line 3: the returned expression's assignment level, one level
// for each unary minus and one for the operand.
Input expression_levels(std::int64_t count) {
  return script("f(x)\n{\n    return " + repeat("- ", count - 2) + "x;\n}\nmain()\n    f(1);\n");
}

// `count` files below the main file, each including the next on its line 2.
Input nested_includes(std::int64_t count) {
  Input input = script("#include \"f1\"\nmain() {}\n");
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::string next = i < count ? "#include \"f" + std::to_string(i + 1) + "\"\n" : "";
    input.files.emplace_back("f" + std::to_string(i), "// f" + std::to_string(i) + "\n" + next);
  }
  return input;
}

// `count` response files, each naming the next.
Input nested_response_files(std::int64_t count) {
  Input input = script("main() {}\n");
  input.options.push_back("@r1.rsp");
  for (std::int64_t i = 1; i <= count; ++i) {
    input.files.emplace_back("r" + std::to_string(i) + ".rsp",
                             i < count ? "@r" + std::to_string(i + 1) + ".rsp" : "-t4");
  }
  return input;
}

// One response file with `count` arguments.
Input response_arguments(std::int64_t count) {
  Input input = script("main() {}\n");
  input.options.push_back("@args.rsp");
  input.files.emplace_back("args.rsp", repeat("-t4\n", count));
  return input;
}

struct LimitCase {
  const char* name;
  Limit limit;
  const char* table;  // the name in "the %s is full"
  std::int64_t value;
  std::function<Input(std::int64_t)> input;  // a compilation that fills the limit to a count
  ScriptDiagnostic past;                     // fatal error 102 one step past the limit
};

const LimitCase kLimitCases[] = {
    {"StatementNesting", Limit::StatementNesting, "statement nesting", 1000, nested_statements, {102, 5, ""}},
    {"CaseTable", Limit::CaseTable, "case table", 65536, case_values, {102, 5, ""}},
    {"LoopTable", Limit::LoopTable, "loop table", 23, nested_loops, {102, 27, ""}},
    {"ParserStack", Limit::ParserStack, "parser stack", 80, parser_stack_cells, {102, 4, ""}},
    {"ExpressionNesting",
     Limit::ExpressionNesting,
     "expression nesting",
     200,
     expression_levels,
     {102, 3, ""}},
    {"IncludeStack", Limit::IncludeStack, "include stack", 11, nested_includes, {102, 2, "f11"}},
    {"ResponseNesting", Limit::ResponseNesting, "option table", 32, nested_response_files, {102, 0, ""}},
    {"ResponseArguments", Limit::ResponseArguments, "option table", 99, response_arguments, {102, 0, ""}},
};

void PrintTo(const LimitCase& row, std::ostream* os) {
  *os << row.name;
}

class LimitTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitTable, AtTheLimitCompilesAndOneStepPastIsFatal) {
  const LimitCase& row = GetParam();
  EXPECT_STREQ(limit_row(row.limit).name, row.table);
  EXPECT_EQ(limit_row(row.limit).max, row.value);

  const Outcome fits = compile(row.input(row.value));
  EXPECT_EQ(fits.status, 0) << fits.console;
  EXPECT_TRUE(fits.diagnostics.empty()) << fits.console;

  const Outcome past = compile(row.input(row.value + 1));
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.diagnostics, std::vector<ScriptDiagnostic>{row.past}) << past.console;
  EXPECT_THAT(past.console, HasSubstr(std::string("fatal error 102: the ") + row.table + " is full\n"));
}

INSTANTIATE_TEST_SUITE_P(Rows, LimitTable, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A file that includes itself, without a guard, fills the include stack (not the parser stack) at the line of
// its "#include", in the file itself; so does the main file.
TEST(IncludeStack, AFileThatIncludesItselfFillsTheIncludeStack) {
  const struct {
    const char* name;
    Input input;
    ScriptDiagnostic where;
  } cases[] = {
      {"included file",
       {"#include \"self.inc\"\nmain() {}\n", {{"self.inc", "// self\n#include \"self.inc\"\n"}}, {}},
       {102, 2, "self.inc"}},
      {"main file", script("// prog\n#include \"prog.sma\"\nmain() {}\n"), {102, 2, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = compile(c.input);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.diagnostics, std::vector<ScriptDiagnostic>{c.where}) << out.console;
    EXPECT_THAT(out.console, HasSubstr("fatal error 102: the include stack is full\n"));
    EXPECT_THAT(out.console, ::testing::Not(HasSubstr("parser stack")));
  }
}

// The include stack no longer takes room on the parser stack: parentheses as deep as the parser stack allows
// fit in the deepest included file.
TEST(IncludeStack, ParenthesesInTheDeepestIncludedFileHaveTheWholeParserStack) {
  Input input = nested_includes(sMAX_INCLUDE_DEPTH);
  input.files.back().second +=
      "new x;\nf() x = " + repeat("(", sSTKMAX / 2) + "x" + repeat(")", sSTKMAX / 2) + ";\n";
  input.main = "#include \"f1\"\nmain() f();\n";
  const Outcome out = compile(input);
  EXPECT_EQ(out.status, 0) << out.console;
}

// Every row is checked in the same way: its value passes, one more is fatal error 102 with the row's name, at
// the place the compilation has reached.
TEST(CheckLimit, EveryRowPassesItsValueAndRefusesOneMore) {
  for (const LimitRow& row : kLimits) {
    SCOPED_TRACE(row.name);
    test::FakeOs os;
    MemoryHost host;
    Compilation c{host, os};
    c.sc_status = statGENERATE;
    c.error_file_name = "errors.txt";
    c.current_source_name = "where.sma";
    c.current_line = 7;
    EXPECT_NO_THROW(check_limit(c, row.limit, row.max));
    EXPECT_NO_THROW(check_limit(c, row.limit, 0));
    EXPECT_FALSE(host.has_file("errors.txt"));
    EXPECT_THROW(check_limit(c, row.limit, row.max + 1), CompilationAbort);
    EXPECT_EQ(host.file("errors.txt"),
              std::string("where.sma(7) : fatal error 102: the ") + row.name + " is full\n");
  }
}

}  // namespace
}  // namespace tessera
