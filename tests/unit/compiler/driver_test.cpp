/*
 * Checks the compiler driver from the command line through to the files it leaves behind: which
 * outputs are kept or removed, and whether the banner, diagnostics and summary go to the console
 * or to an error file. It also checks the status a run returns: 0 when clean, 2 after a fatal
 * error or an output that does not fit, and 3 for a refused command line or the usage exit. Most
 * tests go through CompileTest's compile, while others call compiler_run or
 * compile_override_script directly. Further tests cover the window notification, constants given
 * on the command line, the configuration file read by the override entry point, and the scope of
 * -D.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "compile_fixture.h"
#include "compiler.h"

namespace tessera {
namespace {

using test::CompileTest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The smallest program that compiles with no diagnostic.
constexpr const char* kEmptyMain = "main()\n{\n}\n";

using DriverTest = CompileTest;

TEST_F(DriverTest, ACleanCompilationKeepsTheAmxFileAndWritesNoAssemblerFile) {
  host.set_file("prog.sma", kEmptyMain);
  // A stale error file is removed when this compilation has no diagnostics, so it cannot pass for
  // this run's output.
  host.set_file("err.txt", "left by an earlier compilation\n");
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 0);
  EXPECT_FALSE(host.has_file("err.txt"));  // removed: this compilation had no diagnostics
  EXPECT_FALSE(host.has_file("prog.asm"));
  // An open_outputs count of 0 shows that every output handle was closed.
  EXPECT_EQ(host.open_outputs(), 0);
  EXPECT_TRUE(host.has_file("prog.amx"));
  EXPECT_EQ(host.console(), "");  // an error file makes the compilation quiet
}

TEST_F(DriverTest, WithoutAnErrorFileTheBannerAndTheSummaryGoToTheConsole) {
  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"prog.sma"}), 0);
  EXPECT_THAT(host.console(), StartsWith("Tessera compiler 2.1.0\t\t"));
  EXPECT_THAT(host.console(), HasSubstr("\n\nDone.\n"));
}

TEST_F(DriverTest, TheAssemblerOnlyOptionKeepsTheAssemblerFileAndWritesNoAmxFile) {
  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"prog.sma", "-a", "-eerr.txt"}), 0);
  EXPECT_TRUE(host.has_file("prog.asm"));
  EXPECT_FALSE(host.has_file("prog.amx"));
}

TEST_F(DriverTest, AnUnreadableSourceIsFatalErrorOneHundredAndCreatesNoOutput) {
  host.set_file("err.txt", "old\n");
  EXPECT_EQ(compile({"nothere.sma", "-eerr.txt"}), 2);
  EXPECT_THAT(host.file("err.txt"), StartsWith("nothere.sma(0) : fatal error 100: "));
  EXPECT_THAT(host.file("err.txt"), HasSubstr("nothere.sma"));
  const std::string err = host.file("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(host.has_file("nothere.asm"));
  EXPECT_FALSE(host.has_file("nothere.amx"));
}

TEST_F(DriverTest, AFatalErrorOnTheConsoleEndsWithTheAbortLineAndTheSummary) {
  EXPECT_EQ(compile({"nothere"}), 2);
  EXPECT_THAT(host.console(), HasSubstr("nothere.sma(0) : fatal error 100: "));
  // On the console, the abort line is followed by the summary, here a single error.
  EXPECT_THAT(host.console(), HasSubstr("\nCompilation aborted.\n1 Error.\n"));
}

// An output that cannot be made is known before anything is written: the command line is refused, and the
// error file of an earlier compilation stays.
TEST_F(DriverTest, OutputFilesThatCannotBeCreatedRefuseTheCommandLine) {
  host.set_file("prog.sma", kEmptyMain);
  host.set_file("err.txt", "earlier\n");
  host.make_unopenable("out.amx");
  // The AMX file cannot be opened, so the run returns status 3 with a refusal on the console, and
  // the earlier err.txt stays untouched.
  EXPECT_EQ(compile({"prog.sma", "-oout.amx", "-eerr.txt"}), 3);
  EXPECT_THAT(host.console(), HasSubstr("Refused: the AMX file \"out.amx\" cannot be written"));
  EXPECT_EQ(host.file("err.txt"), "earlier\n");
  EXPECT_FALSE(host.has_file("out.amx"));
  EXPECT_EQ(host.open_outputs(), 0);

  host.clear_console();
  // An unopenable assembler file matters only with -a.
  host.make_unopenable("prog.asm");  // without -a no assembler file is made
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 0);
  EXPECT_EQ(compile({"prog.sma", "-a", "-eerr.txt"}), 3);
  EXPECT_THAT(host.console(), HasSubstr("Refused: the assembler file \"prog.asm\" cannot be written"));
}

TEST_F(DriverTest, TheUsageExitCreatesAndDeletesNoFile) {
  host.set_file("err.txt", "keep\n");
  host.set_file("prog.sma", kEmptyMain);
  host.set_file("prog.amx", "old amx");
  // -q is refused with the usage exit 3. Since -eerr.txt came before it, the console stays empty
  // and neither err.txt nor the old AMX file is touched.
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt", "-q"}), 3);
  EXPECT_EQ(host.file("err.txt"), "keep\n");
  EXPECT_EQ(host.file("prog.amx"), "old amx");
  EXPECT_FALSE(host.has_file("prog.asm"));
  EXPECT_EQ(host.console(), "");  // the error file was named before the bad option
  // With no arguments at all, the usage text goes to the console without the Done. summary.
  EXPECT_EQ(compile({}), 3);
  EXPECT_THAT(host.console(), HasSubstr("Usage:"));
  EXPECT_THAT(host.console(), Not(HasSubstr("Done.")));
}

TEST_F(DriverTest, AMissingPrefixFileIsFatal) {
  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"prog.sma", "-pnoprefix.inc", "-eerr.txt"}), 2);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 100: "));
  EXPECT_THAT(host.file("err.txt"), HasSubstr("noprefix.inc"));
  EXPECT_FALSE(host.has_file("prog.asm"));
  EXPECT_FALSE(host.has_file("prog.amx"));
}

TEST_F(DriverTest, TheStatusIsPostedToAnExistingWindowOnly) {
  // Only window 77 exists: -H77 gets one notification with status 2, -H78 gets none, and a clean
  // run posts status 0.
  os.windows = {77};
  EXPECT_EQ(compile({"nothere.sma", "-H77", "-eerr.txt"}), 2);
  ASSERT_EQ(os.notifications.size(), 1u);
  EXPECT_EQ(os.notifications[0], std::make_pair(77L, 2));

  os.notifications.clear();
  EXPECT_EQ(compile({"nothere.sma", "-H78", "-eerr.txt"}), 2);
  EXPECT_TRUE(os.notifications.empty());

  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"prog.sma", "-H77", "-eerr.txt"}), 0);
  ASSERT_EQ(os.notifications.size(), 1u);
  EXPECT_EQ(os.notifications[0].second, 0);
}

TEST_F(DriverTest, TheWorkbenchVectorCompilesTheOverrideScriptQuietly) {
  host.set_file("small-scripts/override.sma", kEmptyMain);
  // The override entry point compiles small-scripts/override.sma with no console output, keeping
  // the AMX file and writing neither an assembler file nor output.txt.
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_TRUE(host.has_file("small-scripts/override.amx"));
  EXPECT_FALSE(host.has_file("small-scripts/override.asm"));
  EXPECT_FALSE(host.has_file("./small-scripts/output.txt"));
  EXPECT_EQ(host.console(), "");
}

TEST_F(DriverTest, TheWorkbenchReadsItsConfigurationFile) {
  host.set_file("small-scripts/override.sma", kEmptyMain);
  // Options in the configuration file apply here: -a gives assembler text instead of an AMX file.
  host.set_file("vex.cfg", "-a\n");
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_TRUE(host.has_file("small-scripts/override.asm"));
  EXPECT_FALSE(host.has_file("small-scripts/override.amx"));
}

TEST_F(DriverTest, TwoCompilationsShareNothing) {
  host.set_file("prog.sma", kEmptyMain);
  // A failed run is followed by a clean one; the second reaches Done., so the first left no state
  // behind.
  EXPECT_EQ(compile({"nothere.sma"}), 2);
  host.clear_console();
  EXPECT_EQ(compile({"prog.sma"}), 0);
  EXPECT_THAT(host.console(), HasSubstr("Done."));
}

TEST_F(DriverTest, ConstantDefinitionsOnTheCommandLineAreEnteredBeforeTheFirstPass) {
  // The 40-letter name is cut to its first 31 letters, which matches the name the script uses, and
  // "zero=" with no value defines zero as 0. The cut raises nothing, so err.txt is never made.
  const std::string name40(40, 'k');
  host.set_file("prog.sma",
                "main() {\n#emit const.pri " + std::string(31, 'k') + "\n#emit const.alt zero\n}\n");
  EXPECT_EQ(compile({"prog.sma", "-a", "-eerr.txt", name40 + "=5", "zero="}), 0);
  EXPECT_FALSE(host.has_file("err.txt"));  // the cut name raises no visible warning
  EXPECT_THAT(host.file("prog.asm"), HasSubstr("\tconst.pri 5\n\tconst.alt 0\n"));
}

TEST_F(DriverTest, AConfigurationFileAskingForDebugInformationMarksTheWorkbenchOutput) {
  host.set_file("small-scripts/override.sma", kEmptyMain);
  host.set_file("vex.cfg", "-d3\n");
  EXPECT_EQ(compile_override_script(host, os), 0);
  const std::string amx = host.file("small-scripts/override.amx");
  ASSERT_GT(amx.size(), 52u);
  // -d3 sets this flag bit in the header byte at offset 8; the next run with -d1 leaves it clear.
  EXPECT_NE(amx[8] & 0x02, 0);  // the header's flags: symbolic information present
  host.set_file("vex.cfg", "-d1\n");
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_EQ(host.file("small-scripts/override.amx")[8] & 0x02, 0);
}

// A full disk, file by file: each output that cannot be written whole is fatal error 101, status 2, and no
// part of it is left; an error file that cannot take its lines says so on the console.
struct FullOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string limited;  // the file that fills up
  std::string message;  // in err.txt, or on the console
};

TEST_F(DriverTest, AnOutputThatDoesNotFitIsFatalAndLeavesNothing) {
  // 500 values, with a line feed after every 16th, make the outputs far larger than the 20-byte
  // limit. The variable that is never used gives err.txt a diagnostic to write.
  std::string source = "new values[] = {";
  for (int i = 0; i < 500; ++i) source += std::to_string(i * 7919) + (i % 16 == 15 ? ",\n" : ",");
  source += "1};\nnew unused;\nmain()\n{\n  return values[1];\n}\n";
  const FullOutputCase cases[] = {
      {"AmxFile", {"-eerr.txt"}, "prog.amx", "fatal error 101: the file \"disk full\" cannot be written"},
      {"AssemblerText",
       {"-a", "-eerr.txt"},
       "prog.asm",
       "fatal error 101: the file \"disk full\" cannot be written"},
      {"Report",
       {"-rreport.txt", "-eerr.txt"},
       "report.txt",
       "fatal error 101: the file \"report.txt\" cannot be written"},
      {"ErrorFile", {"-eerr.txt"}, "err.txt", "fatal error 101: the file \"err.txt\" cannot be written"},
  };
  for (const FullOutputCase& row : cases) {
    SCOPED_TRACE(row.name);
    MemoryHost h;
    h.set_file("prog.sma", source);
    // The limited file starts with old content and may hold at most 20 bytes, so each row also
    // shows that the old file is removed rather than kept.
    h.set_file(row.limited, "old");
    h.limit_size(row.limited, 20);
    std::vector<std::string> all = {"sc", "prog.sma"};
    all.insert(all.end(), row.args.begin(), row.args.end());
    std::vector<const char*> argv;
    for (const auto& a : all) argv.push_back(a.c_str());
    // Each row must end with status 2, the message in err.txt or on the console, no trace of the
    // limited file, no AMX file and no handle left open.
    EXPECT_EQ(compiler_run(static_cast<int>(argv.size()), argv.data(), h, os), 2);
    EXPECT_THAT(h.file("err.txt") + h.console(), HasSubstr(row.message));
    // Neither a cut file nor the old one, which would pass for this compilation's.
    EXPECT_FALSE(h.has_file(row.limited)) << h.file(row.limited);
    EXPECT_FALSE(h.has_file("prog.amx"));
    EXPECT_EQ(h.open_outputs(), 0);
  }
}

// -D comes into effect for the names after it, and only for this compilation: the host's base directory is
// what it was before once compiler_run returns.
TEST_F(DriverTest, TheDirectoryOptionHoldsForOneCompilation) {
  host.set_file("work/prog.sma", kEmptyMain);
  // -Dwork applies to prog.sma, which is named after it, so the AMX file lands in work/. The base
  // directory is empty again once the run returns.
  EXPECT_EQ(compile({"-Dwork", "prog.sma", "-eerr.txt"}), 0);
  EXPECT_TRUE(host.has_file("work/prog.amx"));
  EXPECT_EQ(host.base_directory(), "");
}

}  // namespace
}  // namespace tessera
