// The runner's own parts, which work whatever the compiler can compile yet: the expectation format, the
// comparison and its messages, the machine half on hand-built AMX files, the compile half on scripts of
// directives, and the discovery of the cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "amx_builder.h"
#include "e2e_case.h"
#include "script_run.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

using amx::RunErrorKind;

// --- The expectation format ---

TEST(E2eFormat, ReadsStatusDiagnosticsAndOutput) {
  const Expectation e = parse_expectation(
      "main() {}\n"
      "/* expect\n"
      "status: 1\n"
      "// a comment\n"
      "warning 217 at 6\n"
      "\n"
      "warning 203 at helper.inc:12\n"
      "output:\n"
      "one\n"
      "  two  \n"
      "\n"
      "*/\n");
  EXPECT_EQ(e.status, 1);
  // parse_expectation sorts the diagnostics, so the expected vector is written in that sorted
  // order, with 203 ahead of 217, whatever order the block lists them in.
  EXPECT_EQ(e.diagnostics, (std::vector<ScriptDiagnostic>{{203, 12, "helper.inc"}, {217, 6, ""}}));
  // Each of the three kept lines ("one", "  two  ", "") gets a line feed, because no "(no final
  // line feed)" marker ends the list. trim only serves to recognise markers, so the spaces around
  // "two" survive.
  EXPECT_EQ(e.output, "one\n  two  \n\n");  // verbatim, blank lines included
  EXPECT_FALSE(e.runerror);
}

TEST(E2eFormat, StatusFollowsFromTheDiagnosticsWhenNotGiven) {
  // The implied status is 2 with any error or fatal, else 1 with any warning, else 0. "fatal"
  // counts as an error because only "warning" sets the warning flag.
  EXPECT_EQ(parse_expectation("/* expect\noutput:\n*/").status, 0);
  EXPECT_EQ(parse_expectation("/* expect\nwarning 211 at 3\noutput:\n*/").status, 1);
  // No "output:" here, which is allowed only because the implied status is 2.
  EXPECT_EQ(parse_expectation("/* expect\nwarning 211 at 3\nerror 17 at 4\n*/").status, 2);
  EXPECT_EQ(parse_expectation("/* expect\nfatal 100 at 1\n*/").status, 2);
}

TEST(E2eFormat, EmptyOutputAndOutputWithoutFinalLineFeed) {
  // An empty output list joins to "", not to "\n".
  EXPECT_EQ(parse_expectation("/* expect\noutput:\n*/").output, "");
  // The marker line is dropped and final_lf turns false, so "ab" gets no line feed.
  EXPECT_EQ(parse_expectation("/* expect\noutput:\nab\n(no final line feed)\n*/").output, "ab");
  // Each split line loses a trailing '\r', so CRLF text reads like LF text, and "x" comes back as
  // "x\n".
  EXPECT_EQ(parse_expectation("/* expect\r\noutput:\r\nx\r\n*/\r\n").output, "x\n");
}

TEST(E2eFormat, ReadsARunError) {
  const Expectation e = parse_expectation("/* expect\nrunerror: bounds\noutput:\n*/");
  EXPECT_EQ(e.runerror, RunErrorKind::bounds);
  // runs_at_level is false only for the pair of level 0 and an expected bounds error.
  EXPECT_FALSE(runs_at_level(e, 0));  // -d0 compiles no bounds checks
  EXPECT_TRUE(runs_at_level(e, 1));
  EXPECT_TRUE(runs_at_level(e, 3));
  EXPECT_EQ(parse_expectation("/* expect\nrunerror: divide_by_zero\noutput:\n*/").runerror,
            RunErrorKind::divide_by_zero);
}

TEST(E2eFormat, TheLastBlockCounts) {
  EXPECT_EQ(parse_expectation("/* expect\nstatus: 2\nerror 1 at 1\n*/\n  /* expect  \noutput:\nlast\n  */\n")
                .output,
            "last\n");
}

TEST(E2eFormat, MalformedBlocksAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* message_part;
  } cases[] = {
      {"main() {}\n", "no expectation block"},
      {"/* expect\noutput:\n", "no closing"},
      {"/* expect\nstatus: 3\noutput:\n*/", "line 2: status must be 0, 1 or 2"},
      {"/* expect\nstatus: one\noutput:\n*/", "status must be"},
      {"/* expect\nerror 17\n*/", "line 2: a diagnostic reads"},
      {"/* expect\nerror x at 3\n*/", "a diagnostic reads"},
      {"/* expect\nwarning 17 at 3\n*/", "17 is a error, not a warning"},
      {"/* expect\nerror 213 at 3\n*/", "213 is a warning, not a error"},
      {"/* expect\nerror 17 at :3\n*/", "a diagnostic reads"},
      {"/* expect\nruneror: bounds\n*/", "not an expectation"},
      {"/* expect\nrunerror: overflow\noutput:\n*/", "unknown run-time error \"overflow\""},
      {"/* expect\nstatus: 0\nwarning 217 at 2\noutput:\n*/", "status 0 does not fit"},
      {"/* expect\nstatus: 2\n*/", "status 2 does not fit"},
      {"/* expect\nerror 17 at 2\noutput:\n*/", "is not run"},
      {"/* expect\nerror 17 at 2\nrunerror: bounds\n*/", "is not run"},
      {"/* expect\nstatus: 0\n*/", "needs \"output:\""},
  };
  // A text that parses without throwing is itself a failure. Otherwise the thrown message must
  // contain the fragment.
  for (const auto& c : cases) {
    try {
      parse_expectation(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const CaseFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
          << c.text << "\n  gave: " << e.what();
    }
  }
}

// --- The comparison ---

TEST(E2eCompare, FirstDifferenceNamesTheLine) {
  // first_difference gives nothing when the two texts match. Lines are counted from 1, and a tab
  // is shown as \x09.
  EXPECT_FALSE(first_difference("a\nb\n", "a\nb\n"));
  EXPECT_EQ(first_difference("a\nb\n", "a\nc\n"), "output line 2: expected \"b\", got \"c\"");
  EXPECT_EQ(first_difference("a\nb\n", "a\n"), "output line 2: expected \"b\", the output ended");
  EXPECT_EQ(first_difference("a\n", "a\nzz\n"), "output line 2: expected the end of the output, got \"zz\"");
  EXPECT_EQ(first_difference("a\n", "a"), "the output lacks a line feed after its last line");
  EXPECT_EQ(first_difference("a", "a\n"), "the output has a line feed after its last line");
  EXPECT_EQ(first_difference("tab\n", "t\tb\n"), "output line 1: expected \"tab\", got \"t\\x09b\"");
}

// An empty byte vector still counts as "an AMX file was written" for check_level, which never runs
// it; the run is passed in separately.
CompiledScript compiled_with(int status, std::vector<ScriptDiagnostic> diagnostics, bool amx = true) {
  CompiledScript c;
  c.status = status;
  c.diagnostics = std::move(diagnostics);
  if (amx) c.amx = std::vector<std::uint8_t>{};
  return c;
}

// Only a run that has an error gets a message, so a message check shows that an error was
// reported.
ProgramRun ran(std::string output, RunErrorKind error = RunErrorKind::none, cell halt = 0) {
  ProgramRun r;
  r.loaded = true;
  r.output = std::move(output);
  r.result.error = error;
  r.result.halt_code = halt;
  r.result.message = error == RunErrorKind::none ? "" : "what happened at 0x10";
  return r;
}

TEST(E2eCompare, APassingLevelHasNoProblems) {
  const Expectation e = parse_expectation("/* expect\nwarning 217 at 4\noutput:\n7\n*/");
  // The expectation's status 1 is implied by its single warning, and it matches the compiled
  // status 1.
  EXPECT_TRUE(check_level(e, 1, compiled_with(1, {{217, 4, ""}}), ran("7\n")).empty());
}

TEST(E2eCompare, StatusDiagnosticsAndOutputAreEachReported) {
  const Expectation e = parse_expectation("/* expect\nwarning 217 at 4\nwarning 211 at 9\noutput:\n7\n*/");
  // The expectation's status is 1, not 2, so check_level goes on to the output even though the
  // compilation reports status 2. Each kind of problem gives exactly one line.
  const auto problems = check_level(e, 3, compiled_with(2, {{211, 9, ""}, {17, 5, ""}}), ran("8\n"));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "status: expected 1, got 2");
  // Missing entries come before unexpected ones, and pop_back removes the final ';'.
  EXPECT_EQ(problems[1], "diagnostics: missing \"warning 217 at 4\"; unexpected \"error 17 at 5\"");
  EXPECT_EQ(problems[2], "output line 1: expected \"7\", got \"8\"");
}

TEST(E2eCompare, AnErrorCaseIsOnlyCheckedForDiagnostics) {
  const Expectation e = parse_expectation("/* expect\nerror 17 at 3\n*/");
  // With an expected status of 2, check_level returns right after the diagnostics, so neither an
  // AMX file nor a run is needed.
  EXPECT_TRUE(check_level(e, 0, compiled_with(2, {{17, 3, ""}}, false), std::nullopt).empty());
  // A wrong line number yields both a missing and an unexpected entry, but both go on one
  // "diagnostics:" line.
  EXPECT_EQ(check_level(e, 0, compiled_with(2, {{17, 4, ""}}, false), std::nullopt).size(), 1u);
}

TEST(E2eCompare, RunErrorsAndHaltCodes) {
  const Expectation plain = parse_expectation("/* expect\noutput:\nx\n*/");
  EXPECT_EQ(check_level(plain, 1, compiled_with(0, {}), ran("x\n", RunErrorKind::divide_by_zero)),
            (std::vector<std::string>{"run-time error \"divide_by_zero\": what happened at 0x10"}));
  // The expected halt code defaults to 0, so halt 3 is reported, along with PRI, which ran leaves
  // unset.
  EXPECT_EQ(check_level(plain, 1, compiled_with(0, {}), ran("x\n", RunErrorKind::none, 3)),
            (std::vector<std::string>{"the program halted with code 3 (PRI 0)"}));
  // With no AMX file, check_level stops before looking at the run.
  EXPECT_EQ(check_level(plain, 1, compiled_with(0, {}, false), std::nullopt),
            (std::vector<std::string>{"no AMX file was written, so nothing ran"}));

  const Expectation sleeps = parse_expectation("/* expect\nhalt: 12\noutput:\nx\n*/");
  EXPECT_TRUE(check_level(sleeps, 1, compiled_with(0, {}), ran("x\n", RunErrorKind::none, 12)).empty());
  // The expected halt is 12, so a run that ends with code 0 fails.
  EXPECT_EQ(check_level(sleeps, 1, compiled_with(0, {}), ran("x\n")),
            (std::vector<std::string>{"the program halted with code 0 (PRI 0)"}));
  EXPECT_THROW(parse_expectation("/* expect\nhalt: twelve\noutput:\n*/"), CaseFormatError);

  const Expectation bounds = parse_expectation("/* expect\nrunerror: bounds\noutput:\nx\n*/");
  EXPECT_TRUE(check_level(bounds, 1, compiled_with(0, {}), ran("x\n", RunErrorKind::bounds)).empty());
  EXPECT_EQ(
      check_level(bounds, 1, compiled_with(0, {}), ran("x\n")),
      (std::vector<std::string>{"expected the run-time error \"bounds\", the program halted with code 0"}));
  // At -d3 a bounds case is run, and a different error kind is reported with the run's message.
  EXPECT_EQ(check_level(bounds, 3, compiled_with(0, {}), ran("x\n", RunErrorKind::memory_access)),
            (std::vector<std::string>{
                "expected the run-time error \"bounds\", got \"memory_access\": what happened at 0x10"}));
  // Not run at -d0, whatever happens there.
  EXPECT_TRUE(check_level(bounds, 0, compiled_with(0, {}), std::nullopt).empty());
}

// --- The machine half, on files built by hand ---

// main: print(text) for an unpacked string, printf("%d|%s\n", 42, text), then returns 5.
std::vector<std::uint8_t> printing_program() {
  // Each call pushes its arguments, then their size in bytes: 4 for one argument and 12 for three.
  // STACK then drops the arguments and the count (8 and 16). Native indices come from native, and
  // data addresses come from the string and data calls.
  AmxBuilder b;
  const cell print = b.native("print");
  const cell printf = b.native("printf");
  const cell text = b.unpacked_string("hello\n");
  const cell format = b.packed_string("%d|%s\n");
  const cell value = b.data({42});
  b.label("main").op(amx::OP_PROC);
  b.op(amx::OP_PUSH_C, text).op(amx::OP_PUSH_C, 4).op(amx::OP_SYSREQ_C, print).op(amx::OP_STACK, 8);
  b.op(amx::OP_PUSH_C, text).op(amx::OP_PUSH_C, value).op(amx::OP_PUSH_C, format).op(amx::OP_PUSH_C, 12);
  b.op(amx::OP_SYSREQ_C, printf).op(amx::OP_STACK, 16);
  // The 5 left in PRI becomes run.result.pri, while the halt code stays 0.
  b.op(amx::OP_CONST_PRI, 5).op(amx::OP_RETN);
  b.main("main");
  return b.bytes();
}

TEST(E2eRunner, RunsMainAndCollectsWhatPrintAndPrintfWrite) {
  const ProgramRun run = run_program(printing_program());
  ASSERT_TRUE(run.loaded) << run.load_error;
  EXPECT_TRUE(run.result.ok()) << run.result.message;
  EXPECT_EQ(run.result.halt_code, 0);
  EXPECT_EQ(run.result.pri, 5);
  // The %s inserts "hello\n" and the format adds its own "\n", hence the blank last line.
  EXPECT_EQ(run.output, "hello\n42|hello\n\n");
}

TEST(E2eRunner, ReportsAnIndexOutOfBoundsAfterTheOutputBeforeIt) {
  AmxBuilder b;
  const cell print = b.native("print");
  const cell text = b.unpacked_string("before\n");
  b.label("main").op(amx::OP_PROC);
  b.op(amx::OP_PUSH_C, text).op(amx::OP_PUSH_C, 4).op(amx::OP_SYSREQ_C, print).op(amx::OP_STACK, 8);
  // PRI holds 3 and the bound is 2, so BOUNDS stops the run before RETN, after print has already
  // written "before\n".
  b.op(amx::OP_CONST_PRI, 3).op(amx::OP_BOUNDS, 2).op(amx::OP_RETN);
  b.main("main");
  const ProgramRun run = run_program(b.bytes());
  ASSERT_TRUE(run.loaded) << run.load_error;
  EXPECT_EQ(run.result.error, RunErrorKind::bounds);
  EXPECT_EQ(run.output, "before\n");
  const Expectation e = parse_expectation("/* expect\nrunerror: bounds\noutput:\nbefore\n*/");
  // A real run, with a bounds error and its output kept, passes a bounds expectation at -d1.
  EXPECT_TRUE(check_level(e, 1, compiled_with(0, {}), run).empty());
}

TEST(E2eRunner, AFileThatDoesNotLoadIsReportedNotThrown) {
  // Three bytes cannot be a valid AMX file. The failure is reported through loaded and load_error,
  // and nothing is thrown.
  const ProgramRun garbage = run_program(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_FALSE(garbage.loaded);
  EXPECT_NE(garbage.load_error.find("not a valid AMX file"), std::string::npos) << garbage.load_error;

  AmxBuilder b;
  const cell missing = b.native("no_such_native");
  // A native the runner does not provide makes loading fail, and the error names that native.
  b.label("main").op(amx::OP_PUSH_C, 0).op(amx::OP_SYSREQ_C, missing).op(amx::OP_RETN).main("main");
  const ProgramRun unbound = run_program(b.bytes());
  EXPECT_FALSE(unbound.loaded);
  EXPECT_NE(unbound.load_error.find("no_such_native"), std::string::npos) << unbound.load_error;
}

// --- The compile half, on scripts the compiler handles whatever the state of its parsers ---

TEST(E2eRunner, CompilesInMemoryAndRecordsDiagnosticsByLine) {
  const CompiledScript c = compile_script("/virtual/directives.sma", {"-d1"}, {TESSERA_INCLUDE_DIR}, {},
                                          std::string("#include <amxrun>\n"
                                                      "#pragma no_such_pragma\n"
                                                      "#define ZERO 0\n"
                                                      "#assert ZERO\n"));
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(std::find(c.diagnostics.begin(), c.diagnostics.end(), ScriptDiagnostic{207, 2, ""}),
            c.diagnostics.end())
      << c.console;
  EXPECT_NE(std::find(c.diagnostics.begin(), c.diagnostics.end(), ScriptDiagnostic{7, 4, ""}),
            c.diagnostics.end())
      << c.console;
  EXPECT_FALSE(c.amx) << "a compilation with errors leaves no AMX file";
}

TEST(E2eRunner, ReadsIncludesFromDiskAndWritesNothingThere) {
  TempDir dir;
  dir.write("helper.inc", "\n#pragma no_such_pragma\n");
  dir.write("main.sma", "#include \"helper\"\n");
  const auto before = dir.snapshot();
  const CompiledScript c =
      compile_script(dir / "main.sma", {"-d3"}, {TESSERA_INCLUDE_DIR, dir.path()}, {dir.path()});
  EXPECT_NE(std::find(c.diagnostics.begin(), c.diagnostics.end(), ScriptDiagnostic{207, 2, "helper.inc"}),
            c.diagnostics.end())
      << c.console;
  // Equal snapshots mean compiling wrote nothing into the directory.
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(E2eRunner, AnUnreadableSourceIsAFatalErrorNotACrash) {
  // A missing source file gives status 2, with diagnostic 100 first.
  const CompiledScript c = compile_script("/nonexistent/e2e/none.sma", {"-d1"}, {TESSERA_INCLUDE_DIR});
  EXPECT_EQ(c.status, 2);
  ASSERT_FALSE(c.diagnostics.empty()) << c.console;
  EXPECT_EQ(c.diagnostics[0].number, 100);
}

// The default cases' directory holds the seed scripts, each with a readable expectation block.
TEST(E2eRunner, EverySeedScriptHasAWellFormedExpectation) {
  int found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSERA_E2E_DIR)) {
    if (entry.path().extension() != ".sma") continue;
    ++found;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    try {
      parse_expectation(text);
    } catch (const CaseFormatError& e) {
      ADD_FAILURE() << entry.path() << ": " << e.what();
    }
  }
  // The default directory must hold at least five scripts, and every one must parse.
  EXPECT_GE(found, 5);
}

}  // namespace
}  // namespace tessera::test
