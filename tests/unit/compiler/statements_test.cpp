// Statements: the diagnostics of each statement at the line they belong to, and the code layouts that the
// end-to-end scripts cannot see (the order of a for's parts, the case table, the halts of exit, sleep and
// assert). What the statements do at run time is in tests/e2e/statements.
#include "statements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiled_source.h"
#include "compiler.h"
#include "diagnostic_cases.h"
#include "fake_os.h"
#include "script_run.h"

namespace tessera {
namespace {

using test::compile_source;
using test::DiagnosticCase;
using test::numbers_and_lines;
using test::ScriptDiagnostic;
using Compiled = test::CompiledSource;
using ::testing::HasSubstr;
using ::testing::Not;

using StatementDiagnostics = test::DiagnosticCaseTest;

TEST_P(StatementDiagnostics, AreReportedAtTheirLines) {
  expect_reported_as_listed();
}

// Each script is valid apart from the fault it shows, so the list is exactly that fault's diagnostics.
const DiagnosticCase kDiagnosticCases[] = {
    {"EmptyStatement", "main()\n{\n    ;\n}\n", {{36, 3}}},
    {"StatementExpectedAtTheEndOfTheInput", "main()\n", {{36, 2}}},
    {"BlockOpenAtTheEnd", "main()\n{\n    new x = 1;\n    x++;\n", {{1, 5}}},
    {"IfWithoutParenthesis", "main()\n{\n    new x = 1;\n    if x)\n        x++;\n}\n", {{1, 4}}},
    // The ";" re-enables diagnostics: the missing ")" of the condition that was never opened is reported too.
    {"DoWithoutWhile",
     "main()\n{\n    new x = 1;\n    do\n        x++;\n    until (x < 3);\n}\n",
     {{1, 6}, {1, 6}}},
    {"MissingTerminatorWithRequiredSemicolons",
     "main()\n{\n    new x = 1;\n    x++\n    x++;\n}\n",
     {{1, 5}},
     false,
     {"-;+"}},
    {"OtherTokenInASwitch",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 1: x++;\n        while (x) x--;\n    }\n}\n",
     {{2, 6}, {215, 6}, {1, 6}, {54, 8}}},  // the rest of the line is read as statements
    {"CaseOutsideASwitch", "main()\n{\n    case 1\n}\n", {{14, 3}, {215, 4}}},  // "1" is read as a statement
    {"DefaultOutsideASwitch", "main()\n{\n    default\n}\n", {{14, 3}}},
    {"CaseAfterDefault",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        default: x = 2;\n        case 1: x = 3;\n    "
     "}\n}\n",
     {{15, 6}}},
    {"SecondDefault",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        default: x = 2;\n        default: x = 3;\n    "
     "}\n}\n",
     {{16, 6}}},
    {"CaseValueTwice",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 1, 2: x = 2;\n        case 2: x = 3;\n    "
     "}\n}\n",
     {{40, 6}}},
    {"CaseValueTwiceThroughARange",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 7: x = 2;\n        case 5 .. 9: x = 3;\n    "
     "}\n}\n",
     {{40, 6}}},
    {"RangeNotAscending",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 5 .. 5: x = 2;\n    }\n}\n",
     {{50, 5}}},
    {"GotoAVariable", "main()\n{\n    new lab = 1;\n    lab++;\n    goto lab;\n}\n", {{19, 5}}},
    {"GotoALabelNeverPlaced", "main()\n{\n    goto nowhere;\n}\n", {{19, 4}}},
    {"GotoNotAName", "main()\n{\n    goto 5;\n}\n", {{20, 3}}},
    {"BreakOutsideALoop", "main()\n{\n    break;\n}\n", {{24, 3}}},
    {"ContinueInASwitchOutsideALoop",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 1: continue;\n    }\n}\n",
     {{24, 5}}},
    {"ArrayAsCondition",
     "main()\n{\n    new a[3];\n    a[0] = 1;\n    if (a)\n        a[1] = 2;\n}\n",
     {{33, 5}}},
    {"StringAsCondition", "main()\n{\n    new x;\n    while (\"abc\")\n        x++;\n}\n", {{33, 4}}},
    {"ArrayReturned", "f()\n{\n    new a[3];\n    return a;\n}\nmain()\n{\n    f();\n}\n", {{33, 4}}},
    {"ConstantConditions",
     "main()\n{\n    new x;\n    if (0)\n        x++;\n    while (2 > 1)\n        x--;\n}\n",
     {{205, 4}, {206, 6}}},
    {"ReturnWithValueAfterReturnWithout",
     "f(x)\n{\n    if (x)\n        return;\n    return 1;\n}\nmain()\n{\n    f(1);\n}\n",
     {{209, 4}, {208, 5}}},
    {"ReturnWithoutValueAfterReturnWith",
     "f(x)\n{\n    if (x)\n        return 1;\n    return;\n}\nmain()\n{\n    f(1);\n}\n",
     {{209, 5}}},
    {"ReturnedTagMismatch", "bool:f()\n{\n    return 5;\n}\nmain()\n{\n    f();\n}\n", {{213, 3}}},
    {"ExpressionWithoutEffect",
     "main()\n{\n    new x = 1;\n    x;\n    x + 2, x++;\n}\n",
     {{215, 4}, {215, 5}}},
    {"LooseIndentation",
     "main()\n{\n    new x = 1;\n      x++;\n    if (x)\n        x++;\n  else\n        x--;\nlab:\n    goto "
     "lab;\n}\n",
     {{217, 4}, {217, 5}, {217, 7}}},
    {"NoIndentationCheckWithoutATabSize", "main()\n{\n    new x = 1;\n      x++;\n}\n", {}, false, {"-t0"}},
    {"NoIndentationCheckAfterADirectiveLine",
     "main()\n{\n    new x = 1;\n#if 1\n      x++;\n#endif\n        x--;\n}\n",
     {}},
    {"NoIndentationCheckAfterABadSwitchClause",
     "main()\n{\n    new x = 1;\n    switch (x) {\n        case 1: x++;\n    ;\n  x--;\n}\n",
     {{2, 6}}},
    {"LabelNamedLikeATag",
     "main()\n{\n    new Colour:c = Colour:1;\n    c++;\nColour:\n    return;\n}\n",
     {{221, 5}, {203, 7}}},
};

INSTANTIATE_TEST_SUITE_P(Table, StatementDiagnostics, ::testing::ValuesIn(kDiagnosticCases), test::case_name);

std::string nested_loops(int count) {
  std::string s = "main()\n{\n    new i;\n";
  for (int k = 0; k < count; ++k) s += "    while (i < 1)\n";
  return s + "        i++;\n}\n";
}

TEST(StatementLimits, TwentyThreeNestedLoopsCompileAndTheTwentyFourthFillsTheLoopTable) {
  EXPECT_EQ(compile_source(nested_loops(23)).status, 0);
  const Compiled too_deep = compile_source(nested_loops(24));
  EXPECT_EQ(numbers_and_lines(too_deep.diagnostics), (std::vector<std::pair<int, int>>{{102, 27}}));
}

TEST(StatementLimits, DeepNestingEndsInAFatalErrorInsteadOfExhaustingTheStack) {
  // Statements inside statements without a loop: blocks, ifs and switches.
  const std::vector<std::pair<std::string, std::string>> openers = {
      {"{\n", "}\n"}, {"if (x)\n", ""}, {"switch (x) { case 1:\n", "}\n"}};
  for (const auto& [open, close] : openers) {
    std::string deep = "main()\n{\n    new x;\n";
    std::string fits = deep;
    for (int k = 0; k < 5000; ++k) deep += open;
    deep += "x++;\n";
    for (int k = 0; k < 5000; ++k) deep += close;
    for (int k = 0; k < sMAX_STATEMENT_NESTING - 2; ++k) fits += open;
    fits += "x++;\n";
    for (int k = 0; k < sMAX_STATEMENT_NESTING - 2; ++k) fits += close;
    deep += "}\n";
    fits += "}\n";
    const Compiled failed = compile_source(deep);
    ASSERT_FALSE(failed.diagnostics.empty()) << open;
    EXPECT_EQ(failed.diagnostics.back().number, 102) << open;
    EXPECT_EQ(failed.status, 2);
    EXPECT_LT(compile_source(fits).status, 2) << open;
  }
}

TEST(StatementLimits, ACaseRangeTooLargeForTheCaseTableIsFatal) {
  const Compiled huge = compile_source(
      "main()\n{\n    new x;\n    switch (x) {\n        case cellmin .. cellmax: x++;\n    }\n}\n");
  EXPECT_EQ(numbers_and_lines(huge.diagnostics), (std::vector<std::pair<int, int>>{{102, 5}}));
  EXPECT_EQ(
      compile_source("main()\n{\n    new x;\n    switch (x) {\n        case 1 .. 60000: x++;\n    }\n}\n")
          .status,
      0);
}

// The case table: the count and the none-matched label, then one record per value in ascending order, each
// naming its clause's label.
TEST(StatementCode, TheCaseTableListsEveryValueInAscendingOrder) {
  const Compiled c = compile_source(
      "main()\n{\n    new x = 2;\n    switch (x) {\n        case 5: x = 1;\n        case 1, -4 .. -2: x = "
      "2;\n"
      "        case 3: x = 3;\n        default: x = 4;\n    }\n}\n",
      {"-a", "-d0"});
  ASSERT_EQ(c.status, 0);
  const std::size_t table = c.asm_text.find("\tcasetbl\n");
  ASSERT_NE(table, std::string::npos);
  // Labels 2 to 5 are the clauses in order; the default (5) takes unlisted values.
  EXPECT_EQ(c.asm_text.substr(table, c.asm_text.find("\nl.", table) + 1 - table),
            "\tcasetbl\n\tcase 6 5\n\tcase fffffffc 3\n\tcase fffffffd 3\n\tcase fffffffe 3\n"
            "\tcase 1 3\n\tcase 3 4\n\tcase 5 2\n");
}

TEST(StatementCode, ASwitchWithoutDefaultSendsUnlistedValuesToItsExit) {
  const Compiled c = compile_source(
      "main()\n{\n    new x = 2;\n    switch (x) {\n        case 1: x = 5;\n    }\n    x++;\n}\n",
      {"-a", "-d0"});
  ASSERT_EQ(c.status, 0);
  // Label 0 is the table, 1 the exit, 2 the clause; the exit follows the table.
  EXPECT_THAT(c.asm_text, HasSubstr("\tcasetbl\n\tcase 1 1\n\tcase 1 2\nl.1"));
}

struct ShapeCase {
  const char* name;
  const char* body;  // main's statements, one per line, after "new y = 1;" (y is at fffffffc)
  const char* level;
  const char* present;  // code the compiler writes
  const char* absent;   // code it must not write (nullptr: no such check)
};

// When optimising, a simple local gets its cell by pushing its value, unless its initialiser names it, and a
// step whose value is thrown away loads no value; -d3 keeps the plain code.
TEST(StatementCode, OptimisedLocalsArePushedAndStepsWithoutUseLoadNothing) {
  const char* const step_with_value = "\tload.s.pri fffffffc\n\tinc.s fffffffc\n";
  const ShapeCase cases[] = {
      {"a constant pushed", "new x = 5;|f(x);", "-d1", "\tpush.c 5\n", "\tstack fffffffc\n"},
      {"a variable pushed", "new x = y;|f(x);", "-d1", "\tpush.s fffffffc\n", "\tstack fffffffc\n"},
      {"-d3 allocates first", "new x = 5;|f(x);", "-d3",
       "\tstack fffffffc\n\tconst.pri 5\n\tstor.s.pri fffffff8\n", "\tpush.c 5\n\tpush.c"},
      {"an initialiser naming its variable", "new x = (x = 5, f(1), x);|f(x);", "-d1",
       "\tstack fffffffc\n\tconst.pri 5\n\tstor.s.pri fffffff8\n", nullptr},
      {"y++ alone", "y++;", "-d1", "\tinc.s fffffffc\n", step_with_value},
      {"++y and y-- in a list", "++y, y--;", "-d1", "\tinc.s fffffffc\n\t;^;\n\tdec.s fffffffc\n",
       "\tload.s.pri fffffffc\n\tinc.s"},
      {"a for loop's third part", "for (new i = 0; i < 3; i++)|    f(i);", "-d1", "\tinc.s fffffff8\n",
       "\tload.s.pri fffffff8\n\tinc.s"},
      {"y++ kept at -d3", "y++;", "-d3", step_with_value, nullptr},
      {"y++ returned", "if (f(0))|    return y++;", "-d1", step_with_value, nullptr},
      {"y++ stored", "new x = y++;|f(x);", "-d1", step_with_value, nullptr},
      {"y++ in an operation", "f(y++ + 1);", "-d1", step_with_value, nullptr},
  };
  for (const ShapeCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string body = k.body;
    for (std::size_t bar; (bar = body.find('|')) != std::string::npos;) body.replace(bar, 1, "\n    ");
    const Compiled c = compile_source(
        "native f(v);\nmain()\n{\n    new y = 1;\n    " + body + "\n    return f(y);\n}\n", {"-a", k.level});
    ASSERT_EQ(c.status, 0) << c.console;
    EXPECT_THAT(c.asm_text, HasSubstr(k.present));
    if (k.absent != nullptr) {
      EXPECT_THAT(c.asm_text, Not(HasSubstr(k.absent)));
    }
  }
}

// The third part of a for is compiled after the condition but placed before it, behind the loop label.
TEST(StatementCode, TheThirdPartOfAForComesBeforeItsCondition) {
  const Compiled c = compile_source(
      "native f(v);\nmain()\n{\n    for (new i = f(1); f(2); f(3))\n        f(4);\n}\n", {"-a", "-d3"});
  ASSERT_EQ(c.status, 0);
  const std::string& t = c.asm_text;
  std::vector<std::size_t> at;
  for (const char* v : {"const.pri 1", "const.pri 3", "const.pri 2", "const.pri 4"}) at.push_back(t.find(v));
  for (std::size_t p : at) ASSERT_NE(p, std::string::npos) << t;
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]) << "the increment is placed before the condition";
  EXPECT_LT(at[2], at[3]);
  // The jump over the increment goes to the label in front of the condition.
  const std::size_t skip = t.find("\tjump ", at[0]);
  ASSERT_LT(skip, at[1]);
  const std::string target = t.substr(skip + 6, t.find('\n', skip) - skip - 6);
  const std::size_t label = t.find("\nl." + target, skip);
  EXPECT_GT(label, at[1]);
  EXPECT_LT(label, at[2]);
}

TEST(StatementCode, ExitAndSleepHaltWithTheirCodesAndTheValuesTagInAlt) {
  const Compiled c = compile_source(
      "main()\n{\n    new Tag:t = Tag:3;\n    if (_:t == 1)\n        sleep t;\n    exit 7;\n}\n",
      {"-a", "-d0"});
  ASSERT_EQ(c.status, 0);
  const std::size_t sleep = c.asm_text.find("\thalt c\n");
  const std::size_t exit = c.asm_text.find("\thalt 1\n");
  ASSERT_NE(sleep, std::string::npos);
  ASSERT_NE(exit, std::string::npos);
  // The tag of "sleep t" is a number of its own, loaded into ALT just before the halt; "exit 7" has tag 0.
  const std::string before_sleep = c.asm_text.substr(0, sleep);
  EXPECT_THAT(before_sleep.substr(before_sleep.rfind('\n', before_sleep.size() - 2)),
              HasSubstr("const.alt "));
  const std::string before_exit = c.asm_text.substr(sleep, exit - sleep);
  EXPECT_THAT(before_exit, HasSubstr("\tconst.pri 7\n"));
  EXPECT_THAT(before_exit, testing::EndsWith("\n\tzero.alt\n"));
}

TEST(StatementCode, AssertChecksOnlyWithRunTimeChecks) {
  const char* source = "main()\n{\n    new x = 1;\n    assert x == 1;\n}\n";
  const Compiled checked = compile_source(source, {"-a", "-d1"});
  const Compiled unchecked = compile_source(source, {"-a", "-d0"});
  ASSERT_EQ(checked.status, 0);
  ASSERT_EQ(unchecked.status, 0) << "the names in the dropped expression count as used";
  EXPECT_THAT(checked.asm_text, HasSubstr("\thalt 2\n"));
  EXPECT_THAT(unchecked.asm_text, Not(HasSubstr("halt 2")));
  EXPECT_THAT(unchecked.asm_text, Not(HasSubstr("eq")));
}

// A constant assertion is decided at compile time: a true one always jumps past the halt, a false one never.
TEST(StatementCode, AConstantAssertionJumpsPastTheHaltOnlyWhenTrue) {
  const Compiled holds = compile_source("main()\n{\n    assert 1;\n}\n", {"-a", "-d1"});
  const Compiled fails = compile_source("main()\n{\n    assert 0;\n}\n", {"-a", "-d1"});
  EXPECT_EQ(numbers_and_lines(holds.diagnostics), (std::vector<std::pair<int, int>>{{206, 3}}));
  EXPECT_EQ(numbers_and_lines(fails.diagnostics), (std::vector<std::pair<int, int>>{{205, 3}}));
  const std::size_t halt = holds.asm_text.find("\thalt 2\n");
  ASSERT_NE(halt, std::string::npos);
  EXPECT_LT(holds.asm_text.find("\tjump 0\n"), halt);
  EXPECT_THAT(fails.asm_text, HasSubstr("\thalt 2\n"));
  EXPECT_THAT(fails.asm_text, Not(HasSubstr("\tjump ")));
}

// "exit" ends the program: the destructors of every local run first. "sleep" lets it continue later, so the
// locals stay as they are.
TEST(StatementCode, ExitCallsTheDestructorsOfEveryLocalAndSleepCallsNone) {
  const char* head =
      "operator~(Res:r[], n)\n{\n    r[0] = Res:n;\n}\nmain()\n{\n    new Res:a = Res:1;\n    {\n"
      "        new Res:b = Res:2;\n";
  const Compiled exit = compile_source(std::string(head) + "        exit;\n    }\n}\n", {"-a", "-d0"});
  const Compiled sleep = compile_source(std::string(head) + "        sleep;\n    }\n}\n", {"-a", "-d0"});
  ASSERT_EQ(exit.status, 0);
  ASSERT_EQ(sleep.status, 0);
  const auto calls_before = [](const std::string& text, const std::string& halt) {
    const std::string before = text.substr(0, text.find(halt));
    int calls = 0;
    for (std::size_t p = before.find("\tcall "); p != std::string::npos; p = before.find("\tcall ", p + 1))
      ++calls;
    return calls;
  };
  EXPECT_EQ(calls_before(exit.asm_text, "\thalt 1\n"), 2);
  EXPECT_EQ(calls_before(sleep.asm_text, "\thalt c\n"), 0);
}

TEST(StatementCode, AFalseConstantConditionJumpsOverCodeThatIsStillCompiled) {
  const Compiled c =
      compile_source("native f(v);\nmain()\n{\n    if (0)\n        f(77);\n}\n", {"-a", "-d0"});
  ASSERT_EQ(c.status, 1);
  const std::size_t jump = c.asm_text.find("\tjump 0\n");
  const std::size_t call = c.asm_text.find(" 4d\n");  // the argument, loaded or pushed
  ASSERT_NE(jump, std::string::npos);
  ASSERT_NE(call, std::string::npos);
  EXPECT_LT(jump, call);
  EXPECT_THAT(c.asm_text.substr(call), HasSubstr("\nl.0"));
}

// A label may be reached from a place with more locals on the stack: placing it resets the stack pointer to
// the label's own level.
TEST(StatementCode, ALabelResetsTheStackToItsLevel) {
  const Compiled c = compile_source(
      "main()\n{\n    new a = 1;\n    {\n        new b[4];\n        b[0] = a;\n        if (b[0])\n           "
      " goto out;\n"
      "    }\nout:\n    a++;\n}\n",
      {"-a", "-d0"});
  ASSERT_EQ(c.status, 0);
  EXPECT_THAT(c.asm_text, HasSubstr("\tlctrl 5\n\tadd.c fffffffc\n\tsctrl 4\n"));
}

}  // namespace
}  // namespace tessera
