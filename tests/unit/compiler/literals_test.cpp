#include "literals.h"

#include <gtest/gtest.h>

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
    return std::vector<cell>(c.literals.pool().begin() + from, c.literals.pool().begin() + c.literals.litidx);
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

}  // namespace
}  // namespace tessera
