// Expressions: the diagnostics of the operator levels, primaries, indexing and calls at the lines they belong
// to, the code layouts that end-to-end scripts cannot see (what constant folding leaves, where a constant
// operand goes, the order of pushed arguments, the operand of "bounds"), the nesting limits, and packed
// characters of 16 bits, which only a command-line option selects. What expressions compute at run time is in
// tests/e2e/expressions.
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

// The assembler text of main's body at -d3 (no optimiser, no run-time checks beyond "bounds"), from its
// "proc" to its "retn", without the debug lines.
std::string main_code(const std::string& source, const std::vector<std::string>& options = {"-d3"}) {
  // Appends -a to the given options, so the compiler produces the assembler text searched below.
  std::vector<std::string> all = options;
  all.push_back("-a");
  const Compiled compiled = compile_source(source, all);
  // Statuses 0 and 1 pass this check, so the code is still returned for scripts that stop short of
  // status 2.
  EXPECT_LT(compiled.status, 2) << source;
  const std::string& text = compiled.asm_text;
  // Looks for main's proc line first and otherwise takes the first proc in the text.
  std::size_t start = text.find("\tproc\t; main");
  if (start == std::string::npos) start = text.find("\tproc");
  // The body ends at the first retn after the start, and the retn itself is not copied.
  const std::size_t end = text.find("\tretn", start);
  std::string code;
  std::size_t pos = start;
  // Walks the body line by line; each line is cut at its newline and pos moves past it.
  while (pos < end) {
    const std::size_t eol = text.find('\n', pos);
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // Drops the debug records (line, symbol, srange), the proc line itself and lines starting with
    // \t;^;, keeping instructions and labels such as l.0.
    if (line.starts_with("line ") || line.starts_with("symbol ") || line.starts_with("\tproc") ||
        line.starts_with("\t;^;") || line.starts_with("srange ")) {
      continue;
    }
    code += line + "\n";
  }
  return code;
}

using ExpressionDiagnostics = test::DiagnosticCaseTest;

TEST_P(ExpressionDiagnostics, AreReportedAtTheirLines) {
  expect_reported_as_listed();
}

// Each script is valid apart from the fault it shows, so the list is exactly that fault's diagnostics.
const DiagnosticCase kOperatorCases[] = {
    {"OperatorDeclaredWithoutBody",
     "forward Money:operator+(Money:a, Money:b);\n"
     "main()\n{\n    new Money:a, Money:b;\n    a = a + b;\n}\n",
     {{4, 5}}},
    {"OperatorUsedBeforeItsDefinition",
     "main()\n{\n    new Money:a, Money:b;\n    a = a + b;\n}\n"
     "Money:operator+(Money:a, Money:b)\n    return Money:(_:a + _:b);\n",
     {{71, 4}}},
    {"ArrayAssignedToAVariable", "main()\n{\n    new a[3], x;\n    x = a;\n}\n", {{6, 4}}},
    {"SizeofOfAnUnknownName", "main()\n{\n    new x = sizeof nothing;\n    x++;\n}\n", {{17, 3}}},
    {"SizeofOfAGlobalDeclaredLater",
     "main()\n{\n    new x = sizeof later;\n    x++;\n}\nnew later[4];\n",
     {{17, 3}, {203, 7}}},
    {"SizeofOfANumber", "main()\n{\n    new x = sizeof 5;\n    x++;\n}\n", {{20, 3}}},
    {"DefinedOfANumber", "main()\n{\n    new x = defined(5);\n    x++;\n}\n", {{20, 3}}},
    {"AssignmentToAConstant", "const K = 3;\nmain()\n{\n    K = 4;\n}\n", {{22, 4}}},
    {"AssignmentToAnExpression", "main()\n{\n    new a, b;\n    a + b = 4;\n}\n", {{22, 4}}},
    {"AssignmentToAConstVariable", "f(const c)\n    c = c + 1;\nmain()\n{\n    f(1);\n}\n", {{22, 2}}},
    {"AssignmentToAConstArrayCell",
     "f(const a[])\n    a[0] = 1;\nmain()\n{\n    new x[2];\n    f(x);\n}\n",
     {{22, 2}}},
    {"IncrementOfAConstant", "main()\n{\n    new x = 1;\n    x = ++5;\n}\n", {{22, 4}}},
    {"PostIncrementOfAnExpression", "main()\n{\n    new x = 1;\n    (x + 1)++;\n}\n", {{22, 4}}},
    {"DecrementOfAConstVariable", "f(const c)\n    return c + c--;\nmain()\n{\n    f(1);\n}\n", {{22, 2}}},
    {"ArrayWithACompoundOperator", "main()\n{\n    new a[3], b[3];\n    a += b;\n}\n", {{23, 4}}},
    {"ArrayAsOperand", "main()\n{\n    new a[3], x;\n    x = a + 1;\n}\n", {{33, 4}}},
    {"ArrayAsRightOperand", "main()\n{\n    new a[3], x;\n    x = 1 * a;\n}\n", {{33, 4}}},
    {"ArrayInOneBranchOfAConditional", "main()\n{\n    new a[3], x = 1;\n    x = x ? a : 2;\n}\n", {{33, 4}}},
    {"VariableAssignedToAnArray", "main()\n{\n    new a[3], x = 1;\n    a = x;\n}\n", {{33, 4}}},
    {"SizeofOfAConstant", "const K = 3;\nmain()\n{\n    new x = sizeof K;\n    x++;\n}\n", {{39, 4}}},
    {"AssignmentToAnArrayOfUnknownSize",
     "f(a[])\n{\n    new b[3];\n    a = b;\n}\nmain()\n{\n    new x[3];\n    f(x);\n}\n",
     {{46, 4}}},
    {"ArrayAssignedFromALongerArray", "main()\n{\n    new a[3], b[4];\n    a = b;\n}\n", {{47, 4}}},
    {"ArrayAssignedFromAShorterArray", "main()\n{\n    new a[4], b[3];\n    a = b;\n}\n", {{47, 4}}},
    {"ArrayAssignedFromALongerString", "main()\n{\n    new a[3];\n    a = \"abc\";\n}\n", {{47, 4}}},
    {"ArrayAssignedFromAShorterList", "main()\n{\n    new a[3];\n    a = {1, 2};\n}\n", {{47, 4}}},
    {"RowsOfAnotherLength", "main()\n{\n    new a[2][3], b[2][4];\n    a = b;\n}\n", {{47, 4}}},
    {"ArraysOfOtherDimensions", "main()\n{\n    new a[2][3], b[6];\n    a = b;\n}\n", {{48, 4}}},
    {"SizeofOfAFunction", "f() return 1;\nmain()\n{\n    new x = sizeof f;\n    x += f();\n}\n", {{72, 4}}},
    {"ConstantConditionOfAConditional",
     "main()\n{\n    new x = 1 ? 2 : 3;\n    x = 0 ? x : 1;\n}\n",
     {{206, 3}, {205, 4}}},
    {"ResultOfAFunctionWithoutValue", "f() {}\nmain()\n{\n    new x = f();\n    x++;\n}\n", {{209, 4}}},
    {"ResultOfALaterFunctionWithoutValue", "main()\n{\n    new x = f();\n    x++;\n}\nf() {}\n", {{209, 6}}},
    {"AssignmentInACondition", "main()\n{\n    new x = 1;\n    if (x = 2)\n        x++;\n}\n", {{211, 4}}},
    {"NoWarningForAnAssignmentInParentheses",
     "main()\n{\n    new x = 1;\n    if ((x = 2))\n        x++;\n}\n",
     {}},
    // The first comparison's result is tagged "bool", which the second compares with an untagged value.
    {"ComparisonAfterABitwiseOperator",
     "main()\n{\n    new a, b, c, d;\n    a = a == b & c == d;\n}\n",
     {{212, 4}, {213, 4}}},
    {"RelationAfterABitwiseOperator",
     "main()\n{\n    new a, b, c, d;\n    a = a < b | c < d;\n}\n",
     {{212, 4}}},
    {"NoWarningForABitwiseOperandOfOneComparison",
     "main()\n{\n    new a, b, c;\n    a = a & b == c;\n}\n",
     {}},
    {"TagsOfBinaryOperands", "main()\n{\n    new apple:a, pear:p;\n    a = a + p;\n}\n", {{213, 4}}},
    {"TagsOfConstantOperands", "main()\n{\n    new x = apple:1 + pear:2;\n    x++;\n}\n", {{213, 3}}},
    {"TagsOfAnAssignment",
     "main()\n{\n    new Apple:a, x = 1;\n    a += Apple:x;\n    a = x;\n}\n",
     {{213, 5}}},
    {"WeakTagAssignedToUntagged", "main()\n{\n    new apple:a, x;\n    x += _:a;\n    x = a;\n}\n", {}},
    {"StrongTagAssignedToUntagged",
     "main()\n{\n    new Apple:a, x;\n    x += _:a;\n    x = a;\n}\n",
     {{213, 5}}},
    {"TagsOfTheBranchesOfAConditional",
     "main()\n{\n    new x = 1;\n    x = x ? apple:1 : pear:2;\n}\n",
     {{213, 4}}},
    {"TagOverrideMatches", "main()\n{\n    new Apple:a;\n    a += Apple:3;\n}\n", {}},
    {"SizeofOfAnArrayOfUnknownSize",
     "f(a[])\n    return sizeof a + a[0];\nmain()\n{\n    new x[3];\n    f(x);\n}\n",
     {{224, 2}}},
};

// Each case runs as its own test, named by test::case_name from the case's name.
INSTANTIATE_TEST_SUITE_P(Operators, ExpressionDiagnostics, ::testing::ValuesIn(kOperatorCases),
                         test::case_name);

// A constant index is checked against the declared length: a[3] of a 3-cell array is diagnostic
// 32. a[2] and b{7} are accepted, because b's 2 cells hold 8 packed 8-bit characters, indices 0 to
// 7.
const DiagnosticCase kPrimaryCases[] = {
    {"CallOfAFunctionWithoutBody", "forward f();\nmain()\n{\n    f();\n}\n", {{4, 4}}},
    {"LiteralArrayElementNotConstant", "main()\n{\n    new x = 1, a[3];\n    a = {1, x, 3};\n}\n", {{8, 4}}},
    {"CallOfAVariable", "main()\n{\n    new x = 1;\n    x(x + 1, 2);\n}\n", {{12, 4}}},
    {"UnknownName", "main()\n{\n    new x = y + 1;\n    x++;\n}\n", {{17, 3}}},
    {"UnknownNamedArgument", "f(a) return a;\nmain()\n{\n    f(.b = 1);\n}\n", {{17, 4}}},
    {"FunctionNeverDeclared", "main()\n{\n    g(1);\n}\n", {{17, 3}}},
    {"FunctionNamedBeforeItsDefinition",
     "main()\n{\n    new x = f;\n    x++;\n}\nf() return 1;\n",
     {{29, 3}}},
    {"IndexOfAVariable", "main()\n{\n    new x = 1;\n    x[x + 1] = 2;\n}\n", {{28, 4}}},
    {"IndexOfAFunction", "f() return 1;\nmain()\n{\n    new x = f[0] + f();\n    x++;\n}\n", {{28, 4}}},
    {"LabelAsAValue", "main()\n{\nlab:\n    new x = lab;\n    x++;\n    goto lab;\n}\n", {{29, 4}}},
    {"FunctionNamedWithoutACall", "f() return 1;\nmain()\n{\n    new x = f;\n    x++;\n}\n", {{29, 4}}},
    {"IndexAfterANumber", "main()\n{\n    new x = 5[1];\n    x++;\n}\n", {{29, 3}}},
    {"MissingOperand", "main()\n{\n    new x = 1 + ;\n    x++;\n}\n", {{29, 3}}},
    {"ConstantIndexAtTheLength", "main()\n{\n    new a[3];\n    a[3] = 1;\n}\n", {{32, 4}}},
    {"NegativeConstantIndex", "main()\n{\n    new a[3];\n    a[-1] = 1;\n}\n", {{32, 4}}},
    {"ConstantCharacterIndexAtTheLength", "main()\n{\n    new a[2];\n    a{8} = 1;\n}\n", {{32, 4}}},
    {"ConstantIndexOfTheLastCell", "main()\n{\n    new a[3], b[2];\n    a[2] = 1;\n    b{7} = 1;\n}\n", {}},
    {"ArrayAsIndex", "main()\n{\n    new a[3], b[3];\n    a[b] = 1;\n}\n", {{33, 4}}},
    {"DefaultLeftOutWithoutOne", "f(a, b = 1) return a + b;\nmain()\n{\n    f(_, 2);\n}\n", {{34, 4}}},
    {"ArrayPassedByValue", "f(a) return a;\nmain()\n{\n    new x[2];\n    f(x);\n}\n", {{35, 5}}},
    {"ConstantPassedByReference", "f(&a) return a;\nmain()\n{\n    f(5);\n}\n", {{35, 4}}},
    {"PackedCharacterPassedByReference",
     "f(&a) return a;\nmain()\n{\n    new s[2 char];\n    f(s{1});\n}\n",
     {{35, 5}}},
    {"ConstVariablePassedByReference",
     "f(&a) return a;\nmain()\n{\n    new const c = 1;\n    f(c);\n}\n",
     {{35, 5}}},
    {"ValuePassedAsAnArray", "f(a[]) return a[0];\nmain()\n{\n    f(3);\n}\n", {{35, 4}}},
    {"ConstArrayPassedAsAWritableArray",
     "f(a[]) return a[0];\ng(const b[]) return f(b);\nmain()\n{\n    new x[2];\n    g(x);\n}\n",
     {{35, 2}}},
    {"PositionalAfterANamedArgument", "f(a, b) return a + b;\nmain()\n{\n    f(.a = 1, 2);\n}\n", {{44, 4}}},
    {"ArrayOfAnotherSize", "f(a[4]) return a[0];\nmain()\n{\n    new x[3];\n    f(x);\n}\n", {{47, 5}}},
    {"StringLongerThanTheArgument",
     "f(const a[3]) return a[0];\nmain()\n{\n    f(\"abcd\");\n}\n",
     {{47, 4}}},
    {"StringThatFitsTheArgument", "f(const a[5]) return a[0];\nmain()\n{\n    f(\"abcd\");\n}\n", {}},
    {"ListShorterThanTheArgument", "f(const a[3]) return a[0];\nmain()\n{\n    f({1, 2});\n}\n", {{47, 4}}},
    {"CellPassedToASizedArray",
     "f(a[3]) return a[0];\nmain()\n{\n    new x[6];\n    f(x[1]);\n}\n",
     {{47, 5}}},
    {"CellPassedToAnArray", "f(a[]) return a[0];\nmain()\n{\n    new x[6];\n    f(x[1]);\n}\n", {}},
    {"ArrayOfOtherDimensions",
     "f(a[][]) return a[0][0];\nmain()\n{\n    new x[6];\n    f(x);\n}\n",
     {{48, 5}}},
    {"CharacterIndexOfATwoDimensionalArray", "main()\n{\n    new a[2][2];\n    a{1} = 0;\n}\n", {{51, 4}}},
    {"ArgumentGivenTwice", "f(a, b) return a + b;\nmain()\n{\n    f(1, .a = 2);\n}\n", {{58, 4}}},
    {"TooManyArguments", "f(a) return a;\nmain()\n{\n    f(1, 2);\n}\n", {{202, 4}}},
    {"ArgumentWithoutDefaultMissing", "f(a, b) return a + b;\nmain()\n{\n    f(1);\n}\n", {{202, 4}}},
    {"TagOfAnIndex", "main()\n{\n    new a[3], Apple:i;\n    a[i] = 1;\n}\n", {{213, 4}}},
    {"WeakTagOfAnIndex", "main()\n{\n    new a[3], apple:i;\n    a[i] = 1;\n}\n", {}},
    {"TagOfAnArgument", "f(Apple:a) return _:a;\nmain()\n{\n    f(3);\n}\n", {{213, 4}}},
    {"ArgumentWithOneOfItsTags", "f({apple, pear}:a) return _:a;\nmain()\n{\n    f(pear:3);\n}\n", {}},
    {"TagsOfALiteralArray", "main()\n{\n    new a[2];\n    a = {apple:1, pear:2};\n}\n", {{213, 4}}},
    {"SizeofDefaultOfAnArrayOfUnknownSize",
     "f(a[], n = sizeof a) return a[0] + n;\ng(b[]) return f(b);\nmain()\n{\n    new x[2];\n    g(x);\n}\n",
     {{224, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Primaries, ExpressionDiagnostics, ::testing::ValuesIn(kPrimaryCases),
                         test::case_name);

// The same sizeof of an array of unknown size that gives 224 in an expression gives no diagnostic
// inside #if, and the script compiles with status 0.
TEST(ExpressionDiagnosticChecks, SizeofOfAnArrayOfUnknownSizeInADirectiveIsNoSurprise) {
  const Compiled compiled = compile_source(
      "f(a[])\n{\n#if sizeof a == 0\n    return a[0];\n#else\n    return 1;\n#endif\n}\n"
      "main()\n{\n    new x[3];\n    f(x);\n}\n");
  EXPECT_EQ(compiled.status, 0);
  EXPECT_TRUE(compiled.diagnostics.empty()) << compiled.console;
}

// A call has at most 64 argument positions: the 65th is error 45, the rest of the list is still read, and
// the next statement compiles as usual.
TEST(ExpressionDiagnosticChecks, ArgumentsBeyondTheSixtyFourthArePassedOver) {
  // The call has 0 followed by 69 further arguments alternating -x and x, 70 positional ones plus
  // a named one, so it passes the 64 positions.
  std::string call = "    v(0";
  for (int i = 1; i < 70; ++i) call += i % 2 == 0 ? ", x" : ", -x";
  call += ", .n = 1);\n";
  const std::string source = "native v(...);\nnew x;\nmain()\n{\n" + call + "    x = y;\n    v(x);\n}\n";
  const Compiled compiled = compile_source(source);
  EXPECT_EQ(numbers_and_lines(compiled.diagnostics), (std::vector<std::pair<int, int>>{{45, 5}, {17, 6}}));
  // Exactly 64 arguments, 0 to 63, compile with status 0.
  std::string sixty_four = "native v(...);\nmain()\n{\n    v(0";
  for (int i = 1; i < 64; ++i) sixty_four += ", " + std::to_string(i);
  sixty_four += ");\n}\n";
  EXPECT_EQ(compile_source(sixty_four).status, 0);
}

// Nesting that the parser stack does not bound ends in a fatal error before the recursion could exhaust the
// machine's stack. (The expressions are longer than a source line, so the line of the error varies.)
TEST(ExpressionDiagnosticChecks, DeepNestingEndsInAFatalError) {
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // At 5000 levels, each construct must end with status 2 and a single diagnostic 102, and the
  // console must name the full table. Parentheses fill the parser stack, and every other construct
  // fills the expression nesting table.
  const int n = 5000;
  const struct {
    const char* name;
    std::string expression;
    const char* table;
  } cases[] = {
      {"parentheses", repeat("(", n) + "x" + repeat(")", n), "parser stack"},
      {"negations", repeat("- ", n) + "x", "expression nesting"},
      {"logical nots", repeat("!", n) + "x", "expression nesting"},
      {"increments", repeat("++", n) + "x", "expression nesting"},
      {"tag overrides", repeat("T:", n) + "x", "expression nesting"},
      {"assignments", repeat("x = ", n) + "x", "expression nesting"},
      {"conditionals", repeat("x ? 1 : ", n) + "x", "expression nesting"},
      {"calls", repeat("f(", n) + "x" + repeat(")", n), "expression nesting"},
      {"indices", repeat("a[", n) + "0" + repeat("]", n), "expression nesting"},
      {"literal arrays", repeat("{", n) + "1" + repeat("}", n), "expression nesting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled compiled =
        compile_source("f(v) return v;\nnew x, a[2];\nmain()\n    x = " + c.expression + ";\n");
    EXPECT_EQ(compiled.status, 2);
    ASSERT_EQ(compiled.diagnostics.size(), 1u);
    EXPECT_EQ(compiled.diagnostics[0].number, 102);
    EXPECT_THAT(compiled.console, HasSubstr(std::string("the ") + c.table + " is full"));
  }
  // Nesting of an ordinary depth compiles.
  const Compiled ordinary =
      compile_source("new x;\nmain()\n    x = " + repeat("-(", 30) + "x" + repeat(")", 30) + ";\n");
  EXPECT_EQ(ordinary.status, 0);
}

// Characters of 8 and 16 bits: "{...}" reads and writes one character of a packed array, the first in the
// high bits of its cell, and the bounds checks count the characters a cell holds.
TEST(PackedCharacters, RunWithEightAndSixteenBitCharacters) {
  // The array of 10 packed characters takes 3 cells with 8-bit characters and 5 with 16-bit ones,
  // the sizeof printed last in each output. The final index i = sizeof s * (cellbits / charbits)
  // gives 3*4 = 12 or 5*2 = 10, one past the last character. The earlier s{9}++ stays inside both
  // arrays.
  const std::string source =
      "native printf(const format[], ...);\n"
      "main()\n"
      "{\n"
      "    new s[10 char] = !\"packed\";\n"
      "    new i;\n"
      "    for (i = 0; s{i} != 0; i++)\n"
      "        printf(\"%c\", s{i});\n"
      "    s{0} = 'P';\n"
      "    i = 5;\n"
      "    s{i} = 0x1234;\n"
      "    i = 9;\n"
      "    s{i}++;\n"
      "    printf(\" %d %x %x %x %d^n\", i, s[0], s[1], s[2], sizeof s);\n"
      "    i = sizeof s * (cellbits / charbits);\n"
      "    s{i} = 0;\n"
      "}\n";
  const struct {
    const char* option;
    const char* output;
  } cases[] = {
      {"-c8", "packed 9 5061636b 65340000 10000 3\n"},
      {"-c16", "packed 9 500061 63006b 651234 5\n"},
  };
  for (const auto& c : cases) {
    // Each character size is compiled at three debug levels and must print the same output at
    // each.
    for (const char* level : {"-d0", "-d1", "-d3"}) {
      SCOPED_TRACE(std::string(c.option) + " " + level);
      const test::CompiledScript compiled =
          test::compile_script("packed.sma", {c.option, level}, {}, {}, source);
      ASSERT_EQ(compiled.status, 0) << compiled.console;
      ASSERT_TRUE(compiled.amx.has_value());
      const test::ProgramRun run = test::run_program(*compiled.amx);
      ASSERT_TRUE(run.loaded) << run.load_error;
      EXPECT_EQ(run.output, c.output);
      // The last store is one character beyond the array's: stopped from -d1 on.
      if (std::string(level) != "-d0") {
        EXPECT_EQ(run.result.error, amx::RunErrorKind::bounds);
      }
    }
  }
}

// The code of main's body, where the exact instructions matter.
struct CodeCase {
  // The name labels the instantiated test, and code is the exact text main_code must return.
  // options replaces the default -d3 when given, and main_code still adds -a.
  const char* name;
  const char* source;
  const char* code;
  std::vector<std::string> options = {"-d3"};
};

// Lets gtest print a case by its name when a check fails.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.name;
}

class ExpressionCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExpressionCode, IsWrittenAsLaidOut) {
  // The source is printed on failure, since the case name alone does not show it.
  const CodeCase& c = GetParam();
  EXPECT_EQ(main_code(c.source, c.options), c.code) << c.source;
}

// Globals are laid out from address 0: with new a[5], x the array takes bytes 0 to 19 and x is at
// 0x14, and with new a[2], x it is at 8. The folded 2 + 3 * 4 = 14 is const.pri e. A constant
// index 3 becomes byte offset 12, const.alt c, with no bounds. bounds takes the highest index: 4
// for a[5], and 7 or 3 for the 8 or 4 characters of a 2-cell array at 8 or 16 bits.
const CodeCase kCodeCases[] = {
    {"FoldedOperandsLeaveOneConstant", "new x;\nmain()\n    x = 2 + 3 * 4;\n",
     "\tconst.pri e\n\tstor.pri 0\n\tzero.pri\n"},
    {"ConstantRightOperandOfACommutativeOperatorGoesToAlt", "new x;\nmain()\n    x = x + 1;\n",
     "\tload.pri 0\n\tconst.alt 1\n\tadd\n\tstor.pri 0\n\tzero.pri\n"},
    {"ConstantRightOperandOfASubtraction", "new x;\nmain()\n    x = x - 1;\n",
     "\tload.pri 0\n\tpush.pri\n\tconst.pri 1\n\tpop.alt\n\tsub.alt\n\tstor.pri 0\n\tzero.pri\n"},
    {"ConstantLeftOperand", "new x;\nmain()\n    x = 1 - x;\n",
     "\tload.pri 0\n\tconst.alt 1\n\tsub.alt\n\tstor.pri 0\n\tzero.pri\n"},
    {"ComparisonExchangesTheRegisters", "new x;\nmain()\n    x = x < 1;\n",
     "\tload.pri 0\n\tpush.pri\n\tconst.pri 1\n\tpop.alt\n\txchg\n\tsless\n\tstor.pri 0\n\tzero.pri\n"},
    {"ConstantDivisionByZeroIsLeftToRunTime", "new x;\nmain()\n    x = 10 / 0;\n",
     "\tzero.pri\n\tconst.alt a\n\tsdiv.alt\n\tstor.pri 0\n\tzero.pri\n"},
    {"SmallestCellDividedByMinusOneIsLeftToRunTime", "new x;\nmain()\n    x = cellmin % -1;\n",
     "\tconst.pri ffffffff\n\tconst.alt 80000000\n\tsdiv.alt\n\tmove.pri\n\tstor.pri 0\n\tzero.pri\n"},
    {"ConstantLogicalChainIsFolded", "new x;\nmain()\n    x = 1 || 0 && 2;\n",
     "\tconst.pri 1\n\tstor.pri 0\n\tzero.pri\n"},
    {"LogicalChainWithAVariable", "new x;\nmain()\n    x = 1 || x;\n",
     "\tconst.pri 1\n\tjnz 0\n\tload.pri 0\n\tjnz 0\n\tzero.pri\n\tjump 1\nl.0\n\tconst.pri 1\nl.1\n"
     "\tstor.pri 0\n\tzero.pri\n"},
    // The folded comparison 2 < 3 is loaded as a comparison leaves it: its result in PRI, its right operand
    // in ALT.
    {"ChainWithAFoldedLaterComparison", "new x;\nmain()\n    x = x < 2 < 3;\n",
     "\tload.pri 0\n\tpush.pri\n\tconst.pri 2\n\tpop.alt\n\txchg\n\tsless\n\tpush.pri\n\tmove.pri\n"
     "\tconst.pri 1\n\tconst.alt 3\n\tswap.alt\n\tand\n\tpop.alt\n\tstor.pri 0\n\tzero.pri\n"},
    {"ArgumentsArePushedFromTheLast", "f(a, b) return a + b;\nmain()\n    f(1, 2);\n",
     "\tconst.pri 2\n\tpush.pri\n\tconst.pri 1\n\tpush.pri\n\tpush.c 8\n\tcall f\n\tzero.pri\n"},
    {"DefaultOfAnArgumentBeforeANamedOne", "f(a = 5, b) return a + b;\nmain()\n    f(.b = 1);\n",
     "\tconst.pri 1\n\tpush.pri\n\tconst.pri 5\n\tpush.pri\n\tpush.c 8\n\tcall f\n\tzero.pri\n"},
    {"NativeCallRemovesItsArguments", "native n(a, b);\nmain()\n    n(1, 2);\n",
     "\tconst.pri 2\n\tpush.pri\n\tconst.pri 1\n\tpush.pri\n\tpush.c 8\n\tsysreq.c 0\t; n\n\tstack "
     "c\n\tzero.pri\n"},
    {"ValuesForVariableArgumentsAreCopiedToTheHeap", "native v(...);\nnew x;\nmain()\n    v(x, 7, x + 1);\n",
     "\tload.pri 0\n\tconst.alt 1\n\tadd\n\theap 4\n\tstor.i\n\tmove.pri\n\tpush.pri\n"
     "\tconst.pri 7\n\theap 4\n\tstor.i\n\tmove.pri\n\tpush.pri\n\tconst.pri 0\n\tpush.pri\n"
     "\tpush.c c\n\tsysreq.c 0\t; v\n\tstack 10\n\theap fffffff8\n\tzero.pri\n"},
    // "bounds" stops a program when the index is above its operand: the operand is the highest index.
    {"BoundsOfACellIndex", "new a[5], x;\nmain()\n    x = a[x];\n",
     "\tconst.pri 0\n\tpush.pri\n\tload.pri 14\n\tbounds 4\n\tshl.c.pri 2\n\tpop.alt\n\tadd\n\tload.i\n"
     "\tstor.pri 14\n\tzero.pri\n"},
    {"BoundsOfACharacterIndex", "new a[2], x;\nmain()\n    x = a{x};\n",
     "\tconst.pri 0\n\tpush.pri\n\tload.pri 8\n\tbounds 7\n\tpop.alt\n\tadd\n\talign.pri 1\n\tlodb.i 1\n"
     "\tstor.pri 8\n\tzero.pri\n"},
    {"BoundsOfASixteenBitCharacterIndex",
     "new a[2], x;\nmain()\n    x = a{x};\n",
     "\tconst.pri 0\n\tpush.pri\n\tload.pri 8\n\tbounds 3\n\tshl.c.pri 1\n\tpop.alt\n\tadd\n\talign.pri 2\n"
     "\tlodb.i 2\n\tstor.pri 8\n\tzero.pri\n",
     {"-d3", "-c16"}},
    {"ConstantIndexNeedsNoCheck", "new a[5], x;\nmain()\n    x = a[3];\n",
     "\tconst.pri 0\n\tconst.alt c\n\tadd\n\tload.i\n\tstor.pri 14\n\tzero.pri\n"},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Layouts, ExpressionCode, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At -d1, bounds is still emitted for a known length, and at -d0 it is not. An array parameter of
// unknown length gets no bounds even at -d3.
TEST(ExpressionCodeChecks, NoBoundsInstructionWithoutRunTimeChecksOrAKnownLength) {
  const char* known = "new a[5], x;\nmain()\n    x = a[x];\n";
  EXPECT_THAT(main_code(known, {"-d1"}), HasSubstr("\tbounds 4\n"));
  EXPECT_THAT(main_code(known, {"-d0"}), Not(HasSubstr("bounds")));
  const char* unknown = "f(a[], i) return a[i];\nmain()\n{\n    new x[3];\n    f(x, 1);\n}\n";
  const Compiled compiled = compile_source(unknown, {"-d3", "-a"});
  EXPECT_EQ(compiled.status, 0);
  EXPECT_THAT(compiled.asm_text, Not(HasSubstr("bounds")));
}

}  // namespace
}  // namespace tessera
