#include "positions.h"

#include <gtest/gtest.h>

#include "documents.h"

namespace tessera::lsp {
namespace {

TEST(Positions, SplitsLinesAtEveryLineEndTheCompilerKnows) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\n", {"", "", ""}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(split_lines(row.text), row.lines);
  }
}

// é is two bytes and one unit, € three bytes and one unit, 😀 four bytes and two units (a surrogate pair).
TEST(Positions, CountsUtf16UnitsOfUtf8Bytes) {
  const std::string line = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const struct {
    std::size_t bytes;
    int units;
  } cases[] = {{0, 0}, {1, 1}, {3, 2}, {6, 3}, {10, 5}, {11, 6}, {400, 6}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(utf16_length(line, row.bytes), row.units);
  }
  // A malformed byte is one unit, and a sequence cut off at the end of the line is one unit per byte.
  EXPECT_EQ(utf16_length("\xFF"
                         "a",
                         2),
            2);
  EXPECT_EQ(utf16_length("a\xE2\x82", 3), 3);
}

TEST(Positions, FindsTheByteOffsetOfAPositionClampedToTheText) {
  const std::string text = "ab\r\n\xF0\x9F\x98\x80x\ny";
  const struct {
    long long line;
    long long character;
    std::size_t offset;
  } cases[] = {
      {0, 0, 0},   {0, 2, 2},  {0, 99, 2},             // past the end of a line: its end, before the line end
      {1, 0, 4},   {1, 2, 8},  {1, 3, 9},  {1, 1, 8},  // inside the surrogate pair: after the character
      {2, 1, 11},  {7, 0, 11},                         // past the last line: the end of the text
      {-1, -5, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.line) + ":" + std::to_string(row.character));
    EXPECT_EQ(byte_offset(text, row.line, row.character), row.offset);
  }
}

TEST(Uris, ConvertFileUrisToPathsAndBack) {
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/a/x.sma", "/home/a/x.sma"},
      {"file://localhost/home/a/x.sma", "/home/a/x.sma"},
      {"FILE:///a/b%20c/%C3%A9.sma", "/a/b c/\xC3\xA9.sma"},
      {"file:///a/./b/../c.sma", "/a/c.sma"},
      {"untitled:Untitled-1", std::nullopt},
      {"file://otherhost/a.sma", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file://", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(uri_to_path(row.uri), row.path);
  }
  const std::string path = "/a/b c/\xC3\xA9#%.sma";
  EXPECT_EQ(path_to_uri(path), "file:///a/b%20c/%C3%A9%23%25.sma");
  EXPECT_EQ(uri_to_path(path_to_uri(path)), path);
}

TEST(Documents, AppliesWholeAndRangedChangesAndRefusesUnknownDocuments) {
  Documents documents;
  ASSERT_TRUE(documents.open("file:///d.sma", 1, "main() {\n}\n"));
  EXPECT_FALSE(documents.open("untitled:1", 1, "x"));
  EXPECT_FALSE(documents.change("file:///other.sma", 2, nlohmann::json::array({{{"text", "x"}}})));

  ASSERT_TRUE(documents.change("file:///d.sma", 2, nlohmann::json::array({{{"text", "one\ntwo\n"}}})));
  EXPECT_EQ(documents.find("file:///d.sma")->text, "one\ntwo\n");
  EXPECT_EQ(documents.find("file:///d.sma")->version, 2);

  // A ranged change, then one whose range lies past the end of the text (clamped to its end).
  const nlohmann::json ranged = nlohmann::json::array(
      {{{"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 3}}}}},
        {"text", "2"}},
       {{"range", {{"start", {{"line", 9}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 4}}}}},
        {"text", "end"}}});
  ASSERT_TRUE(documents.change("file:///d.sma", 3, ranged));
  EXPECT_EQ(documents.find("file:///d.sma")->text, "one\n2\nend");

  // A malformed change leaves the document as it was.
  EXPECT_THROW(documents.change("file:///d.sma", 4, nlohmann::json::array({{{"range", 1}, {"text", "x"}}})),
               nlohmann::json::exception);
  EXPECT_EQ(documents.find("file:///d.sma")->text, "one\n2\nend");
  EXPECT_EQ(documents.find("file:///d.sma")->version, 3);

  EXPECT_TRUE(documents.close("file:///d.sma"));
  EXPECT_FALSE(documents.close("file:///d.sma"));
  EXPECT_EQ(documents.find("file:///d.sma"), nullptr);
}

}  // namespace
}  // namespace tessera::lsp
