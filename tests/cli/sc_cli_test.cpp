// The console compiler run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kSc = std::string(TESSERA_BIN_DIR) + "/sc";

// Runs sc in `dir` with element 0 of the vector "sc".
ProcessResult sc(const TempDir& dir, std::vector<std::string> args,
                 const std::map<std::string, std::string>& env = {}) {
  args.insert(args.begin(), "sc");
  return run_process(kSc, args, dir.path(), env);
}

std::string spaced(int n, const std::string& word) {
  std::string text;
  for (int i = 0; i < n; ++i) text += word + (i % 2 ? "\n" : " ");
  return text;
}

TEST(ScCommand, WithoutArgumentsPrintsTheBannerAndUsageAndExitsThree) {
  TempDir dir;
  ProcessResult r = sc(dir, {});
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.out, StartsWith("Tessera compiler 2.1.0\t\t"));
  EXPECT_THAT(r.out, HasSubstr("Usage:   sc <filename> [options]\n"));
  EXPECT_THAT(r.out, HasSubstr("Press the space bar to continue, or \"Esc\" to abort"));
  // Without a terminal the pause acts as if a key code of 0 arrived: the rest is not shown.
  EXPECT_THAT(r.out, Not(HasSubstr("-S<num>")));
  EXPECT_TRUE(dir.snapshot().empty());
}

// A zero-filled array of 100 million cells is 230 MB of assembler text, which goes to the temporary file;
// the compiler keeps none of it in memory (a fuzz input with an array of 477 million cells and some errors took
// 2 GB). With the error nothing is assembled, and neither file is left.
TEST(ScCommand, TheTextOfAHugeZeroFilledArrayIsNotHeldInMemory) {
  TempDir dir;
  dir.write("big.sma", "new s[100000000];\nmain()\n{\n  return s[5] + undefined;\n}\n");
  const ProcessResult r = sc(dir, {"big.sma", "-eerr.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(dir.read("err.txt"), HasSubstr("error 017: "));
  EXPECT_LT(r.peak_kib, 100 * 1024);
  EXPECT_FALSE(dir.exists("big.asm"));
  EXPECT_FALSE(dir.exists("big.amx"));
}

// The literal pool keeps long runs of zeros as counts: padded rows, a static local's zeros, a series of zeros
// and an argument's default value cost no memory for their size.
TEST(ScCommand, RunsOfZerosInTheLiteralPoolAreNotHeldInMemory) {
  for (const char* declaration : {"new s[2][50000000] = {{1, 2, 3}, {4, 5, 6}};\nmain()\n{\n",
                                  "main()\n{\n  static s[100000000] = {1, 2, 3};\n",
                                  "main()\n{\n  static s[100000000] = {0, ...};\n",
                                  "f(const d[2][50000000] = {{1}, {2}})\n  return d[1][0];\n"
                                  "main()\n{\n  new s[2];\n  s[0] = f();\n"}) {
    TempDir dir;
    dir.write("big.sma", std::string(declaration) + "  return s[1] + undefined;\n}\n");
    const ProcessResult r = sc(dir, {"big.sma", "-eerr.txt"});
    EXPECT_EQ(r.status, 2) << declaration;
    EXPECT_THAT(dir.read("err.txt"), HasSubstr("error 017: ")) << declaration;
    EXPECT_LT(r.peak_kib, 100 * 1024) << declaration;
  }
}

TEST(ScCommand, ARejectedCommandLineCreatesAndDeletesNoFile) {
  TempDir dir;
  dir.write("err.txt", "from before\n");
  dir.write("prog.sma", "main()\n{\n}\n");
  dir.write("prog.amx", "an older program");
  const auto before = dir.snapshot();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"prog.sma", "-eerr.txt", "-A6"},
                                               {"-Z", "prog.sma", "-eerr.txt"},
                                               {"prog.sma", "other.sma", "-eerr.txt"},
                                               {"-eerr.txt"}}) {
    ProcessResult r = sc(dir, args);
    EXPECT_EQ(r.status, 3) << args[0];
    EXPECT_EQ(dir.snapshot(), before) << args[0];
  }
}

// Numbers too large for their setting once wrapped into 32 bits (an alignment of 0 or a negative one, a stack
// of 64 cells, a constant of 5) or made a gigabyte of padding; now each is refused like any invalid value.
TEST(ScCommand, ANumberTooLargeForItsSettingIsRefusedAndLeavesNothingBehind) {
  TempDir dir;
  dir.write("err.txt", "from before\n");
  dir.write("prog.sma", "main()\n{\n}\n");
  dir.write("prog.amx", "an older program");
  const auto before = dir.snapshot();
  for (const char* arg :
       {"-A4294967296", "-A2147483648", "-A1073741824", "-S4294967360", "-s4294967296", "K=4294967301"}) {
    ProcessResult r = sc(dir, {"-eerr.txt", "prog.sma", arg});
    EXPECT_EQ(r.status, 3) << arg;
    EXPECT_EQ(r.out, "") << arg;
    EXPECT_EQ(dir.snapshot(), before) << arg;
  }
  ProcessResult r = sc(dir, {"-eerr.txt", "prog.sma", "-A4096"});  // the largest alignment
  EXPECT_EQ(r.status, 0) << dir.read("err.txt");
  EXPECT_TRUE(dir.exists("prog.amx"));
  EXPECT_FALSE(dir.exists("prog.asm"));
}

TEST(ScCommand, AMissingSourceLeavesOneLineInAFreshErrorFile) {
  TempDir dir;
  dir.write("err.txt", "a line from an earlier run\nand another\n");
  ProcessResult r = sc(dir, {"nothere.sma", "-eerr.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string err = dir.read("err.txt");
  EXPECT_THAT(err, StartsWith("nothere.sma(0) : fatal error 100: "));
  EXPECT_THAT(err, HasSubstr("nothere.sma\""));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(dir.exists("nothere.asm"));
  EXPECT_FALSE(dir.exists("nothere.amx"));
}

TEST(ScCommand, AResponseFileTakesNinetyNineArgumentsAndNoMore) {
  TempDir dir;
  dir.write("ok.rsp", spaced(98, "-t4") + "nothere.sma");
  ProcessResult r = sc(dir, {"-eerr.txt", "@ok.rsp"});
  EXPECT_EQ(r.status, 2);  // the 99th argument, the source name, was read: it cannot be opened
  EXPECT_THAT(dir.read("err.txt"), HasSubstr("fatal error 100: "));

  dir.write("full.rsp", spaced(99, "-t4") + "nothere.sma");
  r = sc(dir, {"-eerr.txt", "@full.rsp"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(dir.read("err.txt"), HasSubstr("fatal error 102: "));
  EXPECT_THAT(dir.read("err.txt"), HasSubstr("option table"));
}

TEST(ScCommand, TheIncludeDirectoryBesideTheProgramIsSearched) {
  TempDir dir;
  dir.write("uses.sma", "#include <amxrun>\nmain()\n{\n}\n");
  ProcessResult r = sc(dir, {"uses.sma", "-eerr.txt"});
  EXPECT_EQ(r.status, 0) << dir.read("err.txt");
  EXPECT_TRUE(dir.exists("uses.amx"));
  // The same name in a directory given with -i is not reached: the program's own directory comes first.
  dir.write("mine/amxrun.inc", "#emit bogus\n");
  r = sc(dir, {"uses.sma", "-imine", "-eerr.txt"});
  EXPECT_EQ(r.status, 0) << dir.read("err.txt");
}

TEST(ScCommand, DirectoryOptionMakesLaterNamesRelativeToIt) {
  TempDir dir;
  dir.write("sub/keep", "");
  ProcessResult r = sc(dir, {"-Dsub", "nothere.sma", "-eerr.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(dir.exists("sub/err.txt"));
  r = sc(dir, {"-DZ:" + dir.path() + "/sub", "nothere.sma", "-eerr2.txt"});
  EXPECT_TRUE(dir.exists("sub/err2.txt"));  // the drive prefix is ignored
}

}  // namespace
}  // namespace tessera::test
