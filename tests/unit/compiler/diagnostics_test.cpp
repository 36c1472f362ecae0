#include "diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "compiler.h"
#include "context.h"
#include "fake_os.h"
#include "messages.h"

namespace tessera {
namespace {

using test::FakeOs;
using ::testing::StartsWith;

// Splits text at line feeds. getline drops each line feed and a final one adds no empty element,
// so "a\nb\n" gives {"a", "b"} and empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A compilation in the second pass, reading line 12 of a.sma, with its diagnostics going to err.txt.
class DiagnosticsTest : public ::testing::Test {
 protected:
  // statGENERATE is required here: in statIDLE, statCOLLECT and statDISCARD, errors and warnings
  // are neither written nor counted.
  DiagnosticsTest() : c(host, os) {
    c.sc_status = statGENERATE;
    c.current_source_name = "a.sma";
    c.current_line = 12;
    c.error_file_name = "err.txt";
  }
  std::vector<std::string> reported() { return lines_of(host.file("err.txt")); }

  MemoryHost host;
  FakeOs os;
  Compilation c;
};

TEST_F(DiagnosticsTest, ErrorFileLinesUseTheSingleLineAndTheRangeForms) {
  c.diag.report_error(Diag::UndefinedSymbol, {"foo"});
  c.diag.set_error_state(errENABLE);
  c.current_line = 10;
  c.diag.set_error_state(errMARKLINE);
  c.current_line = 12;
  c.diag.report_error(Diag::TagMismatch);
  c.diag.set_error_state(errENABLE);
  c.current_line = 10;
  c.diag.report_error(Diag::TagMismatch);  // the construct starts on this line: no range
  // Drops the mark, so the last warning is single-line again; the tally ends at one error and
  // three warnings.
  c.diag.set_error_state(errNOMARK);
  c.diag.report_error(Diag::SymbolNeverUsed, {"unused"});
  auto lines = reported();
  ASSERT_EQ(lines.size(), 4u);
  // Message texts end in a line feed, so the expected first line is message 017 with its argument
  // and that line feed removed.
  std::string text17 = format_message(message_text(17), {"foo"});
  text17.pop_back();  // the line feed that getline removed
  EXPECT_EQ(lines[0], "a.sma(12) : error 017: " + text17);
  EXPECT_THAT(lines[1], StartsWith("a.sma(10 -- 12) : warning 213: "));
  EXPECT_THAT(lines[2], StartsWith("a.sma(10) : warning 213: "));
  EXPECT_THAT(lines[3], StartsWith("a.sma(10) : warning 203: "));
  EXPECT_NE(lines[3].find("unused"), std::string::npos);
  EXPECT_EQ(c.diag.error_count, 1);
  EXPECT_EQ(c.diag.warning_count, 3);
}

TEST_F(DiagnosticsTest, ConsoleFormGoesThroughHostReport) {
  // With no error file name, the line goes through the host's report to the console, and err.txt
  // is never created.
  c.error_file_name.clear();
  c.current_line = 12;
  c.diag.set_error_state(errMARKLINE);
  c.current_line = 14;
  c.diag.report_error(Diag::ExpectedToken, {"]", ")"});
  EXPECT_THAT(host.console(), StartsWith("a.sma(12 -- 14) : error 001: "));
  EXPECT_NE(host.console().find("\"]\""), std::string::npos);
  EXPECT_NE(host.console().find("\")\""), std::string::npos);
  EXPECT_FALSE(host.has_file("err.txt"));
}

TEST_F(DiagnosticsTest, ErrorsAndWarningsOutsideTheSecondPassAreNeitherReportedNorCounted) {
  for (int status : {statIDLE, statCOLLECT, statDISCARD}) {
    c.sc_status = status;
    c.diag.report_error(Diag::UndefinedSymbol, {"x"});
    c.diag.report_error(Diag::TagMismatch);
  }
  EXPECT_EQ(c.diag.error_count, 0);
  EXPECT_EQ(c.diag.warning_count, 0);
  EXPECT_FALSE(host.has_file("err.txt"));
  // A fatal error is reported in every state.
  c.sc_status = statCOLLECT;
  // A fatal error is written and counted even in statCOLLECT, and then it throws CompilationAbort
  // instead of returning.
  EXPECT_THROW(c.diag.report_fatal(Diag::CannotReadFile, {"inc.inc"}), CompilationAbort);
  EXPECT_EQ(reported().size(), 1u);
  EXPECT_EQ(c.diag.error_count, 1);
}

TEST_F(DiagnosticsTest, AnErrorSuppressesFurtherErrorsAndWarningsUntilEnabled) {
  // The first error counts; the second error and the warning after it are suppressed, giving
  // counts of 1 and 0.
  c.diag.report_error(Diag::InvalidExpression);
  c.diag.report_error(Diag::UndefinedSymbol, {"second"});
  c.diag.report_error(Diag::TagMismatch);
  EXPECT_EQ(c.diag.error_count, 1);
  EXPECT_EQ(c.diag.warning_count, 0);
  c.diag.set_error_state(errENABLE);
  c.diag.report_error(Diag::TagMismatch);
  c.diag.report_error(Diag::TagMismatch);  // a warning does not suppress
  EXPECT_EQ(c.diag.warning_count, 2);
  // errSUPPRESS blocks the error below, so the file holds three lines: one error and two warnings.
  c.diag.set_error_state(errSUPPRESS);
  c.diag.report_error(Diag::ConstantExpected);
  EXPECT_EQ(c.diag.error_count, 1);
  EXPECT_EQ(reported().size(), 3u);
}

TEST_F(DiagnosticsTest, TheTwentySixthErrorAbandonsTheCompilation) {
  // Each error suppresses the next, so the state is re-enabled before every call; errors 1 to 25
  // return 0.
  for (int i = 1; i <= 25; ++i) {
    c.diag.set_error_state(errENABLE);
    EXPECT_EQ(c.diag.report_error(Diag::InvalidExpression), 0) << "error " << i;
  }
  c.diag.set_error_state(errENABLE);
  // The 26th error is written and counted, and then it ends the compilation with jmpcode 2 instead
  // of returning.
  try {
    c.diag.report_error(Diag::InvalidExpression);
    FAIL() << "the 26th error returned";
  } catch (const CompilationAbort& abort) {
    EXPECT_EQ(abort.jmpcode, 2);
  }
  EXPECT_EQ(reported().size(), 26u);  // the 26th is reported before the abort
  EXPECT_EQ(c.diag.error_count, 26);
}

TEST_F(DiagnosticsTest, AbandoningClosesAndDeletesTheAssemblerFileAndSaysSoOnTheConsole) {
  c.error_file_name.clear();
  // asm_file holds an open handle, so the abort has an assembler file to close and delete. Without
  // an error file, the console receives the report and the closing line.
  c.asm_name = "a.asm";
  c.asm_file = host.open_asm("a.asm");
  try {
    c.diag.report_fatal(Diag::OutOfMemory);
    FAIL() << "a fatal error returned";
  } catch (const CompilationAbort& abort) {
    EXPECT_EQ(abort.jmpcode, 2);
  }
  EXPECT_EQ(c.asm_file, NO_HANDLE);
  EXPECT_FALSE(host.has_file("a.asm"));
  const std::string tail = "\nCompilation aborted.";
  ASSERT_GE(host.console().size(), tail.size());
  EXPECT_EQ(host.console().substr(host.console().size() - tail.size()), tail);
}

TEST_F(DiagnosticsTest, AnAbortBeforeTheAssemblerFileWasOpenedLeavesAFileOfThatNameAlone) {
  // asm_file is never opened here, so an existing file named a.asm is not treated as this
  // compilation's output and keeps its content.
  host.set_file("a.asm", "someone's file");
  c.asm_name = "a.asm";
  EXPECT_THROW(c.diag.report_fatal(Diag::CannotReadFile, {"a.sma"}), CompilationAbort);
  EXPECT_EQ(host.file("a.asm"), "someone's file");
}

class AbortingHost : public MemoryHost {
 public:
  int host_report(const Diagnostic&) override { return 1; }
};

TEST(DiagnosticsConsole, AConsoleThatAsksToStopEndsTheCompilationWithCodeThree) {
  AbortingHost host;
  FakeOs os;
  Compilation c(host, os);
  c.sc_status = statGENERATE;
  c.asm_name = "a.asm";
  c.asm_file = host.open_asm("a.asm");
  try {
    // When the host's report asks to stop, even a warning ends the compilation with jmpcode 3, and
    // the open assembler file is deleted.
    c.diag.report_error(Diag::TagMismatch);
    FAIL() << "report_error returned";
  } catch (const CompilationAbort& abort) {
    EXPECT_EQ(abort.jmpcode, 3);
  }
  EXPECT_FALSE(host.has_file("a.asm"));
}

TEST(DiagnosticsErrorFile, AnErrorFileThatCannotBeOpenedLosesTheLineButCounts) {
  MemoryHost host;
  FakeOs os;
  host.make_unopenable("err.txt");
  Compilation c(host, os);
  c.sc_status = statGENERATE;
  c.error_file_name = "err.txt";
  c.diag.report_error(Diag::UndefinedSymbol, {"x"});
  EXPECT_EQ(c.diag.error_count, 1);
  EXPECT_FALSE(host.has_file("err.txt"));
}

// Every number has a text of at most 127 characters whose conversions take the arguments the number is raised
// with, in their order: s for a name or text, d for a number.
TEST(MessageTexts, EveryNumberHasAFittingText) {
  // Lists the expected conversion letters for each message number, in argument order. A number
  // absent from the map must have no conversion at all.
  const std::map<int, std::string> arguments = {
      {1, "ss"},  {4, "s"},   {17, "s"},  {19, "s"},  {20, "s"},  {21, "s"},  {32, "s"},  {33, "s"},
      {34, "d"},  {35, "d"},  {40, "d"},  {46, "s"},  {56, "s"},  {59, "s"},  {63, "ss"}, {65, "d"},
      {66, "s"},  {67, "s"},  {71, "s"},  {73, "s"},  {100, "s"}, {101, "s"}, {102, "s"}, {104, "s"}, {106, "ss"},
      {200, "sd"}, {201, "s"}, {203, "s"}, {204, "s"}, {209, "s"}, {219, "s"}, {220, "sd"}, {221, "s"},
      {223, "s"}, {224, "s"}};
  auto check = [&](int number) {
    const char* text = message_text(number);
    ASSERT_NE(text, nullptr) << number;
    std::string t = text;
    EXPECT_LE(t.size(), 127u) << number;
    EXPECT_FALSE(t.empty()) << number;
    std::string conversions;
    // The test i + 1 < size keeps a '%' in the last character from reading past the end, and ++i
    // steps onto the letter so it is not scanned again. For a text such as "%s is %d", the letters
    // are "sd".
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i] == '%') conversions += t[++i];
    }
    auto it = arguments.find(number);
    EXPECT_EQ(conversions, it == arguments.end() ? "" : it->second) << number << ": " << t;
  };
  // Each of the three ranges must be filled with no gap; the number just past each range, and 0,
  // have no text.
  for (int n = 1; n <= 73; ++n) check(n);
  for (int n = 100; n <= 106; ++n) check(n);
  for (int n = 200; n <= 226; ++n) check(n);
  EXPECT_EQ(message_text(74), nullptr);
  EXPECT_EQ(message_text(107), nullptr);
  EXPECT_EQ(message_text(227), nullptr);
  EXPECT_EQ(message_text(0), nullptr);
}

// Keeps every record the compiler passes to the host.
class RecordingHost : public MemoryHost {
 public:
  // Keeps a copy of each record, then passes it on, so the console still receives the line checked
  // at the end of the test.
  int host_report(const Diagnostic& d) override {
    records.push_back(d);
    return MemoryHost::host_report(d);
  }
  std::vector<Diagnostic> records;
};

// The record of a diagnostic carries the place of the token where it was found; its console line is the text
// the console shows.
TEST(DiagnosticRecord, CarriesTheColumnsOfTheTokenWhereItWasFound) {
  const struct {
    const char* script;
    int number;
    int line;
    const char* token;  // the text at the record's columns
    const char* text;
  } cases[] = {
      {"main() {\n  new a = missing + 1;\n  return a;\n}\n", 17, 2, "missing",
       "\"missing\" is not defined\n"},
      {"main() {\n\tnew a = 1;\n\tif (a = 2) return;\n}\n", 211, 3, "=",
       "is \"=\" meant here, not \"==\"?\n"},
      {"main() {\n  new a = 1 2;\n}\n", 1, 2, "2", "expected \";\" here, but found \"-integer value-\"\n"},
      {"main() {\n  new a[2] = {1, 2, 3};\n}\n", 18, 2, "}",
       "there are more initial values than the array holds\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.script);
    RecordingHost h;
    FakeOs os;
    h.set_file("t.sma", row.script);
    const char* argv[] = {"sc", "t.sma"};
    compiler_run(2, argv, h, os);
    ASSERT_FALSE(h.records.empty());
    const Diagnostic& d = h.records.front();
    EXPECT_EQ(d.number, row.number);
    EXPECT_EQ(d.kind, diagnostic_kind(row.number));
    EXPECT_EQ(d.file, "t.sma");
    EXPECT_EQ(d.line, row.line);
    EXPECT_EQ(d.text, row.text);
    const std::vector<std::string> lines = lines_of(row.script);
    ASSERT_GE(d.line, 1);
    ASSERT_LE(d.line, static_cast<int>(lines.size()));
    const std::string& line = lines[static_cast<std::size_t>(d.line - 1)];
    ASSERT_GE(d.column, 1);
    ASSERT_LE(d.end_column, static_cast<int>(line.size()) + 1);
    // Columns are 1-based, and end_column is one past the token, counted in characters of the raw
    // line, so a tab counts as one. In "  new a = missing + 1;" the token starts at index 10, so
    // column is 11 and end_column is 18.
    EXPECT_EQ(line.substr(d.column - 1, d.end_column - d.column), row.token);
    EXPECT_THAT(h.console(), ::testing::HasSubstr(diagnostic_line(d)));
  }
}

TEST(FormatMessage, FormatsEveryConversionAndToleratesMissingArguments) {
  // Covers %s, %d, a zero-padded width (%03d of 7 gives 007), %c, and %% written as one percent
  // sign. Missing arguments print as nothing, a lone trailing % is kept, and %s with a number
  // prints the number.
  EXPECT_EQ(format_message("%s has %d (%03d) %c %%", {"x", 5, 7, 'q'}), "x has 5 (007) q %");
  EXPECT_EQ(format_message("a %s b %d c", {}), "a  b  c");
  EXPECT_EQ(format_message("trailing %", {}), "trailing %");
  EXPECT_EQ(format_message("%s", {42}), "42");
}

}  // namespace
}  // namespace tessera
