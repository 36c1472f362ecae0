// Functions: the diagnostics of heads, argument lists, prototypes, natives and user-defined operators at the
// lines they belong to; the tables of the AMX file (public functions, natives, libraries, public variables,
// exported tags) read back from a compiled file; and the code layouts that the end-to-end scripts cannot see
// (the implicit return, the literals after a body, the internal names of operators, unused functions). What
// functions do at run time is in tests/e2e/declarations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "compiled_source.h"
#include "compiler.h"
#include "diagnostic_cases.h"
#include "fake_os.h"
#include "opcodes.h"
#include "script_run.h"
#include "tags.h"

namespace tessera {
namespace {

using test::compile_source;
using test::DiagnosticCase;
using test::numbers_and_lines;
using test::ScriptDiagnostic;
using Compiled = test::CompiledSource;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string assembler_text(const std::string& source, const std::string& level = "-d0") {
  const Compiled compiled = compile_source(source, {"-a", level});
  EXPECT_LT(compiled.status, 2) << source;
  return compiled.asm_text;
}

// A function with `count` arguments a0, a1, ... that uses them all.
std::string function_with_arguments(int count) {
  std::string args, sum = "0";
  for (int i = 0; i < count; ++i) {
    args += (i > 0 ? ", a" : "a") + std::to_string(i);
    sum += " + a" + std::to_string(i);
  }
  return "stock f(" + args + ")\n    return " + sum + ";\nmain() {}\n";
}

using FunctionDiagnostics = test::DiagnosticCaseTest;

TEST_P(FunctionDiagnostics, AreReportedAtTheirLines) {
  expect_reported_as_listed();
}

// Each script is valid apart from the fault it shows.
const DiagnosticCase kHeadAndArgumentCases[] = {
    {"ConstAfterAmpersand", "f(&const a) return a;\nmain() { new x; f(x); }\n", {{1, 1}}},
    {"ConstAfterTag", "f(Float:const a) return _:a;\nmain() { f(Float:1); }\n", {{1, 1}}},
    {"AmpersandAfterTag", "f(Float:&a) return _:a;\nmain() { new Float:x; f(x); }\n", {{1, 1}}},
    {"SecondTag", "f(Float:Float:a) return _:a;\nmain() { f(Float:1); }\n", {{1, 1}}},
    // After 16 names a tag group must close.
    {"SeventeenTags",
     "f({A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q}:a) return a;\nmain() { f(1); }\n",
     {{1, 1}},
     true},
    {"MainWithArguments", "main(a)\n{\n    a++;\n}\n", {{5, 1}}},
    {"ReferenceToVariableArguments", "f(&...) return 0;\nmain() { f(); }\n", {{10, 1}}},
    {"NumberInTheArgumentList", "f(a, 5) return a;\nmain() { f(1); }\n", {{10, 1}}},
    {"StubWithoutName", "forward 5();\nmain() {}\n", {{10, 1}}, true},
    {"SizeofOfAnUnknownArgument", "f(a, b = sizeof c) return a + b;\nmain() { f(1); }\n", {{17, 1}}},
    {"SizeofOfAVariable", "f(a, b = sizeof a) return a + b;\nmain() { f(1); }\n", {{223, 1}}},
    {"SizeofOfAReference", "f(&a, b = sizeof a) return a + b;\nmain() { new x; f(x); }\n", {{223, 1}}},
    {"SizeofInParentheses", "f(a[], n = sizeof(a)) return a[0] + n;\nmain() { new x[2]; f(x); }\n", {}},
    {"NumberAsFunctionName", "Float:5() {}\nmain() {}\n", {{20, 1}}, true},
    {"FunctionNamedLikeAVariable", "new f;\nf() {}\nmain() { f++; }\n", {{21, 2}}, true},
    {"FunctionDefinedTwice", "f() {}\nf() {}\nmain() { f(); }\n", {{21, 2}}},
    {"NativeDeclaredTwice", "native f();\nnative f();\nmain() { f(); }\n", {{21, 2}}},
    {"ArgumentTwice", "f(a, a) return a;\nmain() { f(1, 2); }\n", {{21, 1}}},
    {"DefinitionWithAnotherArgumentName", "f(a);\nf(b) return b;\nmain() { f(1); }\n", {{218, 1}, {25, 2}}},
    {"DefinitionWithMoreArguments", "f(a);\nf(a, b) return a + b;\nmain() { f(1); }\n", {{218, 1}, {25, 2}}},
    {"DefinitionWithoutVariableArguments",
     "f(a, ...);\nf(a, b) return a + b;\nmain() { f(1, 2); }\n",
     {{218, 1}, {25, 2}}},
    {"DefinitionWithAnotherDefault", "f(a = 1);\nf(a = 2) return a;\nmain() { f(); }\n", {{218, 1}, {25, 2}}},
    {"DefinitionMatchingItsPrototype",
     "forward f(a, const b[] = {1, 2});\nf(a, const b[] = {1, 2})\n"
     "    return a + b[1];\nmain() { f(1); }\n",
     {}},
    {"NativeAfterTag", "Float:native f();\nmain() {}\n", {{42, 1}}, true},
    {"NativePublic", "native public f();\nmain() {}\n", {{42, 1}, {218, 1}}},
    {"NativeAtName", "native @f();\nmain() {}\n", {{42, 1}}},
    {"StockAtFunction", "stock @f() {}\nmain() {}\n", {{42, 1}}},
    {"SixtyFiveArguments", function_with_arguments(65), {{45, 1}}},
    {"SixtyFourArguments", function_with_arguments(64), {}},
    {"ArrayArgumentDefaultWithEmptyFirstDimension",
     "f(a[][] = {{1}, {2}}) return a[0][0];\nmain() { f(); }\n",
     {{52, 1}},
     true},
    {"ArgumentWithThreeDimensions", "f(a[1][2][3]) return a[0][0];\nmain() {}\n", {{53, 1}, {203, 3}}},
    {"AtArgument", "f(@a) return 1;\nmain() { f(1); }\n", {{56, 1}, {203, 1}}},
    {"DefaultOfAPublicFunction", "public f(a = 1) return a;\nmain() {}\n", {{59, 1}}},
    {"ReferenceArray", "f(&a[]) return a[0];\nmain() { new x[2]; f(x); }\n", {{67, 1}}},
    {"ReferenceWithSizeofDefault",
     "f(a[], &n = sizeof a) return a[0] + n;\nmain() { new x[1]; f(x); }\n",
     {{66, 1}}},
    {"MissingReturnValue", "f(a)\n{\n    if (a)\n        return 1;\n}\nmain() { f(1); }\n", {{209, 5}}},
    {"PrototypeWithSemicolon", "f(a);\nf(a) return a;\nmain() { f(1); }\n", {{218, 1}}},
    {"ArgumentHidesAGlobal", "new g;\nf(g) return g;\nmain() { f(1); g++; }\n", {{219, 2}}},
    {"ArgumentNamedLikeAFunction", "g() {}\nf(g) return g;\nmain() { f(1); g(); }\n", {}},
    {"LongExportName", "native f() = abcdefghijklmnopqrstuvwxy;\nmain() { f(); }\n", {{220, 1}}},
};
INSTANTIATE_TEST_SUITE_P(HeadsAndArguments, FunctionDiagnostics, ::testing::ValuesIn(kHeadAndArgumentCases),
                         test::case_name);

const DiagnosticCase kOperatorCases[] = {
    {"AssignmentOperator", "operator=(A:a, A:b) return 1;\nmain() {}\n", {{61, 1}}, true},
    {"BinaryPlusWithOneOperand", "A:operator+(A:a) return a;\nmain() {}\n", {{62, 1}, {203, 3}}},
    {"NotWithTwoOperands", "bool:operator!(A:a, A:b) return false;\nmain() {}\n", {{62, 1}, {203, 3}}},
    {"LessThanWithoutBool", "operator<(A:a, A:b) return 1;\nmain() {}\n", {{63, 1}, {203, 3}}},
    {"DestructorWithATag", "bool:operator~(A:a[], n) return true;\nmain() {}\n", {{63, 1}, {203, 3}}},
    {"UntaggedOperands", "operator+(a, b) return 1;\nmain() {}\n", {{64, 1}, {203, 3}}},
    {"OperandWithTwoTags", "A:operator+({A,B}:a, A:b) return b;\nmain() {}\n", {{65, 1}, {203, 3}}},
    {"ReferenceOperand", "A:operator+(A:a, &b) return a;\nmain() {}\n", {{66, 1}, {203, 3}}},
    {"ArrayOperand", "A:operator+(A:a, b[]) return a;\nmain() {}\n", {{66, 1}, {203, 3}}},
    {"OperandWithDefault", "A:operator+(A:a, b = 1) return a;\nmain() {}\n", {{59, 1}, {203, 3}}},
    {"DestructorOfAVariable", "operator~(A:a, n) {}\nmain() {}\n", {{73, 1}, {203, 3}}},
    {"OperatorDefinedTwice",
     "A:operator+(A:a, A:b) return a;\nA:operator+(A:a, A:b) return b;\nmain() {}\n",
     {{21, 2}, {203, 4}}},
    {"NativeOperatorWithoutName", "native A:operator+(A:a, A:b);\nmain() {}\n", {{1, 1}}},
};
INSTANTIATE_TEST_SUITE_P(Operators, FunctionDiagnostics, ::testing::ValuesIn(kOperatorCases),
                         test::case_name);

// The five tables of the AMX file, read back from a compiled program.
TEST(AmxTables, HoldThePublicFunctionsNativesLibrariesPublicVariablesAndExportedTags) {
  const char* source =
      "#pragma library \"Strings\"\n"
      "native measure(const s[]) = strlen;\n"
      "native unused_native();\n"
      "#pragma library \"Console\"\n"
      "native print(const s[]);\n"
      "#pragma library\n"
      "native abcdefghijklmnopqrstuvw();\n"
      "public score = 5;\n"
      "public Float:ratio = Float:3;\n"
      "public list[2] = {1, 2};\n"
      "new hidden = 6;\n"
      "forward public OnEvent(id);\n"
      "public OnEvent(id) return id + hidden;\n"
      "@internal() return list[0];\n"
      "stock unused_stock() return 1;\n"
      "main()\n"
      "{\n"
      "    print(\"x\");\n"
      "    abcdefghijklmnopqrstuvw();\n"
      "    score = measure(\"ab\") + _:ratio;\n"
      "    exit Meter:1;\n"
      "}\n";
  const Compiled compiled = compile_source(source);
  ASSERT_EQ(compiled.status, 1) << ::testing::PrintToString(compiled.diagnostics);
  EXPECT_THAT(numbers_and_lines(compiled.diagnostics),
              ElementsAre(std::pair{220, 23}));  // the native's name, cut in the table after the last line
  ASSERT_TRUE(compiled.amx.has_value());
  const amx::AmxFile& f = compiled.amx->file;

  // Public functions in the order of the symbol table; each address is the function's "proc".
  ASSERT_EQ(f.publics.size(), 2u);
  EXPECT_EQ(f.publics[0].name, "@internal");
  EXPECT_EQ(f.publics[1].name, "OnEvent");
  for (const amx::TableRecord& r : f.publics) {
    ASSERT_EQ(r.address % 4, 0) << r.name;
    ASSERT_LT(static_cast<std::size_t>(r.address / 4), f.code.size()) << r.name;
    EXPECT_EQ(f.code[static_cast<std::size_t>(r.address / 4)], amx::OP_PROC) << r.name;
  }
  ASSERT_GE(f.main_address, 0);
  EXPECT_EQ(f.code[static_cast<std::size_t>(f.main_address / 4)], amx::OP_PROC);

  // Natives numbered by their first call, under their export names; one never called is not in the table.
  ASSERT_EQ(f.natives.size(), 3u);
  EXPECT_EQ(f.natives[0].name, "print");
  EXPECT_EQ(f.natives[1].name, "abcdefghijklmnopqrs");
  EXPECT_EQ(f.natives[2].name, "strlen");

  // Libraries whose natives are called, with their count of calls, in the order of their first mention.
  ASSERT_EQ(f.libraries.size(), 2u);
  EXPECT_EQ(f.libraries[0].name, "Strings");
  EXPECT_EQ(f.libraries[1].name, "Console");

  // Plain public variables with their data addresses; a public array is not one of them.
  ASSERT_EQ(f.pubvars.size(), 2u);
  EXPECT_EQ(f.pubvars[0].name, "ratio");
  EXPECT_EQ(f.pubvars[1].name, "score");
  EXPECT_EQ(f.data[static_cast<std::size_t>(f.pubvars[0].address / 4)], 3);
  EXPECT_EQ(f.data[static_cast<std::size_t>(f.pubvars[1].address / 4)], 5);

  // The tag of the exit value is exported with its number.
  ASSERT_EQ(f.tags.size(), 1u);
  EXPECT_EQ(f.tags[0].name, "Meter");
  EXPECT_NE(f.tags[0].address & STRONGTAG, 0);
  EXPECT_EQ(f.tags[0].address & PUBLICTAG, 0);
}

// A body that does not end in "return" or "goto" returns 0; the literals of a function follow its code.
TEST(FunctionCode, EndsWithAnImplicitReturnAndItsLiteralsAsData) {
  const std::string text = assembler_text(
      "native print(const s[]);\n"
      "greet() { print(\"hi\"); }\n"
      "value() return 7;\n"
      "main() { greet(); value(); }\n");
  EXPECT_THAT(text, HasSubstr("\tzero.pri\n\tretn\n\n\nDATA\t; 0\ndump 68 69 0 \n"));
  EXPECT_THAT(text, HasSubstr("\tproc\t; value\n\tconst.pri 7\n\t;^;\n\tretn\n\n\tproc\t; main\n"));
}

// An operator's symbol takes a name made of its operator and the numbers of its operands' tags.
TEST(FunctionCode, OperatorsAreNamedByTheirOperandTags) {
  const int meter = static_cast<int>(STRONGTAG | 2);  // the first tag after "_" and "bool"
  const int foot = static_cast<int>(STRONGTAG | 3);
  const std::string text = assembler_text(
      "Meter:operator+(Meter:a, Foot:b) return Meter:(_:a + _:b);\n"
      "Meter:operator-(Meter:a) return Meter:(-_:a);\n"
      "main() { new Meter:m = -(Meter:1 + Foot:2); m = m; }\n");
  EXPECT_THAT(text, HasSubstr("\tcall " + std::to_string(meter) + "+" + std::to_string(foot) +
                              "\t; operator+(Meter:,Foot:)\n"));
  EXPECT_THAT(text, HasSubstr("\tcall -" + std::to_string(meter) + "\t; operator-(Meter:)\n"));
}

TEST(FunctionCode, AFunctionNothingCallsHasNoCode) {
  const Compiled compiled =
      compile_source("helper() return 1;\nunused() return helper();\nmain() {}\n", {"-a", "-d0"});
  EXPECT_EQ(numbers_and_lines(compiled.diagnostics), (std::vector<std::pair<int, int>>{{203, 4}, {203, 4}}));
  EXPECT_THAT(compiled.asm_text, Not(HasSubstr("helper")));
  EXPECT_THAT(compiled.asm_text, Not(HasSubstr("unused")));
  EXPECT_THAT(compiled.asm_text, HasSubstr("\tproc\t; main\n"));
}

// With symbolic information a function's address lies after its debug record, also for an operator whose
// record holds its (longer) internal name.
TEST(FunctionCode, DebugRecordsPrecedeTheFunctionsTheyDescribe) {
  const Compiled compiled = compile_source(
      "Meter:operator+(Meter:a, Meter:b) return Meter:(_:a + _:b);\n"
      "public add(Meter:a, b[2][3]) return _:(a + a) + b[1][2];\n"
      "main() {}\n",
      {"-d3"});
  ASSERT_EQ(compiled.status, 0);
  const amx::AmxFile& f = compiled.amx->file;
  ASSERT_EQ(f.publics.size(), 1u);
  EXPECT_EQ(f.code[static_cast<std::size_t>(f.publics[0].address / 4)], amx::OP_PROC);
  EXPECT_EQ(f.code[static_cast<std::size_t>(f.main_address / 4)], amx::OP_PROC);
  const std::string text =
      compile_source("public add(Meter:a, b[2][3]) return _:a + b[1][2];\nmain() {}\n", {"-a", "-d3"})
          .asm_text;
  EXPECT_THAT(text, HasSubstr("symbol b 10 1 4\nsrange 1 2\nsrange 0 3\nsymbol a c 1 1\n"));
}

}  // namespace
}  // namespace tessera
