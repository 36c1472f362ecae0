/*
 * Checks how the compiler carries out directive lines, mostly by compiling a script d.sma with the
 * assembler text kept and diagnostics in err.txt, then reading both. Some tests instead build a
 * Compilation by hand in the second pass. They open the source and assembler through the host, set
 * reading_source and call next_source_line once, so the state after one line (code size, literal
 * pool, iflevel) can be read. StagedDirectiveTest covers a directive line that arrives while a
 * statement's code is still staged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "compile_fixture.h"
#include "context.h"

namespace tessera {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compiles one script with -a (the assembler text is kept) and the diagnostics in err.txt. The entry point a
// program needs, a public function, comes from a prefix file, so that the script's own lines can be
// directives alone.
class DirectivesTest : public test::CompileTest {
 protected:
  // Rewrites both files on every call, so a loop can reuse the fixture, and extra options follow
  // the fixed ones. Returns the compilation's status: 0 for the clean scripts, and 2 after an
  // error or a fatal error.
  int compile_script(const std::string& source, std::vector<std::string> extra = {}) {
    host.set_file("d.sma", source);
    host.set_file("entry.inc", "public entry()\n{\n}\n");
    std::vector<std::string> args = {"d.sma", "-a", "-eerr.txt", "-pentry.inc"};
    args.insert(args.end(), extra.begin(), extra.end());
    return compile(args);
  }
  std::string assembler() const { return host.file("d.asm"); }
  std::string errors() const { return host.file("err.txt"); }
};

TEST_F(DirectivesTest, ConditionalSectionsCompileTheRightBranchAndNestedSkippedSectionsStaySkipped) {
  const char* script =
      "#define N 5\n"
      "#if N\n"
      "#emit CONST.PRI 5\n"
      "#else\n"
      "#emit const.pri 6\n"
      "#endif\n"
      "#if 0\n"
      "  #if 1\n"
      "  #emit const.alt 1\n"
      "  #else\n"
      "  #emit const.alt 2\n"
      "  #endif\n"
      "  #emit const.alt 4\n"
      "#else\n"
      "#emit const.alt 3\n"
      "#endif\n"
      "#if -(N)\n"
      "#emit push.c 9\n"
      "#endif\n";
  // N is 5, so the first branch is taken. Inside #if 0, the nested #if 1 must not turn output back
  // on, and #if -(N) is -5, which counts as true.
  EXPECT_EQ(compile_script(script), 0);
  EXPECT_EQ(errors(), "");
  const std::string text = assembler();
  EXPECT_THAT(text, HasSubstr("\tconst.pri 5\n\tconst.alt 3\n\tpush.c 9\n"));
  EXPECT_THAT(text, Not(HasSubstr("const.pri 6")));
  EXPECT_THAT(text, Not(HasSubstr("const.alt 1")));
  EXPECT_THAT(text, Not(HasSubstr("const.alt 2")));
  EXPECT_THAT(text, Not(HasSubstr("const.alt 4")));
}

TEST_F(DirectivesTest, EmitWritesTheMnemonicInLowerCaseAndItsOperandInHexadecimal) {
  // Operands are written in hexadecimal without a prefix: 26 becomes 1a, and K, which is 300,
  // becomes 12c. An instruction without an operand keeps its trailing space.
  EXPECT_EQ(compile_script("#define K 300\n#emit CONST.PRI 26\n#emit load.s.pri K\n#emit NOP\n"), 0);
  EXPECT_THAT(assembler(), HasSubstr("\tconst.pri 1a\n\tload.s.pri 12c\n\tnop \n"));
}

TEST_F(DirectivesTest, EmitOfAPseudoInstructionIsFatalBecauseItWouldBreakTheCodeSize) {
  // Each pseudo instruction, in any letter case, is fatal error 104 with status 2 and leaves no
  // AMX file.
  for (const char* word : {"code", "DATA", "dump", "case", "stksize", "curfile"}) {
    EXPECT_EQ(compile_script(std::string("#emit ") + word + " 1\n"), 2) << word;
    EXPECT_THAT(errors(), StartsWith("d.sma(1) : fatal error 104: ")) << word;
    EXPECT_FALSE(host.has_file("d.amx")) << word;
  }
}

// A line "#emit" without an instruction name, ended by a line feed, by the end of the file or by an operand.
TEST_F(DirectivesTest, EmitWithoutAMnemonicIsAnErrorAndWritesNothing) {
  const struct {
    const char* script;
    const char* found;
  } cases[] = {
      {"#emit\n", "-end of line-"},
      {"#emit", "-end of line-"},  // the file ends right after the word
      {"  #emit \t \n", "-end of line-"},
      {"#emit 5\n", "-integer value-"},  // digits end a mnemonic before it begins
      {"#emit ;\n", ";"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(compile_script(std::string("#emit nop\n") + k.script), 2);
    EXPECT_EQ(errors(), std::string("d.sma(2) : error 001: expected \"-identifier-\" here, but found \"") +
                            k.found + "\"\n");
    EXPECT_THAT(assembler(), HasSubstr("\tnop \n"));  // the line before is written
    EXPECT_THAT(assembler(), Not(HasSubstr("\t \n")));
    EXPECT_FALSE(host.has_file("d.amx"));

    // The code size counts nothing for it either.
    host.set_file("d.sma", k.script);
    // Reading the bare line once through a hand-built compilation shows that code_idx does not
    // advance and the assembler file stays empty.
    Compilation c(host, os);
    c.sc_status = statGENERATE;
    c.error_file_name = "err.txt";
    c.current_source_name = "d.sma";
    c.inpf = c.main_source = host.open_source("d.sma");
    c.reading_source = true;
    c.asm_file = host.open_asm("direct.asm");
    c.reader.next_source_line();
    EXPECT_EQ(c.codegen.code_idx, 0);
    EXPECT_EQ(host.file("direct.asm"), "");
  }
}

TEST_F(DirectivesTest, AStringOnADirectiveLineLeavesNothingInTheLiteralPool) {
  for (const char* script :
       {"#if \"abc\"\n", "#pragma ctrlchar \"x\"\n", "#emit nop \"s\"\n", "#define S \"text\"\n"}) {
    // The trailing "x" line gives the reader a line to stop on after the directive.
    host.set_file("d.sma", std::string(script) + "x\n");
    Compilation c(host, os);
    c.sc_status = statGENERATE;
    c.current_source_name = "d.sma";
    c.inpf = c.main_source = host.open_source("d.sma");
    c.asm_file = host.open_asm("d.asm");
    c.reading_source = true;
    c.reader.next_source_line();  // carries out the directive and stops at "x"
    EXPECT_EQ(c.literals.litidx, 0) << script;
  }
}

TEST_F(DirectivesTest, EndscriptEndsTheInput) {
  // Lines after #endscript are neither read nor diagnosed, so #nonsense raises nothing and "halt
  // 1" is not written.
  EXPECT_EQ(compile_script("#emit nop\n#endscript\n#nonsense\n#emit halt 1\n"), 0);
  EXPECT_EQ(errors(), "");
  EXPECT_THAT(assembler(), Not(HasSubstr("halt 1")));
}

TEST_F(DirectivesTest, EndinputInAnIncludedFileReturnsToTheIncludingFile) {
  host.set_file("part.inc", "#emit const.pri 1\n#endinput\n#emit const.pri 2\n");
  // "part" is found as part.inc. The lines after #endinput in it are skipped, and reading goes on
  // in d.sma.
  EXPECT_EQ(compile_script("#include \"part\"\n#emit const.pri 3\n"), 0);
  EXPECT_THAT(assembler(), HasSubstr("\tconst.pri 1\n"));
  EXPECT_THAT(assembler(), Not(HasSubstr("const.pri 2")));
  EXPECT_THAT(assembler(), HasSubstr("\tconst.pri 3\n"));
}

TEST_F(DirectivesTest, AMissingIncludeFileIsFatalAtTheIncludingLine) {
  EXPECT_EQ(compile_script("\n#include <nothere>\n"), 2);
  EXPECT_THAT(errors(), StartsWith("d.sma(2) : fatal error 100: "));
  EXPECT_THAT(errors(), HasSubstr("nothere"));
  EXPECT_FALSE(host.has_file("d.amx"));
}

// Holds one malformed script, the start of its first diagnostic line after "d.sma", and the status
// the compilation must return.
struct DiagnosticCase {
  const char* script;
  const char* expected;  // the start of the first line of the error file, after the file name
  int status;
};

TEST_F(DirectivesTest, MalformedDirectivesGiveTheirDiagnostics) {
  // Notable rows: "# if" with a space is not recognized (031), a negative #emit operand is error
  // 001, a second #else is error 060, and an unclosed #if is reported one line past the end.
  const DiagnosticCase cases[] = {
      {"#endif\n", "(1) : error 026: ", 2},
      {"\n#else\n", "(2) : error 026: ", 2},
      {"#if 1\n#else\n#else\n#endif\n", "(3) : error 060: ", 2},
      {"#foo\n", "(1) : error 031: ", 2},
      {"# if 1\n", "(1) : error 031: ", 2},
      {"#pragma bogus\n", "(1) : warning 207: ", 1},
      {"#pragma\n", "(1) : warning 207: ", 1},
      {"#define N 5\n#define N 6\n", "(2) : warning 201: ", 1},
      {"#define 5\n", "(1) : error 020: ", 2},
      {"#define\n", "(1) : error 020: ", 2},
      {"#emit const.pri nosuch\n", "(1) : error 017: ", 2},
      {"#emit const.pri -1\n", "(1) : error 001: ", 2},
      {"#emit nop 1 2\n", "(1) : error 038: ", 2},
      {"#if 1\n#endif extra\n", "(2) : error 038: ", 2},
      {"#pragma ctrlchar x\n", "(1) : error 027: ", 2},
      {"#pragma library Core\n", "(1) : error 037: ", 2},
      {"#pragma library \"Core\n", "(1) : error 037: ", 2},
      {"#pragma library \"abcdefghijklmnopqrstuvwxyz\"\n", "(1) : warning 220: ", 2},
      {"#pragma rational Float(10)\n", "(1) : error 068: ", 2},
      {"#pragma rational Float\n#pragma rational Float(3)\n", "(2) : error 069: ", 2},
      {"#if 1\n", "(2) : error 001: ", 2},  // reported after the last line
      {"#assert 0\n", "(1) : error 007: ", 2},
      {"#assert N\n", "(1) : error 017: ", 2},  // an unknown name in a directive's expression
      {"#if nosuch\n#endif\n", "(1) : error 017: ", 2},
      {"#define X (4\n", "(1) : error 001: ", 2},
  };
  // Every row runs on the same fixture, since compile_script rewrites d.sma and the prefix file
  // each time.
  for (const DiagnosticCase& k : cases) {
    EXPECT_EQ(compile_script(k.script), k.status) << k.script;
    EXPECT_THAT(errors(), StartsWith(std::string("d.sma") + k.expected)) << k.script;
  }
}

TEST_F(DirectivesTest, DirectivesThatSucceedSaySoSilently) {
  const char* const scripts[] = {
      "#define N 5\n#define N 5\n",               // the same value again
      "#define N\n#if N\n#emit bogus\n#endif\n",  // no value is 0
      "#assert 0\n",                              // run-time checks off: not evaluated
      "#pragma rational Float\n#pragma rational Float\n",
      "#pragma library \"Core\"\n#pragma library \"Core\"\n#pragma library\n",
      "#pragma ctrlchar '\\'\n#pragma pack 1\n#pragma semicolon 0\n#pragma tabsize 4\n#pragma dynamic 8192\n"
      "#pragma align\n",
      "#if 0\n#emit bogus\n#include <nothere>\n#define 5\n#pragma nothing\n#endif\n",
  };
  for (const char* script : scripts) {
    // -d0 is passed for every script. With it, "#assert 0" is not evaluated, and inside #if 0
    // nothing is diagnosed, not even an unknown directive or a missing include.
    EXPECT_EQ(compile_script(script, {"-d0"}), 0) << script;
    EXPECT_EQ(errors(), "") << script;
  }
}

TEST_F(DirectivesTest, SkipLinesSkipsTheStartAndCountingGoesOn) {
  EXPECT_EQ(compile_script("#endif\n#endif\n", {"-s1"}), 2);
  EXPECT_THAT(errors(), StartsWith("d.sma(2) : error 026: "));
  const std::string reported = errors();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1);  // line 1 was skipped
  EXPECT_EQ(compile_script("#endif\n#endif\n", {"-s3"}), 0);         // both lines skipped
}

}  // namespace
}  // namespace tessera

namespace tessera {
namespace {

// A compilation in the second pass, reading d.sma, with a statement's code staged when a directive line
// arrives.
class StagedDirectiveTest : public ::testing::Test {
 protected:
  // d.sma opens an #if section and one instruction is already staged, so the directive line
  // arrives while a statement's code is pending.
  StagedDirectiveTest() : c(host, os) {
    host.set_file("d.sma", "#if 1\nx\n#endif\n");
    c.sc_status = statGENERATE;
    c.error_file_name = "err.txt";
    c.current_source_name = "d.sma";
    c.inpf = c.main_source = host.open_source("d.sma");
    c.asm_file = host.open_asm("d.asm");
    c.reading_source = true;
    c.staging.staging_set(true);
    c.staging.staging_write("\tconst.pri 1\n");
  }

  MemoryHost host;
  test::FakeOs os;
  Compilation c;
};

TEST_F(StagedDirectiveTest, WithOptionalSemicolonsTheDirectiveFirstEndsTheStatement) {
  // With semicolons optional, the reader first ends the pending statement: it returns a forced end
  // and keeps the directive line unexecuted, so iflevel is still 0.
  c.reader.next_source_line();
  EXPECT_TRUE(c.reader.at_forced_end());
  EXPECT_EQ(c.tokenizer.next_token(), tkFORCEDEND);
  EXPECT_EQ(c.directives.iflevel, 0);  // not carried out yet
  c.staging.staging_flush(0);
  c.staging.staging_set(false);
  c.reader.next_source_line();  // the kept line is carried out now
  EXPECT_EQ(c.directives.iflevel, 1);
  EXPECT_EQ(c.current_line, 2);  // and the line after it was read
  EXPECT_EQ(host.file("err.txt"), "");
}

TEST_F(StagedDirectiveTest, WithRequiredSemicolonsADirectiveExpressionDiscardsTheStagedCode) {
  // With semicolons required, error 057 is raised at the directive line. Staging is turned off
  // with the staged code dropped (stgidx 0), and the #if is still carried out.
  c.opt.require_semicolon = true;
  c.reader.next_source_line();
  EXPECT_THAT(host.file("err.txt"), StartsWith("d.sma(1) : error 057: "));
  EXPECT_FALSE(c.staging.staging);
  EXPECT_EQ(c.staging.stgidx, 0);
  EXPECT_EQ(c.directives.iflevel, 1);
}

}  // namespace
}  // namespace tessera
