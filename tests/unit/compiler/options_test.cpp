/*
 * Tests command-line parsing by building a fresh Compilation over an in-memory host and a fake OS
 * for each argument vector, then checking the options, output names, include list, console and
 * error-file text. A rejected command line shows up as a CompilationAbort, whose jmpcode separates
 * the usage exit from a fatal error. Response files, the configuration file beside the executable
 * and the paged usage text take their input from files set on the host and keys queued on the fake
 * OS before parsing. Host and OS state outlives each parse, so files, console text and the base
 * directory carry over between calls within one test.
 */
#include "options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "context.h"
#include "fake_os.h"

namespace tessera {
namespace {

using test::FakeOs;
using ::testing::HasSubstr;
using ::testing::Not;

// Parses an argument vector {"sc", args...} on a fresh compilation; `usage_exit` tells whether it ended in
// the usage exit.
class OptionsTest : public ::testing::Test {
 protected:
  // The program name becomes argv[0]; with the default "sc", the configuration file looked up
  // beside the executable is sc.cfg, as the configuration tests expect.
  void parse(std::vector<std::string> args, const std::string& program = "sc") {
    // Rebuilding the Compilation drops every option of the previous parse, while host and os are
    // kept, so earlier console output and the base directory are still there.
    c.emplace(host, os);
    args.insert(args.begin(), program);
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, which stay alive and unchanged until parse
    // returns.
    for (const auto& a : args) argv.push_back(a.c_str());
    // Both results are reset so that a parse that ends normally does not report the previous
    // case's abort.
    usage_exit = false;
    fatal = 0;
    try {
      // Usage and fatal errors arrive as CompilationAbort; any other exception escapes and fails
      // the test.
      c->cmdline.parse_command_line(static_cast<int>(argv.size()), argv.data());
    } catch (const CompilationAbort& abort) {
      // A jmpcode of 3 is counted as the usage exit and 2 as fatal, matching the fatal errors 100
      // and 102 that the response-file tests read back.
      usage_exit = abort.jmpcode == 3;
      if (abort.jmpcode == 2) fatal = 1;
    }
  }
  std::vector<std::string> include_paths() const {
    std::vector<std::string> paths;
    // Reads indices from 0 until include_path_get returns null, so the list keeps the compiler's
    // own order.
    for (std::size_t i = 0; const std::string* p = c->lists.include_path_get(i); ++i) paths.push_back(*p);
    return paths;
  }

  // In-memory files, console and base directory, shared by every parse in one test.
  MemoryHost host;
  // Supplies the executable path, existing window handles and queued keys.
  FakeOs os;
  // Optional so that parse can replace it with emplace; it is empty until the first parse.
  std::optional<Compilation> c;
  bool usage_exit = false;
  int fatal = 0;
};

// One row of the option table; holds is null for rejected rows and is only called for accepted
// ones.
struct OptionCase {
  const char* option;
  bool rejected;
  std::function<bool(const Options&)> holds;  // checked when accepted
};

// Each option is followed by a source name, so that a usage exit can only come from the option
// itself.
TEST_F(OptionsTest, EachOptionSetsItsSettingOrIsRejected) {
  // The rows expect -A to keep multiples of 4 from 8 to 4096 and refuse 0, 6, negatives and larger
  // values, including ones that would wrap to a small int. Likewise -c4294967304 would wrap to 8,
  // and -S must exceed 64. The -d digits map to 0, 1, 3 and 7.
  const OptionCase cases[] = {
      {"-A8", false, [](const Options& o) { return o.sc_dataalign == 8; }},
      {"-A0", true, nullptr},
      {"-A6", true, nullptr},
      {"-A-4", true, nullptr},
      {"-A12", false, [](const Options& o) { return o.sc_dataalign == 12; }},
      {"-A4096", false, [](const Options& o) { return o.sc_dataalign == 4096; }},  // the largest
      {"-A4100", true, nullptr},
      {"-A1073741824", true, nullptr},  // a multiple of 4 that fits an int, but a gigabyte of padding
      {"-A2147483648", true, nullptr},  // narrowed to an int it would be negative
      {"-A4294967296", true, nullptr},  // narrowed to an int it would be 0
      {"-A99999999999999999999996", true, nullptr},                           // more than any integer holds
      {"-A 8", false, [](const Options& o) { return o.sc_dataalign == 8; }},  // read like strtol
      {"-A+8x", false, [](const Options& o) { return o.sc_dataalign == 8; }},
      {"-a", false, [](const Options& o) { return o.asm_only; }},
      {"-ax", true, nullptr},
      {"-C", false, [](const Options& o) { return !o.compact_encoding; }},  // toggles the default
      {"-C+", false, [](const Options& o) { return o.compact_encoding; }},
      {"-C-", false, [](const Options& o) { return !o.compact_encoding; }},
      {"-Cx", true, nullptr},
      {"-C+-", true, nullptr},
      {"-c16", false, [](const Options& o) { return o.char_bits == 16; }},
      {"-c8", false, [](const Options& o) { return o.char_bits == 8; }},
      {"-c7", true, nullptr},
      {"-c4294967304", true, nullptr},  // 2 to the 32nd plus 8
      {"-d0", false, [](const Options& o) { return o.debug_level == 0; }},
      {"-d1", false, [](const Options& o) { return o.debug_level == 1; }},
      {"-d2", false, [](const Options& o) { return o.debug_level == 3; }},
      {"-d3", false, [](const Options& o) { return o.debug_level == 7; }},
      {"-d21", false, [](const Options& o) { return o.debug_level == 3; }},  // only the first digit counts
      {"-d4", true, nullptr},
      {"-d", true, nullptr},
      {"-P", false, [](const Options& o) { return o.pack_strings_default; }},
      {"-P-", false, [](const Options& o) { return !o.pack_strings_default; }},
      {"-P*", true, nullptr},
      {"-S65", false, [](const Options& o) { return o.stack_size == 65; }},
      {"-S64", true, nullptr},
      {"-S2147483647", false, [](const Options& o) { return o.stack_size == 2147483647; }},
      {"-S2147483648", true, nullptr},
      {"-S4294967360", true, nullptr},  // would be 64 in 32 bits
      {"-s3", false, [](const Options& o) { return o.skip_lines == 3; }},
      {"-s4294967299", true, nullptr},  // would be 3 in 32 bits
      {"-t4", false, [](const Options& o) { return o.tab_size == 4; }},
      {"-t", false, [](const Options& o) { return o.tab_size == 0; }},  // no digits read as 0
      {"-t4294967300", true, nullptr},                                  // would be 4 in 32 bits
      {"-\\", false, [](const Options& o) { return o.control_char == '\\'; }},
      {"-\\ignored", false, [](const Options& o) { return o.control_char == '\\'; }},
      {"-;", false, [](const Options& o) { return o.require_semicolon; }},
      {"-;+", false, [](const Options& o) { return o.require_semicolon; }},
      {"-;?", true, nullptr},
      {"-r", false, [](const Options& o) { return o.report; }},
      {"-z", true, nullptr},
      {"-", true, nullptr},
      {"-h", true, nullptr},
  };
  for (const OptionCase& k : cases) {
    parse({k.option, "x.sma"});
    EXPECT_EQ(usage_exit, k.rejected) << k.option;
    // After an unexpected usage exit the options are not checked, since the failure is already
    // reported on the line above.
    if (!k.rejected && !usage_exit) {
      EXPECT_TRUE(k.holds(c->opt)) << k.option;
    }
  }
}

TEST_F(OptionsTest, AConstantDefinitionTakesAValueThatFitsACellAndRefusesAnyOther) {
  // The lowest cell is written -2147483647 - 1 because 2147483648 alone does not fit an int. The
  // rows expect an empty value to read as 0 and reading to stop at the first non-digit. A value
  // outside a cell is refused, for example 4294967301, which would wrap to 5.
  const struct {
    const char* arg;
    bool rejected;
    cell value;
  } cases[] = {
      {"K=2147483647", false, 2147483647},
      {"K=-2147483648", false, -2147483647 - 1},
      {"K=", false, 0},
      {"K=12abc", false, 12},
      {"K=2147483648", true, 0},
      {"K=-2147483649", true, 0},
      {"K=4294967301", true, 0},  // would be 5 in 32 bits
  };
  for (const auto& k : cases) {
    parse({k.arg, "x.sma"});
    EXPECT_EQ(usage_exit, k.rejected) << k.arg;
    // A refused definition must leave no global K; an accepted one keeps its value in addr.
    const Symbol* sym = c->symbols.findglb("K");
    if (k.rejected) {
      EXPECT_EQ(sym, nullptr) << k.arg;
    } else if (sym == nullptr) {
      // Reported as a failure rather than dereferencing a null symbol.
      ADD_FAILURE() << k.arg << " defines nothing";
    } else {
      EXPECT_EQ(sym->addr, k.value) << k.arg;
    }
  }
}

TEST_F(OptionsTest, NameOptionsFillTheirNames) {
  // Each name follows its letter with no space; -r with a name also turns the report on.
  parse({"-eerrors.txt", "-pprefix.inc", "-rreport.txt", "-oout.amx", "main.sma"});
  ASSERT_FALSE(usage_exit);
  EXPECT_EQ(c->error_file_name, "errors.txt");
  EXPECT_EQ(c->prefix_file_name, "prefix.inc");
  EXPECT_EQ(c->report_file_name, "report.txt");
  EXPECT_TRUE(c->opt.report);
  EXPECT_EQ(c->binary_name, "out.amx");
  // -o names only the binary; the assembler name still derives from the source.
  EXPECT_EQ(c->asm_name, "main.asm");
}

TEST_F(OptionsTest, OutputNamesDeriveFromTheSourceName) {
  struct {
    const char* arg;
    const char* source;
    const char* asm_name;
    const char* amx_name;
  } cases[] = {
      {"x.y.z", "x.y.z", "x.y.asm", "x.y.amx"},
      {"my.prog.sma", "my.prog.sma", "my.prog.asm", "my.prog.amx"},
      {".hidden", ".hidden", ".hidden.asm", ".hidden.amx"},
      {"abc", "abc.sma", "abc.asm", "abc.amx"},
      {"./x.sma", "./x.sma", "./x.asm", "./x.amx"},
      {"small-scripts/override.sma", "small-scripts/override.sma", "small-scripts/override.asm",
       "small-scripts/override.amx"},
      {"v1.2/prog", "v1.2/prog.sma", "v1.2/prog.asm", "v1.2/prog.amx"},
      {"../up/a.b.sma", "../up/a.b.sma", "../up/a.b.asm", "../up/a.b.amx"},
  };
  for (const auto& k : cases) {
    parse({k.arg});
    ASSERT_FALSE(usage_exit) << k.arg;
    EXPECT_EQ(c->current_source_name, k.source) << k.arg;
    EXPECT_EQ(c->asm_name, k.asm_name) << k.arg;
    EXPECT_EQ(c->binary_name, k.amx_name) << k.arg;
  }
  // 304 characters, checked to survive uncut.
  const std::string long_name = std::string(300, 'n') + ".sma";
  parse({long_name});
  EXPECT_EQ(c->current_source_name, long_name);  // long names are accepted whole
}

TEST_F(OptionsTest, ALeadingSlashIsAnAbsolutePathNotAnOption) {
  // The option after the source name still applies.
  parse({"/home/user/scripts/t.sma", "-t3"});
  ASSERT_FALSE(usage_exit);
  EXPECT_EQ(c->current_source_name, "/home/user/scripts/t.sma");
  EXPECT_EQ(c->binary_name, "/home/user/scripts/t.amx");
  EXPECT_EQ(c->opt.tab_size, 3);
}

TEST_F(OptionsTest, AnOutputNameBeforeTheSourceWinsAndOneAfterItOverwrites) {
  parse({"-omine.amx", "prog.sma"});
  EXPECT_EQ(c->binary_name, "mine.amx");
  // Given after the source, -o replaces the name derived from it.
  parse({"prog.sma", "-omine.amx"});
  EXPECT_EQ(c->binary_name, "mine.amx");
  // The rebuilt compilation keeps no -o from the calls before.
  parse({"prog.sma"});
  EXPECT_EQ(c->binary_name, "prog.amx");
}

// No arguments, options alone, or two source names all end in the usage exit.
TEST_F(OptionsTest, AMissingOrSecondSourceNameIsTheUsageExit) {
  parse({});
  EXPECT_TRUE(usage_exit);
  parse({"-d2"});
  EXPECT_TRUE(usage_exit);
  parse({"one.sma", "two.sma"});
  EXPECT_TRUE(usage_exit);
}

TEST_F(OptionsTest, IncludeDirectoriesEndInASlashAndTheLastGivenComesFirst) {
  // A bare -i adds nothing, a missing slash is added, and one already present is not doubled; each
  // new directory goes in front.
  parse({"-ifirst", "-isecond/", "-i", "x.sma"});
  EXPECT_EQ(include_paths(), (std::vector<std::string>{"second/", "first/"}));
  // The directory of os.exe plus include/ goes ahead of every -i directory.
  c->cmdline.add_default_include_path();
  EXPECT_EQ(include_paths(), (std::vector<std::string>{"/opt/tessera/bin/include/", "second/", "first/"}));
}

TEST_F(OptionsTest, TheDefaultIncludeDirectoryNeedsADirectoryInTheExecutablePath) {
  // With no executable path there is no directory to add, so the list stays empty.
  os.exe = "";
  parse({"x.sma"});
  c->cmdline.add_default_include_path();
  EXPECT_TRUE(include_paths().empty());
}

// -D sets the directory later relative names resolve against, for this compilation only; the process's
// current directory is not changed (the workbench compiles from a worker thread).
TEST_F(OptionsTest, DirectoryOptionSetsTheBaseDirectoryIgnoringADrivePrefix) {
  // The keep files give the host the directories that the -D options name.
  host.set_file("/tmp/work/keep", "");
  host.set_file("/other/rel/keep", "");
  parse({"-D/tmp/work", "x.sma"});
  EXPECT_FALSE(usage_exit);
  EXPECT_EQ(host.base_directory(), "/tmp/work");
  // Drive prefixes are dropped, and "rel" resolves against /other, set by the option before it.
  parse({"-DC:/other", "-Dd:rel", "x.sma"});
  EXPECT_EQ(host.base_directory(), "/other/rel");  // relative to the directory set before
  EXPECT_EQ(host.resolve_path("x.sma"), "/other/rel/x.sma");
  EXPECT_EQ(host.resolve_path("/abs.sma"), "/abs.sma");
}

TEST_F(OptionsTest, DirectoryOptionNamingNoDirectoryIsRefused) {
  host.set_file("/tmp/work/keep", "");
  parse({"-D/tmp/missing", "x.sma"});
  EXPECT_TRUE(usage_exit);
  EXPECT_THAT(host.console(), HasSubstr("the directory \"/tmp/missing\" (-D) does not exist"));
  // A refused -D leaves the base directory unset.
  EXPECT_EQ(host.base_directory(), "");
}

TEST_F(OptionsTest, AWindowHandleIsKeptOnlyWhenTheWindowExists) {
  // Only 4242 exists, so -H777 is dropped to 0 and the oversized number is dropped without a usage
  // exit.
  os.windows = {4242};
  parse({"-H4242", "x.sma"});
  EXPECT_EQ(c->opt.notify_window, 4242);
  parse({"-H777", "x.sma"});
  EXPECT_EQ(c->opt.notify_window, 0);
  parse({"-H99999999999999999999", "x.sma"});  // no window has a number that large: dropped, not refused
  EXPECT_FALSE(usage_exit);
  EXPECT_EQ(c->opt.notify_window, 0);
}

TEST_F(OptionsTest, UsageTextIsSilencedOnlyByAnErrorFileNamedBeforeTheBadOption) {
  // An error file named first suppresses the usage text on the console.
  parse({"-eerr.txt", "-z", "x.sma"});
  EXPECT_TRUE(usage_exit);
  EXPECT_EQ(host.console(), "");
  // Named after the bad option, the error file comes too late, and the usage text is printed.
  parse({"-z", "-eerr.txt", "x.sma"});
  EXPECT_TRUE(usage_exit);
  EXPECT_THAT(host.console(), HasSubstr("Usage:   sc <filename> [options]\n\n"));
  EXPECT_THAT(host.console(), HasSubstr("(default=+)"));
}

TEST_F(OptionsTest, UsagePauseShowsTheRestOnlyAfterTheSpaceBar) {
  // 'x' and 'q' are ignored until the space bar shows the second page; every queued key is
  // consumed.
  os.keys = {'x', 'q', ' '};
  parse({});
  EXPECT_THAT(host.console(), HasSubstr("\nPress the space bar to continue, or \"Esc\" to abort\n\n"));
  EXPECT_THAT(host.console(), HasSubstr("         -S<num>  stack/heap size in cells (default=4096)\n"));
  EXPECT_THAT(host.console(), HasSubstr("         sym=     define constant \"sym\" with value 0\n"));
  EXPECT_TRUE(os.keys.empty());
  // Esc, an empty key queue and -1 each stop after the first page, so the -S line never appears.
  for (std::deque<int> keys : {std::deque<int>{27, ' '}, std::deque<int>{}, std::deque<int>{-1}}) {
    host.clear_console();
    os.keys = keys;
    parse({"-S100", "-z"});
    EXPECT_THAT(host.console(), HasSubstr("-r[name] write cross reference report"));
    EXPECT_THAT(host.console(), Not(HasSubstr("-S<num>")));
  }
}

// The usage text's first page, up to the pause, with the defaults that the -C and -P switches show.
std::string usage_first_page(const std::string& compact, const std::string& packed) {
  return "Tessera compiler 2.1.0\t\tCopyright (c) 2026 the Tessera developers\n\n"
         "Usage:   sc <filename> [options]\n\n"
         "Options:\n"
         "         -A<num>  alignment in bytes of the data segment and the stack\n"
         "         -a       output assembler code\n"
         "         -C[+/-]  compact encoding for output file (default=" +
         compact +
         ")\n"
         "         -c8      [default] a character is 8-bits (ASCII/ISO Latin-1)\n"
         "         -c16     a character is 16-bits (Unicode)\n"
         "         -Dpath   active directory path\n"
         "         -d0      no symbolic information, no run-time checks\n"
         "         -d1      [default] run-time checks, no symbolic information\n"
         "         -d2      full debug information and dynamic checking\n"
         "         -d3      full debug information, dynamic checking, no optimization\n"
         "         -e<name> set name of error file (quiet compile)\n"
         "         -H<hwnd> window handle to send notification message to\n"
         "         -i<name> path for include files\n"
         "         -o<name> set name of binary output file\n"
         "         -P[+/-]  strings are \"packed\" by default (default=" +
         packed +
         ")\n"
         "         -p<name> set name of \"prefix\" file\n"
         "         -r[name] write cross reference report to console or to specified file\n"
         "\nPress the space bar to continue, or \"Esc\" to abort\n\n";
}

// The whole usage text, byte for byte: the second page only after the space bar, and the switches set before
// the bad option shown as the defaults.
TEST_F(OptionsTest, UsageTextIsPrintedByteForByte) {
  // default=100 reflects the -S100 given before the bad option.
  const std::string second_page =
      "         -S<num>  stack/heap size in cells (default=100)\n"
      "         -s<num>  skip lines from the input file\n"
      "         -t<num>  TAB indent size (in character positions)\n"
      "         -\\       use '\\' instead of '^' for control characters\n"
      "         -;[+/-]  require a semicolon to end each statement (default=+)\n"
      "         sym=val  define constant \"sym\" with value \"val\"\n"
      "         sym=     define constant \"sym\" with value 0\n";
  os.keys = {' '};
  // -C- and -P+ before -z appear as the defaults "-" and "+".
  parse({"-C-", "-P+", "-;+", "-S100", "-z"});
  EXPECT_TRUE(usage_exit);
  EXPECT_EQ(host.console(), usage_first_page("-", "+") + second_page);

  host.clear_console();
  // Esc stops after the first page; with no switches given, compact shows "+" and packed "-".
  os.keys = {27};
  parse({"-z"});
  EXPECT_TRUE(usage_exit);
  EXPECT_EQ(host.console(), usage_first_page("+", "-"));
}

std::string words(int n, const std::string& word) {
  std::string text;
  // Words are separated in turn by CRLF, tab and space; for example, n=3 gives "w\r\nw\tw ".
  for (int i = 0; i < n; ++i) text += word + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\t" : " ");
  return text;
}

TEST_F(OptionsTest, AResponseFileHoldsAtMostNinetyNineArguments) {
  // 98 options plus the source name make 99 arguments, which are accepted.
  host.set_file("ok.rsp", words(98, "-t4") + "prog.sma");
  parse({"@ok.rsp"});
  EXPECT_FALSE(usage_exit);
  EXPECT_EQ(fatal, 0);
  EXPECT_EQ(c->current_source_name, "prog.sma");
  EXPECT_EQ(c->opt.tab_size, 4);

  // One argument more ends in fatal error 102 mentioning the option table.
  host.set_file("full.rsp", words(99, "-t4") + "prog.sma");
  // The error file is named first, so the fatal message is written there.
  parse({"-eerr.txt", "@full.rsp"});
  EXPECT_EQ(fatal, 1);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 102:"));
  EXPECT_THAT(host.file("err.txt"), HasSubstr("option table"));
}

TEST_F(OptionsTest, ResponseFilesNestAndAMissingOneIsFatal) {
  // Options before, inside and after the nested file all apply; "prog" gets .sma added.
  host.set_file("outer.rsp", "-d3 @inner.rsp -t2");
  host.set_file("inner.rsp", "-c16\nprog");
  parse({"@outer.rsp"});
  EXPECT_EQ(c->opt.debug_level, 7);
  EXPECT_EQ(c->opt.char_bits, 16);
  EXPECT_EQ(c->opt.tab_size, 2);
  EXPECT_EQ(c->current_source_name, "prog.sma");

  parse({"-eerr.txt", "@absent.rsp"});
  EXPECT_EQ(fatal, 1);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("(0) : fatal error 100: "));
  EXPECT_THAT(host.file("err.txt"), HasSubstr("absent.rsp"));
}

TEST_F(OptionsTest, AResponseFileThatNamesItselfEndsInsteadOfRecursingForever) {
  // The self-reference ends in the same fatal error 102 as an overfull response file.
  host.set_file("loop.rsp", "-d2 @loop.rsp");
  parse({"-eerr.txt", "@loop.rsp", "x.sma"});
  EXPECT_EQ(fatal, 1);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 102:"));
}

TEST_F(OptionsTest, TheConfigurationFileIsNamedAfterTheProgramAndLiesBesideTheExecutable) {
  // .cfg replaces the last extension of the file part, or is added when there is none; a dot in a
  // directory does not count.
  EXPECT_EQ(config_file_name("vex.compiler"), "vex.cfg");
  EXPECT_EQ(config_file_name("sc"), "sc.cfg");
  EXPECT_EQ(config_file_name("./build/sc"), "./build/sc.cfg");
  EXPECT_EQ(config_file_name("/opt/v1.0/sc.exe"), "/opt/v1.0/sc.cfg");
  // Only the program's file name counts: argv[0] is "sc" when it is found through PATH, "./sc" or a full path
  // otherwise, and the file is the same in every case.
  EXPECT_EQ(configuration_file_path("sc", "/opt/tessera/bin/sc"), "/opt/tessera/bin/sc.cfg");
  EXPECT_EQ(configuration_file_path("./build/sc", "/opt/tessera/bin/sc"), "/opt/tessera/bin/sc.cfg");
  EXPECT_EQ(configuration_file_path("/usr/bin/tsc", "/opt/tessera/bin/sc"), "/opt/tessera/bin/tsc.cfg");
  EXPECT_EQ(configuration_file_path("sc", ""), "");

  // A file of the same name in the current directory is ignored.
  host.set_file("sc.cfg", "-d3");  // in the current directory: not read
  host.set_file("/opt/tessera/bin/sc.cfg", "-d2 -t3");
  // The configuration file is read before the command line, so its -d2 applies (level 3), while
  // -t5 overrides its -t3.
  parse({"x.sma", "-t5"});
  EXPECT_EQ(c->opt.debug_level, 3);  // from the configuration file beside the program
  EXPECT_EQ(c->opt.tab_size, 5);     // the command line comes after it
}

TEST_F(OptionsTest, TheWorkbenchNamesItsConfigurationFile) {
  host.set_file("vex.cfg", "-d3 -t3");
  c.emplace(host, os);
  // Setting configuration_file before parsing replaces the lookup beside the executable; its -d3
  // gives level 7.
  c->configuration_file = "vex.cfg";
  const char* argv[] = {"vex.compiler", "small-scripts/override.sma", "-t5"};
  // Called without the fixture's try, so any abort fails the test.
  c->cmdline.parse_command_line(3, argv);
  EXPECT_EQ(c->opt.debug_level, 7);
  EXPECT_EQ(c->opt.tab_size, 5);
}

TEST_F(OptionsTest, AnInvalidOptionInTheConfigurationFileIsTheUsageExit) {
  // An unknown option read from the configuration file is treated like one on the command line.
  host.set_file("/opt/tessera/bin/sc.cfg", "-Q");
  parse({"x.sma"});
  EXPECT_TRUE(usage_exit);
}

TEST_F(OptionsTest, ALongConstantNameIsCutWithoutAVisibleMessage) {
  // A 40-character name is accepted; it produces no console text and no counted warning.
  parse({std::string(40, 'k') + "=5", "x.sma"});
  EXPECT_FALSE(usage_exit);
  EXPECT_EQ(host.console(), "");
  EXPECT_EQ(c->diag.warning_count, 0);  // not even counted outside the passes
}

}  // namespace
}  // namespace tessera
