#include "reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "context.h"
#include "fake_os.h"
#include "host.h"
#include "script_run.h"

namespace tessera {
namespace {

// A compilation in its second pass, reading a main file from memory; diagnostics go to "errors.txt", the
// assembler text to "main.asm".
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.sc_status = statGENERATE;
    c.error_file_name = "errors.txt";
    c.asm_file = host.open_asm("main.asm");
    c.literals.allocate_pool();
  }
  void open_main(const std::string& text, const std::string& name = "main.sma") {
    host.set_file(name, text);
    c.current_source_name = name;
    c.inpf = c.main_source = host.open_source(name);
    ASSERT_NE(c.inpf, NO_HANDLE);
    c.reading_source = true;
    c.current_line = 0;
    c.reader.reset_reader();
  }
  std::string read_line() {
    c.reader.read_line();
    return c.reader.line_buffer;
  }
  // The lines the tokenizer would get, as next_source_line delivers them, until the input ends.
  std::vector<std::string> source_lines() {
    std::vector<std::string> lines;
    for (c.reader.next_source_line(); c.reading_source; c.reader.next_source_line()) {
      lines.push_back(c.reader.line_cursor);
      c.reader.line_cursor += std::string_view(c.reader.line_cursor).size();
    }
    return lines;
  }
  // Each diagnostic as "file(line) : class number", without its message.
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> out;
    std::istringstream in(host.file("errors.txt"));
    for (std::string line; std::getline(in, line);) {
      const std::size_t end = line.find(": ", line.find(" : ") + 3);
      out.push_back(line.substr(0, end));
    }
    return out;
  }

  test::FakeOs os;
  MemoryHost host;
  Compilation c{host, os};
};

struct JoinCase {
  const char* source;
  const char* logical;  // the first logical line
  int lines;            // current_line after it
};

TEST_F(ReaderTest, JoinsLinesThatEndInABackslash) {
  const JoinCase cases[] = {
      {"a = 1 + \\\n    2;\n", "a = 1 + \a2;\n", 2},
      {"x \\  \t\n\t y\n", "x \ay\n", 2},  // blanks after the backslash are dropped
      {"   \\\nfoo\n", "   \afoo\n", 2},   // spaces and a lone backslash continue
      {"one\\\ntwo\\\nthree\n", "one\atwo\athree\n", 3},
      {"a \\\r\nb\r\n", "a \ab\n", 2},  // CR LF reads as LF
      {"   \n", "   \n", 1},            // spaces only: no continuation
      {"a\\b\n", "a\\b\n", 1},          // a backslash inside the line
      {"\\\n", "\a", 2},                // the next line is the empty one at the end
  };
  for (const JoinCase& tc : cases) {
    open_main(tc.source);
    EXPECT_EQ(read_line(), tc.logical) << tc.source;
    EXPECT_EQ(c.current_line, tc.lines) << tc.source;
    c.host.close_source(c.main_source);
  }
}

// A physical line of any length is read whole and counts as one line: lengths around the host's pieces and
// the reader's first room, a joined line, and a long last line without a line feed.
TEST_F(ReaderTest, LongLinesAreReadWholeAndCountOnce) {
  for (const std::size_t length :
       {510u, 511u, 512u, 600u, 1022u, 1023u, 1024u, 1025u, 5000u, 70000u, 300000u}) {
    const std::string line(length, 'z');
    open_main(line + "\nnext\n" + line);
    EXPECT_EQ(read_line(), line + "\n") << length;
    EXPECT_EQ(c.current_line, 1) << length;
    EXPECT_EQ(read_line(), "next\n") << length;
    EXPECT_EQ(read_line(), line) << length;
    EXPECT_EQ(c.current_line, 3) << length;
    EXPECT_EQ(read_line(), "") << length;
    EXPECT_FALSE(c.reading_source) << length;
  }
  const std::string first(3000, 'x');
  const std::string second(3000, 'y');
  open_main(first + "\\\n   " + second + "\nz\n");
  EXPECT_EQ(read_line(), first + "\a" + second + "\n");
  EXPECT_EQ(c.current_line, 2);
  EXPECT_EQ(read_line(), "z\n");
  EXPECT_EQ(c.current_line, 3);
  EXPECT_TRUE(diagnostics().empty());
}

struct ZeroByteCase {
  std::string source;
  std::vector<std::string> lines;  // the logical lines up to the end
  std::vector<std::string> diagnostics;
};

// A zero byte reads as a space and the rest of its line counts; each line with one is warning 225 at that
// physical line, once however many it holds.
TEST_F(ReaderTest, AZeroByteIsASpaceAndWarning225) {
  using namespace std::string_literals;
  const ZeroByteCase cases[] = {
      {"new x = 1; \0 x = 2;\n"s, {"new x = 1;   x = 2;\n"}, {"main.sma(1) : warning 225"}},
      {"a\0\0b\0\nc\n"s, {"a  b \n", "c\n"}, {"main.sma(1) : warning 225"}},
      {"a\n\0\nc\0"s, {"a\n", " \n", "c "}, {"main.sma(2) : warning 225", "main.sma(3) : warning 225"}},
      {"a \\\n b\0c\n"s, {"a \ab c\n"}, {"main.sma(2) : warning 225"}},
      {std::string(3000, 'q') + "\0"s + "r\n",
       {std::string(3000, 'q') + " r\n"},
       {"main.sma(1) : warning 225"}},
  };
  for (const ZeroByteCase& tc : cases) {
    host.delete_file("errors.txt");
    open_main(tc.source);
    std::vector<std::string> lines;
    for (std::string line = read_line(); c.reading_source; line = read_line()) {
      if (!line.empty()) lines.push_back(line);
    }
    EXPECT_EQ(lines, tc.lines);
    EXPECT_EQ(diagnostics(), tc.diagnostics);
  }
}

TEST_F(ReaderTest, InputEndsAfterTheEmptyLineThatFollowsTheLastLine) {
  open_main("a\nb\n");
  EXPECT_EQ(read_line(), "a\n");
  EXPECT_EQ(read_line(), "b\n");
  EXPECT_EQ(read_line(), "");
  EXPECT_TRUE(c.reading_source);
  EXPECT_EQ(c.current_line, 3);
  EXPECT_EQ(read_line(), "");
  EXPECT_FALSE(c.reading_source);
  EXPECT_EQ(c.current_line, 3);
  EXPECT_TRUE(diagnostics().empty());

  // A last line without a line feed is read, and the input ends right after it.
  open_main("a\nlast");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"a\n", "last"}));
  EXPECT_EQ(c.current_line, 2);
}

TEST_F(ReaderTest, ContinuationAtTheEndOfTheFileIsError49) {
  open_main("a = 1 \\\n");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"a = 1 \a"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"main.sma(1) : error 049"}));
}

TEST_F(ReaderTest, EndOfInputReportsAnOpenIfBeforeAnOpenComment) {
  open_main("a /* open\n");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"a" + std::string(9, ' ')}));
  EXPECT_EQ(host.file("errors.txt"),
            "main.sma(2) : error 001: expected \"*/\" here, but found \"-end of file-\"\n");

  host.delete_file("errors.txt");
  c.diag.set_error_state(errENABLE);
  open_main("x /* open\n");
  c.directives.iflevel = 1;
  source_lines();
  EXPECT_EQ(host.file("errors.txt"),
            "main.sma(2) : error 001: expected \"#endif\" here, but found \"-end of file-\"\n");
}

struct StripCase {
  const char* line;
  const char* stripped;
  bool comment_open_after;
};

TEST_F(ReaderTest, CommentsBecomeSpaces) {
  const StripCase cases[] = {
      {"a /* x */ b\n", "a         b\n", false},
      {"a // c\n", "a \n", false},
      {"s = \"// no\"; // yes\n", "s = \"// no\"; \n", false},
      {"s = \"/* no */\"\n", "s = \"/* no */\"\n", false},
      {"c = '/'; d = '*'/* x */\n", "c = '/'; d = '*'       \n", false},
      {"t = \"a\\\"//\" z\n", "t = \"a\\\"//\" z\n", false},  // a quote after a backslash does not close
      {"u = \"open // here\n", "u = \"open // here\n", false},
      {"a /* b\n", "a      ", true},
      {"/**/x\n", "    x\n", false},
  };
  for (const StripCase& tc : cases) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", tc.line);
    c.reader.in_block_comment = false;
    c.reader.strip_comments(buffer);
    EXPECT_EQ(std::string(buffer), tc.stripped) << tc.line;
    EXPECT_EQ(c.reader.in_block_comment, tc.comment_open_after) << tc.line;
  }
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(ReaderTest, BlockCommentSpansLinesAndDoesNotNest) {
  open_main("a /* b\n /* c\nd */ e */ f\n");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"a      ", "     e */ f\n"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"main.sma(2) : warning 216"}));
}

TEST_F(ReaderTest, LineCommentContinuedOntoTheNextLineIsError49) {
  open_main("x // note \\\nmore\ny\n");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"x \n", "y\n"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"main.sma(2) : error 049"}));
}

TEST_F(ReaderTest, StringContinuedOnTheNextLineKeepsTheJoinByte) {
  open_main("s = \"ab\\\ncd\";\n");
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"s = \"ab\acd\";\n"}));
}

TEST_F(ReaderTest, KeptLineIsNotReadOrStrippedAgain) {
  open_main("kept line\nnext\n");
  c.reader.next_source_line();
  EXPECT_STREQ(c.reader.line_cursor, "kept line\n");
  c.reader.in_block_comment = true;  // as a comment that a later part of the line opened
  c.reader.set_forced_end();
  c.reader.next_source_line();
  EXPECT_STREQ(c.reader.line_cursor, "kept line\n");
  EXPECT_EQ(c.current_line, 1);
}

TEST_F(ReaderTest, CheckLineEmptyAcceptsOnlyBlanks) {
  c.reader.check_line_empty("  \t\a\n");
  EXPECT_TRUE(diagnostics().empty());
  c.reader.check_line_empty("  x\n");
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"(0) : error 038"}));
}

// --- include files ---

class IncludeTest : public ReaderTest {
 protected:
  // Runs parse_include on the argument text of an #include line.
  void include(const std::string& argument) {
    c.reader.set_line_text(argument + "\n");
    c.reader.line_cursor = c.reader.line_buffer;
    c.reader.parse_include();
  }
  bool aborted(const std::string& argument) {
    try {
      include(argument);
    } catch (const CompilationAbort& abort) {
      return abort.jmpcode == 2;
    }
    return false;
  }
};

TEST_F(IncludeTest, SearchOrderAndExtensions) {
  struct Case {
    const char* argument;
    const char* opened;  // current_source_name afterwards
  };
  host.set_file("both", "");
  host.set_file("dir1/both", "");
  host.set_file("dir1/lib.inc", "");
  host.set_file("dir2/lib.inc", "");
  host.set_file("dir2/only2", "");
  host.set_file("script.sma", "");
  host.set_file("/abs/file.inc", "");
  c.lists.include_path_add("dir2/");
  c.lists.include_path_add("dir1/");  // added last: searched first
  const Case cases[] = {
      {"<lib>", "dir1/lib.inc"},  // angle names: include directories only, ".inc" added
      {"\"both\"", "both"},       // quoted names: the current directory first
      {"<both>", "dir1/both"},
      {"\"only2\"", "dir2/only2"},     // then every directory in turn
      {"  \"script\"", "script.sma"},  // ".sma" is tried after ".inc"
      {"\"/abs/file\"", "/abs/file.inc"},
  };
  for (const Case& tc : cases) {
    open_main("main\n");
    include(tc.argument);
    EXPECT_EQ(c.current_source_name, tc.opened) << tc.argument;
    EXPECT_EQ(c.reader.include_depth(), 1) << tc.argument;
  }
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(IncludeTest, AbsoluteNamesAreNotSearchedInIncludeDirectories) {
  host.set_file("dir/abs/x", "");
  host.set_file("dir//abs/x", "");
  c.lists.include_path_add("dir/");
  open_main("main\n");
  EXPECT_TRUE(aborted("</abs/x>"));
  EXPECT_TRUE(aborted("\"/abs/x\""));
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"main.sma(0) : fatal error 100", "main.sma(0) : fatal error 100"}));
  EXPECT_NE(host.file("errors.txt").find("\"/abs/x\" cannot be read"), std::string::npos);
}

TEST_F(IncludeTest, MalformedArgumentsAreError37AndTrailingTextError38) {
  host.set_file("x", "");
  open_main("main\n");
  include("x");
  c.diag.set_error_state(errENABLE);
  include("\"x");
  c.diag.set_error_state(errENABLE);
  include("<x");
  c.diag.set_error_state(errENABLE);
  EXPECT_EQ(c.reader.include_depth(), 0);
  include("\"x\" more");
  EXPECT_EQ(c.reader.include_depth(), 1) << "the file is still included";
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"main.sma(0) : error 037", "main.sma(0) : error 037",
                                                     "main.sma(0) : error 037", "main.sma(0) : error 038"}));
}

TEST_F(IncludeTest, IncludedFileIsReadInPlaceAndTheIncludingFileContinues) {
  host.set_file("inc.inc", "i1\ni2 /* open\n");
  open_main("m1\nm2\nm3\n");
  c.reader.next_source_line();
  EXPECT_STREQ(c.reader.line_cursor, "m1\n");
  ASSERT_TRUE(c.reader.enter_source_file("inc"));
  EXPECT_EQ(c.file_number, 1);
  EXPECT_EQ(c.current_line, 0);
  std::vector<std::string> seen;
  std::vector<std::string> where;
  for (c.reader.next_source_line(); c.reading_source; c.reader.next_source_line()) {
    seen.push_back(c.reader.line_cursor);
    where.push_back(c.current_source_name + ":" + std::to_string(c.current_line) + ":" +
                    std::to_string(c.file_number));
    c.reader.line_cursor += std::string_view(c.reader.line_cursor).size();
  }
  // The comment left open by the included file does not swallow the including file's lines.
  EXPECT_EQ(seen, (std::vector<std::string>{"i1\n", "i2" + std::string(9, ' '), "m2\n", "m3\n"}));
  EXPECT_EQ(where, (std::vector<std::string>{"inc.inc:1:1", "inc.inc:2:1", "main.sma:2:0", "main.sma:3:0"}));
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_EQ(c.reader.file_count, 1);
}

TEST_F(IncludeTest, ElevenNestedFilesFitAndTheTwelfthIsFatal) {
  host.set_file("nested", "");
  open_main("main\n");
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(c.reader.enter_source_file("nested")) << i;
  EXPECT_EQ(c.reader.include_depth(), 11);
  EXPECT_EQ(c.parser_stack.parser_stack_size(), 0);  // the include stack takes no room on the parser stack
  EXPECT_THROW(c.reader.enter_source_file("nested"), CompilationAbort);
  EXPECT_EQ(host.file("errors.txt"), "nested(0) : fatal error 102: the include stack is full\n");
}

TEST_F(IncludeTest, IncludedFileEndingInsideASkippedSectionIsError1) {
  host.set_file("inc", "a\n");
  open_main("m1\nm2\n");
  c.reader.next_source_line();
  ASSERT_TRUE(c.reader.enter_source_file("inc"));
  c.directives.iflevel = 1;  // a false "#if" of the included file, never closed
  c.directives.skiplevel = 1;
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"m2\n"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"inc(2) : error 001"}));
  EXPECT_EQ(c.directives.skiplevel, 0);
  EXPECT_EQ(c.directives.iflevel, 0);
}

TEST_F(IncludeTest, ParserStackOverflowAndUnderflow) {
  for (int i = 0; i < sSTKMAX; ++i) c.parser_stack.push_parser_stack(i);
  EXPECT_THROW(c.parser_stack.push_parser_stack(99), CompilationAbort);
  for (int i = sSTKMAX - 1; i >= 0; --i) EXPECT_EQ(c.parser_stack.pop_parser_stack(), i);
  EXPECT_EQ(c.parser_stack.pop_parser_stack(), -1);
}

// A name that opens but cannot be read (a directory) ends like an empty file, in an included file as in the
// main one, instead of giving empty lines for ever.
// A host on which one file opens but every read of it fails without ever reaching the end, as a device or a
// failing disk can.
class UnreadableFileHost : public MemoryHost {
 protected:
  std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) override {
    if (name != "broken.inc") return MemoryHost::open_stream(name, mode);
    struct Broken : HostStream {
      int get() override { return -1; }
      int peek() override { return -1; }
      bool write(const void*, std::size_t) override { return false; }
      long tell() override { return 0; }
      bool seek(long) override { return true; }
      bool flush() override { return true; }
      bool at_end() const override { return false; }
    };
    return std::make_unique<Broken>();
  }
};

TEST_F(IncludeTest, FileThatOpensButCannotBeReadEnds) {
  UnreadableFileHost files;
  files.set_file("main.sma", "m1\nm2\n");
  Compilation disk{files, os};
  // At most `limit` logical lines; the non-empty ones.
  const auto lines_until_end = [&disk](int limit) {
    std::vector<std::string> lines;
    for (int i = 0; i < limit && disk.reading_source; ++i) {
      disk.reader.read_line();
      if (disk.reader.line_buffer[0] != '\0') lines.push_back(disk.reader.line_buffer);
    }
    return lines;
  };
  for (const std::string main : {"main.sma", "broken.inc"}) {
    disk.inpf = disk.main_source = files.open_source(main);
    ASSERT_NE(disk.inpf, NO_HANDLE) << main;
    disk.reading_source = true;
    disk.reader.reset_reader();
    if (main == "broken.inc") {
      EXPECT_TRUE(lines_until_end(10).empty());
    } else {
      disk.reader.read_line();
      ASSERT_TRUE(disk.reader.enter_source_file("broken.inc"));
      EXPECT_EQ(lines_until_end(10), (std::vector<std::string>{"m2\n"}));
      EXPECT_EQ(disk.reader.include_depth(), 0);
    }
    EXPECT_FALSE(disk.reading_source) << main;
    files.close_source(disk.main_source);
  }
}

// --- whole compilations ---

using ReaderCompileTest = test::CompileTest;

struct ScriptBytesCase {
  const char* name;
  std::string source;                            // exact bytes
  std::vector<std::pair<int, int>> diagnostics;  // (number, line)
  std::string output;
};

std::string cr_only(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '\r');
  return text;
}

// Sources whose bytes a .sma file in the repository would not keep: a script compiled from exactly these
// bytes at each level must report its diagnostics at the right physical lines and print what it should.
TEST(ReaderScripts, ExactBytesCompileAndRunAsExpected) {
  using namespace std::string_literals;
  const std::string kHeader = "native printf(const format[], ...);\nmain()\n{\n";
  const std::string long_text(600, 'x');
  const ScriptBytesCase cases[] = {
      {"a 600-character string literal",
       kHeader + "    new s[] = \"" + long_text +
           "\";\n    new a = 2;\n    if (a = 3)\n        printf(\"%d %d %c^n\", a, sizeof s, s[599]);\n}\n",
       {{211, 6}},
       "3 601 x\n"},
      {"a long line of code",
       kHeader + "    new a = 0" + std::string(4000, ' ') +
           "+ 1;\n    if (a = 5)\n        printf(\"%d^n\", a);\n}\n",
       {{211, 5}},
       "5\n"},
      {"a zero byte in a statement",
       kHeader + "    new x = 1; \0 x = 2;\n    printf(\"%d^n\", x);\n}\n"s,
       {{225, 4}},
       "2\n"},
      {"CR-only line ends",
       cr_only("// a comment\n" + kHeader +
               "    new a = 1;\n    if (a = 7)\n        printf(\"%d^n\", a);\n}\n"),
       {{211, 6}},
       "7\n"},
      {"mixed line ends",
       "// one\r\n// two\r" + kHeader + "    new a = 1;\r\n    if (a = 4)\r        printf(\"%d^n\", a);\n}\r",
       {{211, 7}},
       "4\n"},
      {"a number too big for a cell",
       kHeader + "    printf(\"%d^n\", 0x1_0000_0003);\n}\n",
       {{226, 4}},
       "3\n"},
  };
  for (const ScriptBytesCase& tc : cases) {
    for (const char* level : {"-d0", "-d1", "-d3"}) {
      const test::CompiledScript compiled = test::compile_script("bytes.sma", {level}, {}, {}, tc.source);
      std::vector<std::pair<int, int>> found;
      for (const test::ScriptDiagnostic& d : compiled.diagnostics) found.emplace_back(d.number, d.line);
      EXPECT_EQ(found, tc.diagnostics) << tc.name << " " << level << "\n" << compiled.console;
      ASSERT_TRUE(compiled.amx.has_value()) << tc.name << " " << level << "\n" << compiled.console;
      const test::ProgramRun run = test::run_program(*compiled.amx);
      EXPECT_EQ(run.output, tc.output) << tc.name << " " << level << run.load_error;
    }
  }
}

// An include or a main source that is a device, a FIFO or a directory is fatal error 100, at once.
TEST(ReaderFiles, IncludesAndTheMainSourceMustBeRegularFiles) {
  char tmpl[] = "/tmp/tessera-include-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "/sub");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.inc");
  const auto compile = [&dir](const std::string& source, const std::vector<std::string>& options = {}) {
    FileHost host;
    test::FakeOs os;
    os.exe = "/nonexistent/bin/sc";
    std::vector<std::string> args = {"sc", source, "-o" + dir + "/out.amx", "-e" + dir + "/err.txt"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    const int status = compiler_run(static_cast<int>(argv.size()), argv.data(), host, os);
    std::ifstream in(dir + "/err.txt");
    return std::make_pair(status, std::string(std::istreambuf_iterator<char>(in), {}));
  };
  for (const std::string& include :
       std::vector<std::string>{"/dev/zero", dir + "/fifo", dir + "/sub", dir + "/zero"}) {
    std::ofstream(dir + "/main.sma") << "#include \"" << include << "\"\nmain() {}\n";
    const auto [status, errors] = compile(dir + "/main.sma");
    EXPECT_EQ(status, 2) << include;
    EXPECT_NE(errors.find("main.sma(1) : fatal error 100: the file \"" + include + "\" cannot be read"),
              std::string::npos)
        << include << ": " << errors;
  }
  for (const std::string& main : std::vector<std::string>{"/dev/zero", dir + "/fifo", dir + "/sub"}) {
    const auto [status, errors] = compile(main);
    EXPECT_EQ(status, 2) << main;
    EXPECT_NE(errors.find("fatal error 100"), std::string::npos) << main << ": " << errors;
  }
  std::filesystem::remove_all(dir);
}

// -s skips whole physical lines, however long, and stops at the end of the file.
TEST_F(ReaderCompileTest, SkippedLinesAreWholeLinesUpToTheEndOfTheFile) {
  host.set_file("main.sma", std::string(700, '@') + "\rmain()\n{\n    new a = 1;\n    if (a = 2) a++;\n}\n");
  EXPECT_EQ(compile({"main.sma", "-eerr.txt", "-s1"}), 1);
  EXPECT_EQ(host.file("err.txt"), "main.sma(5) : warning 211: is \"=\" meant here, not \"==\"?\n");
  host.set_file("short.sma", "main() {}\n");
  EXPECT_EQ(compile({"short.sma", "-eshort.txt", "-s2147483647"}), 2);
  EXPECT_NE(host.file("short.txt").find("error 013"), std::string::npos) << host.file("short.txt");
}

TEST_F(ReaderCompileTest, OpenCommentAtTheEndIsReportedOnceInTheSecondPass) {
  host.set_file("main.sma", "main() {}\n/* never closed\n");
  EXPECT_EQ(compile({"main.sma", "-eerr.txt"}), 2);
  EXPECT_EQ(host.file("err.txt"),
            "main.sma(3) : error 001: expected \"*/\" here, but found \"-end of file-\"\n");
}

TEST_F(ReaderCompileTest, PrefixFileIsReadBeforeTheMainFileUnderItsOwnName) {
  const std::string long_name(32, 'n');
  host.set_file("main.sma", "const " + long_name + " = 1;\nmain() {}\n");
  host.set_file("pre.inc", "\nconst " + long_name + " = 1;\n");
  EXPECT_EQ(compile({"main.sma", "-eerr.txt", "-a", "-ppre", "-d3"}), 1);
  const std::string message =
      " : warning 200: the name \"" + long_name.substr(0, 31) + "\" is cut to 31 characters\n";
  EXPECT_EQ(host.file("err.txt"), "pre.inc(2)" + message + "main.sma(1)" + message);
  EXPECT_NE(host.file("main.asm").find("file 1 pre.inc\ncurfile 1\ncurfile 0\n"), std::string::npos)
      << host.file("main.asm");
}

TEST_F(ReaderCompileTest, CleanSourceCompilesWithoutDiagnostics) {
  host.set_file("main.sma", "main /* x */ ()\n\n// c\n  { \\\n  }\n");
  EXPECT_EQ(compile({"main.sma", "-eerr.txt"}), 0);
  EXPECT_FALSE(host.has_file("err.txt"));
}

}  // namespace
}  // namespace tessera
