// Declarations of global and local variables, named constants and enumerations: the diagnostics of each at
// the line they belong to, the data and code layouts that the end-to-end scripts cannot see (data lines,
// addresses, alignment padding, unused globals, the fill and copy code of local arrays), and malformed
// scripts that must end in a diagnostic. What the declarations do at run time is in tests/e2e/declarations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "compiled_source.h"
#include "compiler.h"
#include "diagnostic_cases.h"
#include "fake_os.h"
#include "script_run.h"
#include "types.h"

namespace tessera {
namespace {

using test::compile_source;
using test::DiagnosticCase;
using test::ScriptDiagnostic;
using Compiled = test::CompiledSource;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The data section of the AMX file (empty when none was written).
std::vector<cell> data_of(const Compiled& compiled) {
  return compiled.amx ? compiled.amx->file.data : std::vector<cell>{};
}

// The assembler text; with -d3 it has the debug records and the code is not optimised.
std::string assembler_text(const std::string& source, const std::string& level = "-d3") {
  const Compiled compiled = compile_source(source, {"-a", level});
  EXPECT_LT(compiled.status, 2) << source;
  return compiled.asm_text;
}

using DeclarationDiagnostics = test::DiagnosticCaseTest;

TEST_P(DeclarationDiagnostics, AreReportedAtTheirLines) {
  expect_reported_as_listed();
}

// Each script is valid apart from the fault it shows.
const DiagnosticCase kGlobalCases[] = {
    {"IdentifierWithoutParentheses", "x;\nmain(){}\n", {{10, 1}}},
    {"NumberAtTheTopLevel", "main(){}\n5\n", {{10, 2}}},
    {"OpenBraceAtTheTopLevel", "main(){}\n{\n", {{55, 2}}},
    {"CloseBraceAtTheTopLevel", "main(){}\n}\n", {{54, 2}}},
    // The characters of a string stay in the literal pool until the end unless the parse loop drops them.
    {"StringAtTheTopLevel", "main(){}\n\"abc\"\n", {{10, 2}}},
    {"StringAsAConstant", "main(){}\nconst X = \"abc\";\n", {{8, 2}}},
    // The third dimension abandons the declaration at once; its ";" then stands alone.
    {"ThirdDimension", "new a[2][3][4];\nmain(){}\n", {{53, 1}, {10, 1}}},
    {"DimensionAfterAnEmptyOne", "new a[][3];\nmain(){a[0][0]=1;}\n", {{52, 1}}},
    {"ArrayWithoutSizeOrInitialiser", "new a[];\nmain(){a[0]=1;}\n", {{9, 1}}},
    // The negative length counts as 0, which the missing initialiser reports again after the ";".
    {"NegativeDimension", "new a[-2];\nmain(){a[0]=1;}\n", {{9, 1}, {9, 1}}},
    {"DimensionNotConstant", "new v;\nnew a[v];\nmain(){a[0]=v;}\n", {{8, 2}, {9, 2}}},
    {"GlobalDefinedTwice", "new a;\nnew b, a;\nmain(){a=1; b=a; a=b;}\n", {{21, 2}}},
    {"GlobalNamedLikeAConstant", "const N = 1;\nnew N;\nmain(){}\n", {{21, 2}}},
    {"GlobalNamedLikeAFunction", "f() {}\nnew f;\nmain(){f();}\n", {{21, 2}}},
    {"NumberAsVariableName", "new 5;\nmain(){}\n", {{20, 1}}},
    {"NumberAsSecondVariableName", "new a,\n 5;\nmain(){a=1;a++;}\n", {{20, 2}}},
    {"KeywordAsVariableName", "new if;\nmain(){}\n", {{20, 1}}},
    {"NumberAsConstantName", "const 5 = 1;\nmain(){}\n", {{20, 1}}},
    {"NumberAsEnumMember", "enum { A,\n 5 }\nmain(){}\n", {{20, 2}}},
    {"ConstantWithoutEquals", "const X 5;\nmain(){}\n", {{1, 1}}},
    {"EnumWithoutBrace", "enum E A, B;\nmain(){}\n", {{1, 1}}, true},
    {"StaticNative", "static native f();\nmain(){}\n", {{42, 1}, {218, 1}}},
    {"StockNative", "stock native f();\nmain(){}\n", {{42, 1}, {218, 1}}},
    {"StaticPublic", "static public x;\nmain(){}\n", {{42, 1}, {10, 1}}},
    {"StockPublic", "stock public x;\nmain(){}\n", {{42, 1}, {10, 1}}},
    {"PublicNative", "public native f();\nmain(){}\n", {{42, 1}, {218, 1}}},
    {"PublicStock", "public stock f() {}\nmain(){}\n", {{42, 1}, {203, 3}}},
    {"PublicStatic", "public static x;\nmain(){}\n", {{42, 1}, {10, 1}}},
    {"StaticAtName", "static @x;\nmain(){}\n", {{42, 1}}},
    {"StockAtName", "stock @x;\nmain(){}\n", {{42, 1}}},
    {"PublicOperator", "public Float:operator-(Float:a) return a;\nmain(){}\n", {{42, 1}, {203, 3}}},
    // The warning points at the constant's name, not at the end of its expression.
    {"ConstantTagMismatch", "const Float:X =\n  5\n  + 1;\nmain(){}\n", {{213, 1}}},
    {"BoolConstantWithoutTag", "const T = true;\nmain(){}\n", {{213, 1}}},
    {"StringForASimpleGlobal", "new x = \"abc\";\nmain(){x=1;x++;}\n", {{6, 1}}},
    {"TooManyInitialValues", "new a[3] = {1, 2, 3, 4};\nmain(){a[0]=1;}\n", {{18, 1}}},
    {"SeriesBeyondTheLength", "new a[3] = {1, 2, 3, ...};\nmain(){a[0]=1;}\n", {{18, 1}}},
    {"SeriesWithoutLength", "new a[] = {1, ...};\nmain(){a[0]=1;}\n", {{41, 1}}},
    {"SeriesWithoutValue", "new a[3] = {...};\nmain(){a[0]=1;}\n", {{41, 1}}},
    {"TooManyRows", "new a[2][2] = {{1, 2}, {3, 4}, {5, 6}};\nmain(){a[0][0]=1;}\n", {{1, 1}}, true},
    {"InitialValueTagMismatch", "new Float:x = 5;\nmain(){x=Float:1;x++;}\n", {{213, 1}}},
    {"InitialValueNotConstant", "new v;\nnew x = v;\nmain(){v += x;}\n", {{8, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Globals, DeclarationDiagnostics, ::testing::ValuesIn(kGlobalCases), test::case_name);

const DiagnosticCase kLocalCases[] = {
    {"NumberAsLocalName", "main()\n{\n    new 5;\n}\n", {{20, 3}}},
    {"LocalAtName", "main()\n{\n    new @x = 1;\n    @x++;\n}\n", {{56, 3}}},
    {"LocalTwiceInABlock",
     "main()\n{\n    new x = 1, y = x;\n    new x = 2;\n    x += y;\n}\n",
     {{21, 4}},
     true},
    {"LocalHidesAnOuterLocal",
     "main()\n{\n    new x = 1;\n    {\n        new x = 2;\n        x++;\n    }\n    x++;\n}\n",
     {{219, 5}}},
    {"LocalHidesAGlobal", "new g;\nmain()\n{\n    new g = 1;\n    g++;\n}\n", {{219, 4}, {203, 7}}},
    {"LocalHidesAFunction", "f() {}\nmain()\n{\n    new f = 1;\n    f++;\n}\n", {{219, 4}, {203, 7}}},
    {"LocalNamedLikeALocalConstant",
     "main()\n{\n    const C = 5;\n    new C = C;\n    C++;\n}\n",
     {{21, 4}},
     true},
    {"LocalThirdDimension", "main()\n{\n    new a[2][3][4];\n}\n", {{53, 3}}, true},
    {"LocalDimensionAfterAnEmptyOne", "main()\n{\n    new a[][3];\n}\n", {{52, 3}}, true},
    {"LocalArrayWithoutSize", "main()\n{\n    new a[];\n}\n", {{9, 3}}, true},
    {"LocalTooManyInitialValues", "main()\n{\n    new a[3] = {1, 2, 3, 4};\n    a[0] = 1;\n}\n", {{18, 3}}},
    {"LocalSeriesWithoutLength", "main()\n{\n    new a[] = {1, ...};\n    a[0] = 1;\n}\n", {{41, 3}}},
    {"StringForAStaticVariable", "main()\n{\n    static x = \"a\";\n    x++;\n}\n", {{6, 3}}},
    {"LocalTagMismatch", "main()\n{\n    new Float:x = 5;\n    x = x;\n}\n", {{213, 3}}},
    {"StaticTagMismatch", "main()\n{\n    static Float:x = 5;\n    x = x;\n}\n", {{213, 3}}},
    {"ArrayElementTagMismatch",
     "main()\n{\n    new Float:a[2] = {Float:1, 2};\n    a[0] = a[1];\n}\n",
     {{213, 3}}},
    // An implicit zero is no assignment: the variable is reported as never used.
    {"LocalNeverGivenAValue", "main()\n{\n    new x;\n}\n", {{203, 4}}},
    {"LocalConstantTagMismatch",
     "main()\n{\n    const Float:C = 5;\n    new x = _:C;\n    x++;\n}\n",
     {{213, 3}}},
};
INSTANTIATE_TEST_SUITE_P(Locals, DeclarationDiagnostics, ::testing::ValuesIn(kLocalCases), test::case_name);

// Globals lie at consecutive addresses; an array's size comes from its initialiser when it has no length.
TEST(GlobalData, VariablesFollowEachOtherWithTheirInitialValues) {
  const Compiled compiled = compile_source(
      "new a = 1, b[3], c[] = {5, 6};\n"
      "new m[2][3] = {{1, 2, 3}, {4, 5, 6}};\n"
      "new r[2][] = {{1, 2}, {3, 4, 5}};\n"
      "new s[] = \"hi\";\n"
      "main() { a += b[0] + c[0] + m[0][0] + r[0][0] + s[0]; }\n");
  ASSERT_EQ(compiled.status, 0);
  EXPECT_THAT(data_of(compiled), ElementsAre(1, 0, 0, 0, 5, 6,         // a, b, c
                                             8, 16, 1, 2, 3, 4, 5, 6,  // m: table to rows 0 and 1, then rows
                                             8, 12, 1, 2, 3, 4, 5,     // r: rows of different lengths
                                             'h', 'i', 0));
}

TEST(GlobalData, AVariableNoFunctionUsesTakesNoSpaceAndTheNextOneItsAddress) {
  const Compiled compiled = compile_source(
      "new unused[4] = {1, 2, 3, 4};\nnew used = 9;\npublic exported = 7;\nmain() { used++; }\n");
  ASSERT_EQ(compiled.status, 1);  // warning 203 for the unused one
  EXPECT_THAT(data_of(compiled), ElementsAre(9, 7));
  const std::string text =
      compile_source("new unused[4] = {1, 2, 3, 4};\nnew used = 9;\nmain() { used++; }\n", {"-a", "-d0"})
          .asm_text;
  EXPECT_THAT(text, HasSubstr("\tinc 0\n"));
  EXPECT_THAT(text, Not(HasSubstr("dump 1 2 3 4")));
}

TEST(GlobalData, DataLinesHoldSixteenValuesEach) {
  const std::string text =
      assembler_text("new series[17] = {1, 2, ...};\nnew zeros[17];\nmain() { series[0] = zeros[0]; }\n");
  EXPECT_THAT(text, HasSubstr("dump 1 2 3 4 5 6 7 8 9 a b c d e f 10 \ndump 11 \n"));
  EXPECT_THAT(text, HasSubstr("dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\ndump 0\n"));
}

// "#pragma align" pads the data with zero cells up to the alignment before the next global, whose address
// (and debug record) follow the padding.
TEST(GlobalData, PragmaAlignPadsTheDataBeforeTheNextVariable) {
  const char* source = "new a = 1;\n#pragma align\nnew b = 2;\nnew c = 3;\nmain() { a += b + c; }\n";
  const Compiled compiled = compile_source(source, {"-A16"});
  ASSERT_EQ(compiled.status, 0);
  EXPECT_THAT(data_of(compiled), ElementsAre(1, 0, 0, 0, 2, 3, 0, 0));  // the end is padded by the trailer
  const Compiled listed = compile_source(source, {"-A16", "-a", "-d3"});
  EXPECT_THAT(listed.asm_text, HasSubstr("symbol b 10 0 1\n"));
  EXPECT_THAT(listed.asm_text, HasSubstr("symbol c 14 0 1\n"));
}

TEST(GlobalData, AnArrayBeyondTheAddressableDataIsFatal) {
  for (const char* source : {"new a[600000000];\nmain(){a[0]=1;}\n", "new a[40000][40000];\nmain(){}\n",
                             "new a[300000000], b[300000000];\nmain(){a[0]=b[0];}\n"}) {
    const Compiled compiled = compile_source(source);
    EXPECT_EQ(compiled.status, 2) << source;
    ASSERT_FALSE(compiled.diagnostics.empty()) << source;
    EXPECT_EQ(compiled.diagnostics.back().number, 105) << source;
  }
}

// The fill and copy code of local arrays: one fill for zeros or a single value, a zero fill and a copy of
// the literal cells otherwise; the copied cells follow the function's code as data.
TEST(LocalArrays, AreFilledOrCopiedFromTheirLiteralCells) {
  const std::string text = assembler_text(
      "main()\n{\n"
      "    new z[10];\n"
      "    new s[10] = {7, ...};\n"
      "    new p[10] = {1, 2};\n"
      "    new m[2][3];\n"
      "    z[0] = s[0] + p[0] + m[0][0];\n"
      "}\n",
      "-d0");
  EXPECT_THAT(text, HasSubstr("\tstack ffffffd8\n\tzero.pri\n\taddr.alt ffffffd8\n\tfill 28\n"));
  EXPECT_THAT(text, HasSubstr("\tstack ffffffd8\n\tconst.pri 7\n\taddr.alt ffffffb0\n\tfill 28\n"));
  EXPECT_THAT(text, HasSubstr("\tstack ffffffd8\n\tzero.pri\n\taddr.alt ffffff88\n\tfill 28\n"
                              "\tzero.pri\n\taddr.alt ffffff88\n\tmovs 8\n"));  // the cells at data address 0
  // The table of m: rows at 8 and 16 bytes from its cells.
  EXPECT_THAT(text, HasSubstr("\tstack ffffffe0\n\tzero.pri\n\taddr.alt ffffff68\n\tfill 20\n"
                              "\tconst.pri 8\n\taddr.alt ffffff68\n\tmovs 8\n"));
  EXPECT_THAT(text, HasSubstr("DATA\t; 0\ndump 1 2 8 10 \n"));
  EXPECT_THAT(text, Not(HasSubstr("dump 7")));  // one value is filled, not copied
}

TEST(LocalArrays, AStaticLocalLivesInTheFunctionsDataAndNeedsNoCode) {
  const std::string text = assembler_text("new g = 3;\nmain()\n{\n    static n = 5;\n    n += g;\n}\n");
  EXPECT_THAT(text, HasSubstr("DATA\t; 0\ndump 3 \n"));
  EXPECT_THAT(text, HasSubstr("DATA\t; 1\ndump 5 \n"));  // after main's code, at the next data address
  EXPECT_THAT(text, HasSubstr("symbol n 4 2 1\n"));      // a static local at data address 4
  EXPECT_THAT(text, Not(HasSubstr("const.pri 5")));
}

// A simple local is given its value by code; without "=" it is set to zero.
TEST(LocalVariables, AreInitialisedByCode) {
  const std::string text = assembler_text("main()\n{\n    new x, y = 3;\n    x = y;\n}\n");
  EXPECT_THAT(text, HasSubstr("\tstack fffffffc\n\tzero.pri\n\tstor.s.pri fffffffc\n"));
  EXPECT_THAT(text, HasSubstr("\tstack fffffffc\n\tconst.pri 3\n\tstor.s.pri fffffff8\n"));
}

// A malformed script ends in a diagnostic, never in a crash, a hang or an AMX file: every prefix of a
// script with every kind of declaration is compiled.
TEST(MalformedDeclarations, EveryPrefixOfAScriptCompilesToADiagnosticOrAProgram) {
  const std::string source =
      "const N = 2 * 3;\n"
      "enum E (<<= 1) { A = 1, B: 2, C }\n"
      "new g[N] = {1, 2, ...}, h[2][] = {{1}, {2, 3}}, s[] = \"text\";\n"
      "static stock const Float:k = Float:5;\n"
      "public score;\n"
      "native say(const text[]) = print;\n"
      "forward later(&x, y[] = {1, 2}, z = sizeof y, ...);\n"
      "Meter:operator+(Meter:a, Meter:b) return Meter:(_:a + _:b);\n"
      "later(&x, y[] = {1, 2}, z = sizeof y, ...)\n"
      "{\n"
      "    static n = 3;\n"
      "    new a[4] = {7, ...}, m[2][2];\n"
      "    x = a[0] + m[1][1] + n + y[0] + z;\n"
      "    return x;\n"
      "}\n"
      "main()\n"
      "{\n"
      "    new x, Meter:d = Meter:1 + Meter:2;\n"
      "    later(x);\n"
      "    say(s);\n"
      "    score = g[5] + h[1][1] + _:d + _:k + _:C;\n"
      "}\n";
  const Compiled whole = compile_source(source);
  ASSERT_EQ(whole.status, 0) << ::testing::PrintToString(whole.diagnostics);
  std::size_t failed = 0;
  for (std::size_t length = 0; length < source.size(); ++length) {
    const Compiled compiled = compile_source(source.substr(0, length));
    ASSERT_GE(compiled.status, 0) << length;
    if (compiled.status == 2) {
      ++failed;
      EXPECT_FALSE(compiled.amx.has_value()) << source.substr(0, length);
      EXPECT_FALSE(compiled.diagnostics.empty()) << source.substr(0, length);
    }
  }
  // Until "main" is complete every prefix lacks an entry point at the least.
  EXPECT_GE(failed, source.find("main()\n{"));
}

}  // namespace
}  // namespace tessera
