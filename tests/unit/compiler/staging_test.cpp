#include "staging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.h"
#include "fake_os.h"

namespace tessera {
namespace {

// A compilation in the second pass with its assembler file open, so that flushed text can be read back.
class StagingTest : public ::testing::Test {
 protected:
  StagingTest() : c(host, os) {
    c.sc_status = statGENERATE;
    c.asm_name = "t.asm";
    c.asm_file = host.open_asm("t.asm");
  }
  std::string output() const { return host.file("t.asm"); }
  Staging& s() { return c.staging; }

  MemoryHost host;
  test::FakeOs os;
  Compilation c;
};

TEST_F(StagingTest, UnstagedPiecesOfALineAreWrittenWhenTheLineFeedArrives) {
  s().staging_write("\tconst.pri ");
  s().staging_write("5");
  EXPECT_EQ(output(), "");
  s().staging_write("\n");
  EXPECT_EQ(output(), "\tconst.pri 5\n");
}

TEST_F(StagingTest, StagedPiecesOfAnInstructionFormOneItemAndTheNextWriteStartsANewOne) {
  s().staging_set(true);
  s().staging_write("\tpush.c ");
  s().staging_write("1");
  s().staging_write("\n");
  EXPECT_EQ(s().stgidx, static_cast<int>(std::string("\tpush.c 1\n").size()) + 1);
  s().staging_write("\tpop.pri\n");
  EXPECT_EQ(s().stgidx, 11 + 10);
  EXPECT_EQ(output(), "");
  s().staging_flush(0);
  s().staging_set(false);
  EXPECT_EQ(output(), "\tpush.c 1\n\tpop.pri\n");
  EXPECT_EQ(s().stgidx, 0);
}

TEST_F(StagingTest, SwitchingStagingOnWritesAnUnfinishedLineFirst) {
  s().staging_write("l.1");
  s().staging_set(true);
  EXPECT_EQ(output(), "l.1");
  s().staging_write("\n");
  s().staging_flush(0);
  s().staging_set(false);
  EXPECT_EQ(output(), "l.1\n");
}

TEST_F(StagingTest, GroupsWriteTheirSegmentsInDescendingOrder) {
  s().staging_set(true);
  s().staging_write("\tbefore\n");
  s().staging_mark(GROUP_START);
  s().staging_mark(SEGMENT_MARK(0));
  s().staging_write("\tA\n");
  s().staging_mark(SEGMENT_MARK(1));
  s().staging_write("\tB1\n");
  // A nested group inside segment 1, as a call inside an argument gives.
  s().staging_mark(GROUP_START);
  s().staging_mark(SEGMENT_MARK(0));
  s().staging_write("\tn0\n");
  s().staging_mark(SEGMENT_MARK(1));
  s().staging_write("\tn1\n");
  s().staging_mark(SEGMENT_MARK(2));
  s().staging_write("\tn2\n");
  s().staging_mark(GROUP_END);
  s().staging_write("\tB2\n");
  s().staging_mark(SEGMENT_MARK(2));
  s().staging_write("\tC\n");
  s().staging_mark(GROUP_END);
  s().staging_write("\tafter\n");
  s().staging_flush(0);
  s().staging_set(false);
  EXPECT_EQ(output(), "\tbefore\n\tC\n\tB1\n\tn2\n\tn1\n\tn0\n\tB2\n\tA\n\tafter\n");
}

TEST_F(StagingTest, DeletingReturnsToTheNotedPositionAndCodeSize) {
  s().staging_set(true);
  s().staging_write("\tkeep\n");
  c.codegen.code_idx = 40;
  int index = -1;
  cell code_size = -1;
  ASSERT_TRUE(s().staging_position(index, code_size));
  s().staging_write("\tconst.pri 1\n");
  c.codegen.code_idx += 8;
  s().staging_delete(index, code_size);
  EXPECT_EQ(s().stgidx, index);
  EXPECT_EQ(c.codegen.code_idx, 40);
  s().staging_flush(0);
  s().staging_set(false);
  EXPECT_EQ(output(), "\tkeep\n");
  EXPECT_FALSE(s().staging_position(index, code_size));
}

TEST_F(StagingTest, AFlushFromANotedIndexWritesOnlyWhatFollowsIt) {
  s().staging_set(true);
  s().staging_write("\tfirst\n");
  int index = 0;
  cell code_size = 0;
  s().staging_position(index, code_size);
  s().staging_write("\tsecond\n");
  s().staging_flush(index);
  EXPECT_EQ(output(), "\tsecond\n");
  EXPECT_EQ(s().stgidx, index);
  s().staging_flush(0);
  s().staging_set(false);
  EXPECT_EQ(output(), "\tsecond\n\tfirst\n");
}

TEST_F(StagingTest, OnlyTheSecondPassWritesButEveryPassResetsTheIndex) {
  for (int status : {statCOLLECT, statDISCARD, statIDLE}) {
    c.sc_status = status;
    s().staging_write("\tunstaged\n");
    s().staging_set(true);
    s().staging_write("\tstaged\n");
    s().staging_flush(0);
    EXPECT_EQ(s().stgidx, 0);
    s().staging_set(false);
    EXPECT_TRUE(s().write_output("\tx\n"));
  }
  EXPECT_EQ(output(), "");
}

// Lines of zeros reach the file in full and the kept copy as counts at their place, which moves up with the
// text when carriage returns before line feeds are dropped (as reading the file back in text mode would).
TEST_F(StagingTest, LinesOfZerosAreKeptAsCountsAtTheirPlace) {
  s().reset_pass();
  s().write_output("DATA\r\n");
  s().write_zero_lines(300, kZeroDumpLine);      // more than one block of 256 lines
  s().write_zero_lines(2, kPoolZeroDumpLine);    // joins the run before it: both are sixteen zeros
  s().write_output("dump 1\r\n");
  s().write_zero_lines(1, kZeroDumpLine);
  std::string file_text = "DATA\r\n";
  for (int i = 0; i < 300; ++i) file_text += kZeroDumpLine;
  file_text += kPoolZeroDumpLine;
  file_text += kPoolZeroDumpLine;
  file_text += "dump 1\r\n";
  file_text += kZeroDumpLine;
  EXPECT_EQ(output(), file_text);

  std::string kept;
  std::vector<Staging::ZeroRun> runs;
  ASSERT_TRUE(s().take_written_text(kept, runs));
  EXPECT_EQ(kept, "DATA\ndump 1\n");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].offset, 5u);
  EXPECT_EQ(runs[0].lines, 302);
  EXPECT_EQ(runs[1].offset, 12u);
  EXPECT_EQ(runs[1].lines, 1);
  EXPECT_FALSE(s().take_written_text(kept, runs));  // handed over once
}

// A write that the file refuses (a full disk) is fatal error 101, and nothing is kept of the text.
TEST_F(StagingTest, AFailedWriteIsFatalError101AndDropsTheKeptText) {
  c.error_file_name = "err.txt";
  host.close_asm(c.asm_file, false, "t.asm");
  host.limit_size("t.asm", kZeroDumpLine.size() * 3);
  c.asm_file = host.open_asm("t.asm");
  s().reset_pass();
  s().write_output("\tnop\n");
  EXPECT_THROW(s().write_zero_lines(1000, kZeroDumpLine), CompilationAbort);
  EXPECT_NE(host.file("err.txt").find("fatal error 101: the file \"disk full\" cannot be written"),
            std::string::npos);
  std::string kept;
  std::vector<Staging::ZeroRun> runs;
  EXPECT_FALSE(s().take_written_text(kept, runs));
}

// Staged bytes arrive one by one; a full buffer grows to one byte more than it holds, plus 512. From the
// first buffer of 513 bytes the capacities are multiples of 513, and the one that would follow 20520 is above
// the limit: a line filling 20520 bytes is accepted, one byte more is fatal.
TEST_F(StagingTest, AStagedLineIsFatalAtTheFirstGrowthAboveTheLimit) {
  c.error_file_name = "err.txt";
  s().staging_set(true);
  ASSERT_EQ(s().stgmax, 513);
  s().staging_write(std::string(sSTG_MAX + 1, 'x'));  // needs more than the limit, but no single growth does
  s().staging_write(std::string(static_cast<std::size_t>(20520 - s().stgidx), 'x'));  // continues the item
  EXPECT_EQ(s().stgidx, 20520);
  EXPECT_EQ(s().stgmax, 20520);
  EXPECT_EQ(host.file("err.txt"), "");
  EXPECT_THROW(s().staging_write("x"), CompilationAbort);
  EXPECT_NE(host.file("err.txt").find("fatal error 102:"), std::string::npos);
  EXPECT_NE(host.file("err.txt").find("staging buffer"), std::string::npos);
}

// An unstaged line asks for its whole length at once: the line, its terminator and one byte more.
TEST_F(StagingTest, AnUnstagedLineNeedingMoreThanTheLimitIsFatal) {
  c.error_file_name = "err.txt";
  EXPECT_THROW(s().staging_write(std::string(sSTG_MAX - 1, 'x')), CompilationAbort);
  EXPECT_NE(host.file("err.txt").find("fatal error 102:"), std::string::npos);
  EXPECT_NE(host.file("err.txt").find("staging buffer"), std::string::npos);
}

TEST_F(StagingTest, TheBufferGrowsToTheRequiredSizePlusFiveHundredTwelve) {
  s().staging_write("\n");
  EXPECT_EQ(s().stgmax, 513);
  s().staging_write(std::string(600, 'y'));  // unstaged: the whole line at once, with room for its terminator
  EXPECT_EQ(s().stgmax, 602 + 512);
  s().staging_write("\n");
  s().free_staging();
  s().staging_set(true);
  EXPECT_EQ(s().stgmax, 513);
  s().staging_write(std::string(600, 'y'));  // staged: growing when byte 513 finds the buffer full
  EXPECT_EQ(s().stgmax, 514 + 512);
  s().staging_write(std::string(500, 'y'));  // continues the unfinished item; full again at 1026
  EXPECT_EQ(s().stgidx, 1101);
  EXPECT_EQ(s().stgmax, 1027 + 512);
  s().staging_mark(GROUP_START);
  EXPECT_EQ(s().stgmax, 1027 + 512);
  s().free_staging();
  EXPECT_EQ(s().stgmax, 0);
}

// Where nothing reads the staged text, the code generator skips its items instead of writing them. Each step
// runs on one buffer that is written and on one that is skipped, which must agree on the bytes in use and the
// capacity after every step: across unfinished lines continued by the next item, deletions back to before and
// after such a join, and markers.
TEST(StagingSkip, ASkippedItemTakesTheBufferAsTheWrittenTextWould) {
  struct Step {
    enum Kind { item, mark_position, back, marker } kind;
    std::string text;  // an item's text, or a marker's byte
    int slot = 0;      // which noted position to note or return to
  };
  const std::vector<std::vector<Step>> scripts = {
      {{Step::item, "\tpush.c 1\n"}, {Step::item, "\tpop.pri\n"}, {Step::item, "l.1\n"}},
      // An unfinished line, continued by the next item, then deleted back to the join and continued again.
      {{Step::item, "\tA\n"},
       {Step::item, "\tconst.pri "},
       {Step::mark_position, "", 0},
       {Step::item, "5\n"},
       {Step::back, "", 0},
       {Step::item, "\tB\n"},
       {Step::back, "", 0},
       {Step::item, "x"},
       {Step::item, "y"},
       {Step::item, "\n"}},
      // Markers between items stop a join; a deletion to before a marker removes it.
      {{Step::item, "\tstack "},
       {Step::marker, std::string(1, GROUP_START)},
       {Step::mark_position, "", 0},
       {Step::marker, std::string(1, SEGMENT_MARK(1))},
       {Step::item, "\tpush.pri\n"},
       {Step::back, "", 0},
       {Step::item, "\tC\n"},
       {Step::marker, std::string(1, GROUP_END)},
       {Step::item, "z\n"}},
  };
  for (std::size_t n = 0; n < scripts.size(); ++n) {
    SCOPED_TRACE(n);
    MemoryHost host_w, host_s;
    test::FakeOs os_w, os_s;
    Compilation written(host_w, os_w), skipped(host_s, os_s);
    written.sc_status = skipped.sc_status = statCOLLECT;
    written.staging.staging_set(true);
    skipped.staging.staging_set(true);
    int notes[2][4] = {};
    cell code = 0;
    for (const Step& step : scripts[n]) {
      switch (step.kind) {
        case Step::item:
          written.staging.staging_write(step.text);
          skipped.staging.staging_skip(step.text.size(), step.text.front(), step.text.back());
          break;
        case Step::mark_position:
          written.staging.staging_position(notes[0][step.slot], code);
          skipped.staging.staging_position(notes[1][step.slot], code);
          break;
        case Step::back:
          written.staging.staging_delete(notes[0][step.slot], 0);
          skipped.staging.staging_delete(notes[1][step.slot], 0);
          break;
        case Step::marker:
          written.staging.staging_mark(step.text[0]);
          skipped.staging.staging_mark(step.text[0]);
          break;
      }
      EXPECT_EQ(skipped.staging.stgidx, written.staging.stgidx) << step.text;
      EXPECT_EQ(skipped.staging.stgmax, written.staging.stgmax) << step.text;
    }
  }
}

TEST(StagingSkip, SkippedItemsReachTheLimitAtTheSameByte) {
  MemoryHost host;
  test::FakeOs os;
  Compilation c(host, os);
  c.error_file_name = "err.txt";
  c.sc_status = statCOLLECT;
  c.staging.staging_set(true);
  const std::string line = "\tload.s.pri fffffff8\n";
  // 20520 bytes are accepted (see the fatal test above): 932 items of 22 bytes with their terminators fit,
  // the next one needs a growth above the limit.
  for (int i = 0; i < 20520 / 22; ++i) c.staging.staging_skip(line.size(), line.front(), line.back());
  EXPECT_EQ(c.staging.stgidx, 20520 / 22 * 22);
  EXPECT_EQ(host.file("err.txt"), "");
  EXPECT_THROW(c.staging.staging_skip(line.size(), line.front(), line.back()), CompilationAbort);
  EXPECT_NE(host.file("err.txt").find("fatal error 102:"), std::string::npos);
}

}  // namespace
}  // namespace tessera
