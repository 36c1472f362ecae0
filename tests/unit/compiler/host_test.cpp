#include "host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessera {
namespace {

namespace fs = std::filesystem;

// The file-backed host in a fresh directory, and the in-memory host, behind one interface so that every case
// runs against both.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Host& host() = 0;
  virtual void put(const std::string& name, const std::string& contents) = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual std::string contents(const std::string& name) = 0;
};

class DiskBackend : public Backend {
 public:
  DiskBackend() {
    char tmpl[] = "/tmp/tessera-host-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~DiskBackend() override { fs::remove_all(dir_); }
  Host& host() override { return host_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& text) override {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  bool exists(const std::string& name) override { return fs::exists(path(name)); }
  std::string contents(const std::string& name) override {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
  FileHost host_;
};

class MemoryBackend : public Backend {
 public:
  Host& host() override { return host_; }
  void put(const std::string& name, const std::string& text) override { host_.set_file(name, text); }
  bool exists(const std::string& name) override { return host_.has_file(name); }
  std::string contents(const std::string& name) override { return host_.file(name); }
  MemoryHost host_;
};

class HostServices : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      disk_ = std::make_unique<DiskBackend>();
      b_ = disk_.get();
    } else {
      b_ = &memory_;
    }
  }
  // Names as the host sees them: inside the temporary directory for the disk backend.
  std::string name(const std::string& n) { return disk_ ? disk_->path(n) : n; }

  Backend* b_ = nullptr;
  std::unique_ptr<DiskBackend> disk_;
  MemoryBackend memory_;
};

TEST_P(HostServices, SourceLinesAreSplitAtTheBufferSizeAndCrLfReadsAsLf) {
  std::string long_line(600, 'x');
  b_->put("a.sma", "one\r\ntwo\n" + long_line + "\nlast");
  Host& h = b_->host();
  HostHandle f = h.open_source(name("a.sma"));
  ASSERT_NE(f, NO_HANDLE);
  char buffer[512];
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "one\n");
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "two\n");
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(511, 'x'));  // at most size-1 characters
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(89, 'x') + "\n");
  EXPECT_FALSE(h.source_at_end(f));
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "last");
  EXPECT_EQ(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(h.source_at_end(f));
  h.close_source(f);
}

// A file larger than the disk host's read block, with CR LF pairs, lone CRs and long lines, one CR LF pair
// split by the block boundary and a CR as the last character: read line by line with a small buffer, it gives
// the text with CR LF and lone CRs turned into LF, cut after each LF and after every size-1 characters. A
// position taken in the second block leads back to the same lines.
TEST_P(HostServices, LinesAcrossReadBlocksMatchTheTextWithCrLfTurnedIntoLf) {
  std::string text;
  for (int i = 0; text.size() < 65535 - 20; ++i) {
    text += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    text += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\rx\n" : "\n";
  }
  text.resize(65535, 'p');
  text += "\r\n";  // the CR ends the first block of 65536 characters, the LF begins the next
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i % 300), 'q') + "\r\n";
  text += "end\r";

  std::string converted;  // CR LF and a lone CR read as LF
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      converted += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      converted += '\n';
    }
  }
  constexpr int kSize = 100;
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < converted.size();) {
    const std::size_t lf = converted.find('\n', at);
    const std::size_t end = std::min(lf == std::string::npos ? converted.size() : lf + 1, at + kSize - 1);
    expected.push_back(converted.substr(at, end - at));
    at = end;
  }

  b_->put("big.sma", text);
  Host& h = b_->host();
  HostHandle f = h.open_source(name("big.sma"));
  ASSERT_NE(f, NO_HANDLE);
  char buffer[kSize];
  std::vector<std::string> lines;
  SourcePosition mark;
  std::size_t mark_line = 0;
  while (h.read_source_line(f, buffer, sizeof buffer) != nullptr) {
    lines.push_back(buffer);
    if (lines.size() == expected.size() - 500) {
      mark = h.get_source_position(f);
      mark_line = lines.size();
    }
  }
  EXPECT_TRUE(h.source_at_end(f));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;

  h.set_source_position(f, mark);
  for (std::size_t i = mark_line; i < expected.size(); ++i) {
    ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
    ASSERT_EQ(std::string(buffer), expected[i]) << "line " << i << " after the return";
  }
  EXPECT_EQ(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  h.close_source(f);
}

// Every line end reads as one line feed: LF, CR LF and a lone CR (old Mac files), in any mix; CR CR is two
// line ends, LF CR too.
TEST_P(HostServices, ALoneCrEndsALineAsLfAndCrLfDo) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\rb\rc", {"a\n", "b\n", "c"}},
      {"a\r\nb\nc\rd\r", {"a\n", "b\n", "c\n", "d\n"}},
      {"a\r\rb", {"a\n", "\n", "b"}},
      {"a\n\rb", {"a\n", "\n", "b"}},
      {"\r", {"\n"}},
      {"// note\rmain() {}\r", {"// note\n", "main() {}\n"}},
  };
  Host& h = b_->host();
  for (const auto& [text, expected] : cases) {
    b_->put("cr.sma", text);
    HostHandle f = h.open_source(name("cr.sma"));
    ASSERT_NE(f, NO_HANDLE);
    std::vector<std::string> lines;
    char buffer[64];
    while (h.read_source_line(f, buffer, sizeof buffer) != nullptr) lines.push_back(buffer);
    EXPECT_EQ(lines, expected);
    h.close_source(f);
  }
}

TEST_P(HostServices, SourcePositionReturnsToAnEarlierLine) {
  b_->put("a.sma", "first\nsecond\nthird\n");
  Host& h = b_->host();
  HostHandle f = h.open_source(name("a.sma"));
  char buffer[64];
  h.read_source_line(f, buffer, sizeof buffer);
  const SourcePosition mark = h.get_source_position(f);
  h.read_source_line(f, buffer, sizeof buffer);
  h.read_source_line(f, buffer, sizeof buffer);
  h.read_source_line(f, buffer, sizeof buffer);  // reaches the end
  h.set_source_position(f, mark);
  EXPECT_FALSE(h.source_at_end(f));
  ASSERT_NE(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "second\n");
  h.close_source(f);
}

// The second pass moves ahead to positions the first pass took (past the body of an unused function):
// forward and back within the block read last, and forward past it.
TEST_P(HostServices, SourcePositionMovesAheadAndBackWithinAndPastTheBlockRead) {
  std::string text;
  for (int i = 0; i < 9000; ++i) text += "line " + std::to_string(i) + "\n";  // beyond one 64 KB block
  b_->put("p.sma", text);
  Host& h = b_->host();
  HostHandle f = h.open_source(name("p.sma"));
  ASSERT_NE(f, NO_HANDLE);
  char buffer[64];
  std::vector<SourcePosition> after;  // after[i]: the position after line i
  while (h.read_source_line(f, buffer, sizeof buffer) != nullptr) after.push_back(h.get_source_position(f));
  ASSERT_EQ(after.size(), 9000u);
  const auto line_after = [&](std::size_t i) {
    h.set_source_position(f, after[i]);
    EXPECT_FALSE(h.source_at_end(f));
    return h.read_source_line(f, buffer, sizeof buffer) != nullptr ? std::string(buffer)
                                                                   : std::string("-none-");
  };
  EXPECT_EQ(line_after(0), "line 1\n");
  EXPECT_EQ(line_after(40), "line 41\n");      // ahead within the block
  EXPECT_EQ(line_after(2), "line 3\n");        // back within it
  EXPECT_EQ(line_after(8500), "line 8501\n");  // ahead past it
  EXPECT_EQ(line_after(8400), "line 8401\n");
  h.set_source_position(f, after[8999]);
  EXPECT_EQ(h.read_source_line(f, buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(h.source_at_end(f));
  h.close_source(f);
}

TEST_P(HostServices, MissingSourceGivesNoHandle) {
  EXPECT_EQ(b_->host().open_source(name("absent.sma")), NO_HANDLE);
  EXPECT_FALSE(b_->host().file_readable(name("absent.sma")));
}

TEST_P(HostServices, AssemblerFileIsWrittenReadBackAndDeletedOnRequest) {
  Host& h = b_->host();
  b_->put("x.asm", "old contents that must be truncated\n");
  HostHandle a = h.open_asm(name("x.asm"));
  ASSERT_NE(a, NO_HANDLE);
  EXPECT_TRUE(h.write_asm_line(a, "\tconst.pri 5\n"));
  EXPECT_TRUE(h.write_asm_line(a, "\tretn\n"));
  h.rewind_asm(a);
  char buffer[64];
  ASSERT_NE(h.read_asm_line(a, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "\tconst.pri 5\n");
  ASSERT_NE(h.read_asm_line(a, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "\tretn\n");
  EXPECT_EQ(h.read_asm_line(a, buffer, sizeof buffer), nullptr);
  h.close_asm(a, false, name("x.asm"));
  EXPECT_EQ(b_->contents("x.asm"), "\tconst.pri 5\n\tretn\n");
  // A none handle with the delete flag still removes the named file.
  h.close_asm(NO_HANDLE, true, name("x.asm"));
  EXPECT_FALSE(b_->exists("x.asm"));
}

// Writes of every size, small ones that are gathered before they reach the file and pieces larger than any
// block, keep their order and their count, whether the file is then read back, measured or closed.
TEST_P(HostServices, SmallAndLargeWritesKeepTheirOrderAndLength) {
  Host& h = b_->host();
  std::vector<std::string> pieces;
  for (int i = 0; i < 6000; ++i)
    pieces.push_back("\tline " + std::to_string(i) + std::string(i % 37, 'x') + "\n");
  pieces.insert(pieces.begin() + 3000, std::string(70000, 'L') + "\n");
  pieces.insert(pieces.begin() + 10, std::string(65535, 'M') + "\n");
  std::string expected;
  for (const std::string& piece : pieces) expected += piece;

  HostHandle a = h.open_asm(name("big.asm"));
  ASSERT_NE(a, NO_HANDLE);
  for (const std::string& piece : pieces) ASSERT_TRUE(h.write_asm_line(a, piece));
  h.rewind_asm(a);
  std::string read_back;
  char buffer[300];
  while (h.read_asm_line(a, buffer, sizeof buffer) != nullptr) read_back += buffer;
  EXPECT_EQ(read_back.size(), expected.size());
  EXPECT_TRUE(read_back == expected);
  h.close_asm(a, false, name("big.asm"));
  EXPECT_TRUE(b_->contents("big.asm") == expected);

  HostHandle f = h.open_binary(name("big.amx"));
  ASSERT_NE(f, NO_HANDLE);
  long length = 0;
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(h.write_binary(f, piece.data(), piece.size()));
    length += static_cast<long>(piece.size());
    if (piece.size() > 1000) {
      EXPECT_EQ(h.sc_lengthbin(f), length);
    }
  }
  EXPECT_EQ(h.sc_lengthbin(f), length);
  h.close_binary(f, false, name("big.amx"));
  EXPECT_TRUE(b_->contents("big.amx") == expected);
}

TEST_P(HostServices, BinaryFileCountsItsLengthAndIsDeletedOnRequest) {
  Host& h = b_->host();
  HostHandle f = h.open_binary(name("x.amx"));
  ASSERT_NE(f, NO_HANDLE);
  EXPECT_TRUE(h.write_binary(f, "", 0));  // nothing to write is a success
  EXPECT_TRUE(h.write_binary(f, "\x01\x02\r\n\x00", 5));
  EXPECT_EQ(h.sc_lengthbin(f), 5);
  h.rewind_binary(f);
  EXPECT_EQ(h.sc_lengthbin(f), 0);
  EXPECT_TRUE(h.write_binary(f, "\x09", 1));
  h.close_binary(f, false, name("x.amx"));
  EXPECT_EQ(b_->contents("x.amx"), std::string("\x09\x02\r\n\x00", 5));  // binary: bytes unchanged
  HostHandle g = h.open_binary(name("y.amx"));
  h.close_binary(g, true, name("y.amx"));
  EXPECT_FALSE(b_->exists("y.amx"));
  EXPECT_TRUE(b_->exists("x.amx"));
}

TEST_P(HostServices, AppendedTextAccumulatesAndDeletingAMissingFileIsHarmless) {
  Host& h = b_->host();
  EXPECT_TRUE(h.append_text(name("err.txt"), "line 1\n"));
  EXPECT_TRUE(h.append_text(name("err.txt"), "line 2\n"));
  h.finish_appending();
  EXPECT_EQ(b_->contents("err.txt"), "line 1\nline 2\n");
  h.delete_file(name("err.txt"));
  EXPECT_FALSE(b_->exists("err.txt"));
  h.delete_file(name("err.txt"));
}

// The appended file stays open between appends: whatever else touches it, or another appended file, first
// gets the text written so far, and an append after a deletion starts a new file.
TEST_P(HostServices, AppendedTextIsWholeBeforeTheFileIsUsedOtherwise) {
  Host& h = b_->host();
  b_->put("old.txt", "old\n");
  EXPECT_TRUE(h.append_text(name("old.txt"), "new 1\n"));
  EXPECT_TRUE(h.append_text(name("old.txt"), "new 2\n"));
  std::string read;
  EXPECT_TRUE(h.read_whole_file(name("old.txt"), read));
  EXPECT_EQ(read, "old\nnew 1\nnew 2\n");

  EXPECT_TRUE(h.append_text(name("old.txt"), "new 3\n"));
  EXPECT_TRUE(h.append_text(name("other.txt"), "a\n"));  // finishes old.txt
  EXPECT_EQ(b_->contents("old.txt"), "old\nnew 1\nnew 2\nnew 3\n");

  h.delete_file(name("other.txt"));
  EXPECT_FALSE(b_->exists("other.txt"));
  EXPECT_TRUE(h.append_text(name("other.txt"), "b\n"));
  h.finish_appending();
  EXPECT_EQ(b_->contents("other.txt"), "b\n");
  h.finish_appending();  // nothing open: harmless
}

TEST_P(HostServices, WholeFileReadsAsText) {
  b_->put("opts.rsp", "-d3\r\n-t4 x.sma\n");
  std::string text;
  ASSERT_TRUE(b_->host().read_whole_file(name("opts.rsp"), text));
  EXPECT_EQ(text, "-d3\n-t4 x.sma\n");
  EXPECT_FALSE(b_->host().read_whole_file(name("none.rsp"), text));
}

// An output replaces its target only when committed; until then, and after a discard, the target is as it
// was, and no other file is left in the directory.
TEST_P(HostServices, AnOutputReplacesItsTargetOnlyWhenCommitted) {
  Host& h = b_->host();
  b_->put("out.amx", "old");
  HostHandle out = h.open_output(name("out.amx"));
  ASSERT_NE(out, NO_HANDLE);
  EXPECT_TRUE(h.write_binary(out, "new contents", 12));
  EXPECT_EQ(b_->contents("out.amx"), "old");
  EXPECT_TRUE(h.commit_output(out));
  EXPECT_EQ(b_->contents("out.amx"), "new contents");

  out = h.open_output(name("out.amx"));
  EXPECT_TRUE(h.write_binary(out, "dropped", 7));
  h.discard_output(out);
  EXPECT_EQ(b_->contents("out.amx"), "new contents");

  out = h.open_output(name("fresh.txt"));
  EXPECT_TRUE(h.commit_output(out));  // an empty output is a file too
  EXPECT_TRUE(b_->exists("fresh.txt"));
  if (disk_) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(name("out.amx")).parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fresh.txt", "out.amx"}));
  }
}

TEST_P(HostServices, AnOutputIntoAMissingDirectoryOrOverADirectoryIsRefused) {
  Host& h = b_->host();
  std::string reason;
  if (disk_) {  // memory has no directories of its own
    EXPECT_EQ(h.open_output(name("nodir/out.amx"), &reason), NO_HANDLE);
    EXPECT_EQ(reason, "No such file or directory");
  }
  b_->put("d/inside", "x");  // (the disk backend has no "d": make it)
  if (disk_) {
    fs::create_directories(name("d"));
    std::ofstream(name("d/inside")) << "x";
  }
  reason.clear();
  EXPECT_EQ(h.open_output(name("d"), &reason), NO_HANDLE);
  EXPECT_EQ(reason, "it is a directory");
  h.delete_file(name("d"));  // never removes a directory
  EXPECT_TRUE(h.is_directory(name("d")));
}

TEST_P(HostServices, TheSameFileIsFoundUnderAnotherName) {
  Host& h = b_->host();
  b_->put("a.sma", "x");
  if (disk_) fs::create_directories(name("sub"));
  EXPECT_TRUE(same_file(h.file_identity(name("a.sma")), h.file_identity(name("sub/../a.sma"))));
  EXPECT_TRUE(same_file(h.file_identity(name("./missing")), h.file_identity(name("missing"))));
  EXPECT_FALSE(same_file(h.file_identity(name("a.sma")), h.file_identity(name("b.sma"))));
  if (disk_) {
    fs::create_symlink(name("a.sma"), name("link"));
    fs::create_hard_link(name("a.sma"), name("hard"));
    EXPECT_TRUE(same_file(h.file_identity(name("a.sma")), h.file_identity(name("link"))));
    EXPECT_TRUE(same_file(h.file_identity(name("a.sma")), h.file_identity(name("hard"))));
  }
}

TEST_P(HostServices, RelativeNamesResolveAgainstTheBaseDirectory) {
  Host& h = b_->host();
  b_->put("in/x.sma", "text\n");
  if (disk_) {
    fs::create_directories(name("in"));
    b_->put("in/x.sma", "text\n");
  }
  h.set_base_directory(name("in"));
  HostHandle src = h.open_source("x.sma");
  ASSERT_NE(src, NO_HANDLE);
  h.close_source(src);
  HostHandle out = h.open_output("y.amx");
  ASSERT_NE(out, NO_HANDLE);
  EXPECT_TRUE(h.commit_output(out));
  EXPECT_TRUE(b_->exists("in/y.amx"));
  if (disk_) {
    EXPECT_EQ(h.open_source(name("x.sma")), NO_HANDLE);  // an absolute name is not moved
  }
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, HostServices, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Disk" : "Memory"; });

TEST(FileHostFiles, ADirectoryIsNoSourceFile) {
  FileHost host;
  EXPECT_EQ(host.open_source("/tmp"), NO_HANDLE);
  EXPECT_FALSE(host.file_readable("/"));
  std::string text;
  EXPECT_FALSE(host.read_whole_file("/tmp", text));
}

// Only a regular file (or a link to one) is read as a source, a response file or a configuration: a device
// or a FIFO would never end (the open of a FIFO would even wait for a writer), a directory yields nothing.
TEST(FileHostFiles, OnlyRegularFilesAreRead) {
  char tmpl[] = "/tmp/tessera-regular-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string regular = dir + "/a.sma";
  std::ofstream(regular) << "main() {}\n";
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directory(dir + "/sub");
  fs::create_symlink("/dev/zero", dir + "/zero.sma");
  fs::create_symlink(regular, dir + "/link.sma");
  const std::pair<std::string, bool> cases[] = {
      {regular, true},        {dir + "/link.sma", true}, {"/dev/zero", false},   {dir + "/zero.sma", false},
      {dir + "/fifo", false}, {dir + "/sub", false},     {dir + "/none", false},
  };
  FileHost host;
  for (const auto& [path, readable] : cases) {
    const HostHandle f = host.open_source(path);
    EXPECT_EQ(f != NO_HANDLE, readable) << path;
    if (f != NO_HANDLE) host.close_source(f);
    EXPECT_EQ(host.file_readable(path), readable) << path;
    std::string text;
    EXPECT_EQ(host.read_whole_file(path, text), readable) << path;
    if (readable) {
      EXPECT_EQ(text, "main() {}\n") << path;
    }
  }
  fs::remove_all(dir);
}

TEST(HostReport, PrintsTheSingleLineAndTheRangeForms) {
  const struct {
    Diagnostic d;
    const char* console;
  } cases[] = {
      {{17, DiagnosticKind::Error, "a.sma", 3, 7, 0, 0, "undefined \"foo\"\n", "", 0, 0, 0},
       "a.sma(3 -- 7) : error 017: undefined \"foo\"\n"},
      {{213, DiagnosticKind::Warning, "b.inc", -1, 12, 4, 9, "tags\n", "", 0, 0, 0}, "b.inc(12) : warning 213: tags\n"},
      {{100, DiagnosticKind::Fatal, "c.sma", -1, 0, 0, 0, "cannot read \"c.sma\"\n", "", 0, 0, 0},
       "c.sma(0) : fatal error 100: cannot read \"c.sma\"\n"},
      {{5, DiagnosticKind::Error, "d.sma", -1, 1, 0, 0, "x\n", "", 0, 0, 0}, "d.sma(1) : error 005: x\n"},
  };
  for (const auto& test : cases) {
    MemoryHost h;
    EXPECT_EQ(h.host_report(test.d), 0);
    EXPECT_EQ(h.console(), test.console);
  }
}

TEST(MemoryHostLimits, AFullOutputFailsItsCommitAndLeavesTheTarget) {
  MemoryHost h;
  h.set_file("x.amx", "old");
  h.limit_size("x.amx", 4);
  HostHandle f = h.open_output("x.amx");
  EXPECT_EQ(h.open_outputs(), 1);
  EXPECT_TRUE(h.write_binary(f, "abc", 3));
  EXPECT_FALSE(h.write_binary(f, "de", 2));
  EXPECT_FALSE(h.commit_output(f));
  EXPECT_EQ(h.file("x.amx"), "old");
  EXPECT_EQ(h.open_outputs(), 0);
}

TEST(MemoryHostLimits, AFullFileFailsTheWrite) {
  MemoryHost h;
  h.limit_size("x.amx", 4);
  HostHandle f = h.open_binary("x.amx");
  EXPECT_TRUE(h.write_binary(f, "abc", 3));
  EXPECT_FALSE(h.write_binary(f, "de", 2));
  h.close_binary(f, false, "x.amx");
}

}  // namespace
}  // namespace tessera
