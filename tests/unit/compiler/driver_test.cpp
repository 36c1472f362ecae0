#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "compile_fixture.h"
#include "compiler.h"

namespace tessera {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::CompileTest;

constexpr const char* kEmptyMain = "main()\n{\n}\n";

using DriverTest = CompileTest;

TEST_F(DriverTest, ACleanCompilationKeepsTheAmxFileAndDeletesTheAssemblerFile) {
  host.set_file("prog.sma", kEmptyMain);
  host.set_file("err.txt", "left by an earlier compilation\n");
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 0);
  EXPECT_FALSE(host.has_file("err.txt"));  // deleted at the start, never written
  EXPECT_FALSE(host.has_file("prog.asm"));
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
  EXPECT_THAT(host.console(), HasSubstr("\nCompilation aborted.\n1 Error.\n"));
}

TEST_F(DriverTest, OutputFilesThatCannotBeCreatedAreFatalErrorOneHundredOne) {
  host.set_file("prog.sma", kEmptyMain);
  host.make_unopenable("prog.asm");
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 2);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 101: "));
  EXPECT_THAT(host.file("err.txt"), HasSubstr("prog.asm"));
  EXPECT_FALSE(host.has_file("prog.amx"));

  MemoryHost other;
  other.set_file("prog.sma", kEmptyMain);
  other.make_unopenable("out.amx");
  const char* argv[] = {"sc", "prog.sma", "-oout.amx", "-eerr.txt"};
  EXPECT_EQ(compiler_run(4, argv, other, os), 2);
  EXPECT_THAT(other.file("err.txt"), HasSubstr("out.amx"));
  EXPECT_FALSE(other.has_file("prog.asm"));  // the assembler file it had created is gone again
}

TEST_F(DriverTest, TheUsageExitCreatesAndDeletesNoFile) {
  host.set_file("err.txt", "keep\n");
  host.set_file("prog.sma", kEmptyMain);
  host.set_file("prog.amx", "old amx");
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt", "-q"}), 3);
  EXPECT_EQ(host.file("err.txt"), "keep\n");
  EXPECT_EQ(host.file("prog.amx"), "old amx");
  EXPECT_FALSE(host.has_file("prog.asm"));
  EXPECT_EQ(host.console(), "");  // the error file was named before the bad option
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
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_TRUE(host.has_file("small-scripts/override.amx"));
  EXPECT_FALSE(host.has_file("small-scripts/override.asm"));
  EXPECT_FALSE(host.has_file("./small-scripts/output.txt"));
  EXPECT_EQ(host.console(), "");
}

TEST_F(DriverTest, TheWorkbenchReadsItsConfigurationFile) {
  host.set_file("small-scripts/override.sma", kEmptyMain);
  host.set_file("vex.cfg", "-a\n");
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_TRUE(host.has_file("small-scripts/override.asm"));
  EXPECT_FALSE(host.has_file("small-scripts/override.amx"));
}

TEST_F(DriverTest, TwoCompilationsShareNothing) {
  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"nothere.sma"}), 2);
  host.clear_console();
  EXPECT_EQ(compile({"prog.sma"}), 0);
  EXPECT_THAT(host.console(), HasSubstr("Done."));
}

TEST_F(DriverTest, ConstantDefinitionsOnTheCommandLineAreEnteredBeforeTheFirstPass) {
  const std::string name40(40, 'k');
  host.set_file("prog.sma", "main() {\n#emit const.pri " + std::string(31, 'k') + "\n#emit const.alt zero\n}\n");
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
  EXPECT_NE(amx[8] & 0x02, 0);  // the header's flags: symbolic information present
  host.set_file("vex.cfg", "-d1\n");
  EXPECT_EQ(compile_override_script(host, os), 0);
  EXPECT_EQ(host.file("small-scripts/override.amx")[8] & 0x02, 0);
}

}  // namespace
}  // namespace tessera
