#include "literals.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "context.h"
#include "fake_os.h"
#include "host.h"

namespace tessera {
namespace {

class LiteralsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.sc_status = statGENERATE;
    c.error_file_name = "errors.txt";
    c.literals.allocate_pool();
  }
  // The cells a string adds, and the text left after it.
  std::vector<cell> store(const std::string& text, bool packed, std::string* rest = nullptr) {
    const int from = c.literals.litidx;
    const char* end =
        packed ? c.literals.add_packed_string(text.c_str()) : c.literals.add_unpacked_string(text.c_str());
    if (rest != nullptr) *rest = end;
    return c.literals.cells_from(from);
  }

  test::FakeOs os;
  MemoryHost host;
  Compilation c{host, os};
};

struct LayoutCase {
  const char* text;
  int char_bits;
  bool packed;
  std::vector<cell> cells;
};

TEST_F(LiteralsTest, StringLayouts) {
  const LayoutCase cases[] = {
      {"abc", 8, true, {0x61626300}},
      {"abcd", 8, true, {0x61626364, 0}},
      {"abcde", 8, true, {0x61626364, 0x65000000}},
      {"", 8, true, {0}},
      {"abc", 16, true, {0x00610062, 0x00630000}},
      {"ab", 16, true, {0x00610062, 0}},
      {"", 16, true, {0}},
      {"ab", 8, false, {97, 98, 0}},
      {"", 8, false, {0}},
      {"ab", 16, false, {97, 98, 0}},
      {"\xc3\xa9", 8, false, {0xc3, 0xa9, 0}},  // bytes are characters 0 to 255
      {"\xff\xfe\xfd\xfc", 8, true, {static_cast<cell>(0xfffefdfcu), 0}},
      {"a^\"b", 8, false, {'a', '"', 'b', 0}},  // an escaped quote does not end the string
      {"a\ab\a", 8, false, {'a', 'b', 0}},      // line joins leave no trace
      {"a\abcd", 8, true, {0x61626364, 0}},
      {"^65;^66", 8, true, {0x41420000}},
  };
  for (const LayoutCase& tc : cases) {
    c.opt.char_bits = tc.char_bits;
    EXPECT_EQ(store(tc.text, tc.packed), tc.cells)
        << tc.text << " " << tc.char_bits << (tc.packed ? " packed" : "");
  }
}

TEST_F(LiteralsTest, StringsStopAtTheClosingQuoteOrTheEndOfTheText) {
  std::string rest;
  EXPECT_EQ(store("ab\" + 1", false, &rest), (std::vector<cell>{'a', 'b', 0}));
  EXPECT_EQ(rest, "\" + 1");
  EXPECT_EQ(store("xyz\"", true, &rest), (std::vector<cell>{0x78797a00}));
  EXPECT_EQ(rest, "\"");
  EXPECT_EQ(store("open^", false, &rest), (std::vector<cell>{'o', 'p', 'e', 'n', 0, 0}));
  EXPECT_EQ(rest, "") << "a control character at the end does not read past it";
}

TEST_F(LiteralsTest, PoolGrowsInStepsOf500AndKeepsItsCells) {
  EXPECT_EQ(c.opt.litmax, 500);
  for (int i = 0; i < 500; ++i) c.literals.literal_add(i * 3);
  EXPECT_EQ(c.opt.litmax, 500);
  c.literals.literal_add(-1);
  EXPECT_EQ(c.opt.litmax, 1000);
  EXPECT_EQ(c.literals.litidx, 501);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(c.literals.at(i), i * 3) << i;
  EXPECT_EQ(c.literals.at(500), -1);
  for (int i = 0; i < 500; ++i) c.literals.literal_add(i);
  EXPECT_EQ(c.opt.litmax, 1500);

  // Cutting the pool back reuses the cells; the capacity never shrinks.
  c.literals.litidx = 2;
  c.literals.literal_add(9);
  EXPECT_EQ(c.literals.at(2), 9);
  EXPECT_EQ(c.opt.litmax, 1500);
}

// Runs of zeros kept as counts read as the cells they stand for, through every way the pool is used: appends,
// cuts of litidx, overwrites and the readers. A plain vector of cells is the model.
class ZeroRunsTest : public LiteralsTest {
 protected:
  void add(cell value) {
    c.literals.literal_add(value);
    model.resize(static_cast<std::size_t>(c.literals.litidx) - 1);
    model.push_back(value);
  }
  void add_zeros(cell count) {
    const std::size_t before = model.size();
    c.literals.literal_add_zeros(count);
    model.resize(before + static_cast<std::size_t>(count), 0);
  }
  void cut(int litidx) {
    c.literals.litidx = litidx;
    model.resize(static_cast<std::size_t>(litidx));
  }
  void set(int index, cell value) {
    c.literals.literal_set(index, value);
    model[static_cast<std::size_t>(index)] = value;
  }
  // Every reader agrees with the model.
  void check(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(c.literals.litidx, static_cast<int>(model.size()));
    EXPECT_EQ(c.literals.cells_from(0), model);
    for (int i = 0; i < c.literals.litidx; ++i) {
      ASSERT_EQ(c.literals.at(i), model[static_cast<std::size_t>(i)]) << "at " << i;
      const int zeros = c.literals.zeros_at(i);
      ASSERT_LE(i + zeros, c.literals.litidx) << "a run ends within the pool, at " << i;
      for (int k = i; k < i + zeros; ++k) ASSERT_EQ(model[static_cast<std::size_t>(k)], 0) << "run at " << i;
      bool uniform = true;
      for (std::size_t k = static_cast<std::size_t>(i); k < model.size(); ++k)
        uniform = uniform && model[k] == model[static_cast<std::size_t>(i)];
      ASSERT_EQ(c.literals.uniform_from(i), uniform) << "uniform from " << i;
    }
  }
  std::vector<cell> model;
};

TEST_F(ZeroRunsTest, RunsReadAsTheirZerosThroughAppendsCutsAndOverwrites) {
  add(7);
  add_zeros(40);
  check("a run after a cell");
  EXPECT_GT(c.literals.zeros_at(1), 0) << "a long run is kept as a count";
  add(8);
  add_zeros(3);  // a short run is stored as cells
  EXPECT_EQ(c.literals.zeros_at(42), 0);
  add_zeros(100);
  add_zeros(50);  // joins the run before it
  add(9);
  check("runs between cells");
  cut(120);  // inside the second run
  add(10);
  check("a cut inside a run, then a cell");
  cut(20);  // inside the first run: the runs after it are dropped
  add_zeros(64);
  add(11);
  check("a cut, then a run that continues the cut one");
  set(0, 5);
  set(c.literals.litidx - 1, 12);
  check("an overwrite of a cell");
  set(30, 13);  // inside a run: the runs become cells
  check("an overwrite inside a run");
  cut(0);
  add_zeros(33);
  check("only zeros");
  cut(0);
  add(4);
  add(4);
  check("no runs left");
}

// An array argument's default value is taken out of the pool and put back at each first use: the same cells,
// the runs still counts.
TEST_F(ZeroRunsTest, CellsTakenOutAndPutBackAreTheSame) {
  add(3);
  add(1);
  add_zeros(40);
  add(2);
  add_zeros(5);
  add_zeros(200);
  const LiteralCells taken = c.literals.take_cells(1);
  EXPECT_EQ(taken.size(), 247);
  EXPECT_EQ(taken.zero_runs.size(), 2u);
  EXPECT_EQ(taken.cells.size(), 7u) << "1, 2 and the short run's five zeros";
  const std::vector<cell> expected = c.literals.cells_from(1);
  cut(1);
  add(6);
  const int start = c.literals.litidx;
  c.literals.add_cells(taken);
  model.insert(model.end(), expected.begin(), expected.end());
  check("put back after a cell of its own");
  EXPECT_EQ(c.literals.cells_from(start), expected);
  EXPECT_EQ(c.opt.litmax, 500);
}

// Straight on the pool, without the model: a model of this size would itself take 400 MB.
TEST_F(LiteralsTest, ALongRunTakesNoCellsAndTheCountStopsAtTheLargestInt) {
  Literals& lit = c.literals;
  lit.literal_add(1);
  lit.literal_add_zeros(100'000'000);
  lit.literal_add(2);
  EXPECT_EQ(c.opt.litmax, 500) << "the zeros are not stored";
  EXPECT_EQ(lit.litidx, 100'000'002);
  EXPECT_EQ(lit.at(100'000'001), 2);
  EXPECT_EQ(lit.at(50'000'000), 0);
  EXPECT_EQ(lit.zeros_at(16), 100'000'000 - 15);
  EXPECT_FALSE(lit.uniform_from(0));
  EXPECT_FALSE(lit.uniform_from(1));
  lit.litidx = 1;
  lit.literal_add_zeros(100'000'000);
  EXPECT_TRUE(lit.uniform_from(1));

  EXPECT_THROW(lit.literal_add_zeros(INT_MAX - 10), CompilationAbort);
  EXPECT_NE(host.file("errors.txt").find("fatal error 102"), std::string::npos);
}

}  // namespace
}  // namespace tessera
