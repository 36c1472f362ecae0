// The amxrun command, run as a user runs it: exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "amx_builder.h"

namespace tessera::test {
namespace {

namespace fs = std::filesystem;
using namespace amx;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Amxrun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "amxrun_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so dir takes the name it actually
    // created; a null return means no directory was made, and the test stops here.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // remove_all also takes the stdin, stdout and stderr files the runs go through, and any FIFO a
  // test made.
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir / name;
    // Written in binary mode so the bytes land unchanged; the stream closes at the end of the
    // statement, before the caller runs amxrun on the returned path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs amxrun with the arguments (already quoted where needed) and the text as standard input.
  Outcome amxrun(const std::string& args, const std::string& input = "") {
    // The input always goes through this file, rewritten for every run, so an empty string gives
    // amxrun an empty standard input rather than the terminal.
    std::ofstream(dir / "stdin") << input;
    return amxrun_in_shell("", args, "<'" + (dir / "stdin").string() + "'", (dir / "stdout").string());
  }
  // The same through the shell with more control: `before` comes first (a pipe into amxrun, a ulimit),
  // `stdin_from` is a redirection or nothing (to read a pipe), and standard output goes to `stdout_to`.
  Outcome amxrun_in_shell(const std::string& before, const std::string& args, const std::string& stdin_from,
                          const std::string& stdout_to) {
    // Truncates stdout first so that a run which never reaches its redirection reads as empty, not
    // as the previous run's output.
    std::ofstream(dir / "stdout");
    // Standard error always goes to dir/stderr, whatever stdout_to is; arguments are shell text,
    // so paths are wrapped in single quotes by the callers.
    const std::string command = before + "'" + TESSERA_BIN_DIR + "/amxrun' " + args + " " + stdin_from +
                                " >'" + stdout_to + "' 2>'" + (dir / "stderr").string() + "'";
    const int raw = std::system(command.c_str());
    Outcome o;
    // std::system returns a wait status; a run ended by a signal gets -1, a value no test expects.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir / "stdout");
    o.err = slurp(dir / "stderr");
    return o;
  }

  // main prints a greeting with print and printf, then halts with the given code and PRI.
  AmxBuilder greeting(cell halt_code, cell pri) {
    AmxBuilder b;
    const cell print = b.native("print");
    const cell printf = b.native("printf");
    const cell hello = b.packed_string("Hello, ");
    const cell format = b.unpacked_string("%s number %d\n");
    const cell name = b.unpacked_string("world");
    const cell number = b.data({7});
    // Each push.c of a byte count tells the native how many argument bytes precede it: print gets
    // one argument, 4 bytes, and stack 8 drops it with the count; printf gets three, 12 bytes, and
    // stack 16 drops four cells. Arguments are pushed last to first, so format is nearest the
    // count.
    b.label("main").main("main").op(OP_PROC)
        .op(OP_PUSH_C, hello).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, print).op(OP_STACK, 8)
        .op(OP_PUSH_C, number).op(OP_PUSH_C, name).op(OP_PUSH_C, format).op(OP_PUSH_C, 12)
        .op(OP_SYSREQ_C, printf).op(OP_STACK, 16)
        .op(OP_CONST_PRI, pri).op(OP_HALT, halt_code);
    return b;
  }

  fs::path dir;
};

TEST_F(Amxrun, RunsMainAndExitsWithZeroAfterHaltZero) {
  // The same program both plain and with the compact flag, so both encodings must load and print
  // the same greeting.
  for (const std::uint16_t flags : {std::uint16_t{0}, AMX_FLAG_COMPACT}) {
    AmxBuilder b = greeting(0, 0);
    b.flags(flags);
    const Outcome o = amxrun("'" + write("hello.amx", b.bytes()) + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Hello, world number 7\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(Amxrun, OtherHaltCodeIsStatusOneWithCodeAndPri) {
  const std::string file = write("halt.amx", greeting(3, -42).bytes());
  const Outcome o = amxrun(file);
  // A halt code other than 0 gives status 1 even though the program ran to its end, and the
  // message shows PRI as a signed number.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Hello, world number 7\n");
  EXPECT_EQ(o.err, "amxrun: " + file + ": halted with code 3, PRI = -42\n");
}

TEST_F(Amxrun, RunTimeErrorIsStatusTwoNamingTheErrorAndAddress) {
  AmxBuilder b;
  // Code starts with a halt 0 at address 0, 8 bytes, so main is at 8: const.pri takes 8 bytes and
  // zero.alt 4, putting sdiv at 0x14, the address the message names.
  b.label("main").main("main").op(OP_CONST_PRI, 1).op(OP_ZERO_ALT).op(OP_SDIV).op(OP_HALT, 0);
  const std::string file = write("div.amx", b.bytes());
  const Outcome o = amxrun(file);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "amxrun: " + file + ": run-time error: division by zero at code address 0x00000014\n");
}

TEST_F(Amxrun, MissingNativeIsStatusTwoNamingTheNative) {
  AmxBuilder b;
  // print is provided and beep is not; the load fails on the native table before main runs, so
  // nothing is printed.
  b.native("print");
  b.native("beep");
  b.label("main").main("main").op(OP_HALT, 0);
  const std::string file = write("beep.amx", b.bytes());
  const Outcome o = amxrun(file);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "amxrun: " + file + ": cannot load: native function 'beep' is not provided\n");
  EXPECT_EQ(o.out, "");
}

TEST_F(Amxrun, FilesThatCannotBeLoadedAreStatusTwo) {
  auto truncated = greeting(0, 0).bytes();
  // Dropping 3 bytes leaves the file shorter than its header's file_size.
  truncated.resize(truncated.size() - 3);
  Outcome o = amxrun(write("cut.amx", truncated));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("not a valid AMX file: the header's file_size"), std::string::npos) << o.err;

  o = amxrun(write("empty.amx", {}));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("too few for the 52-byte header"), std::string::npos) << o.err;

  AmxBuilder bad;
  // 200 is written where main's first opcode belongs, at 8 after the leading halt, and is refused
  // at load time.
  bad.label("main").main("main").raw(200);
  o = amxrun(write("opcode.amx", bad.bytes()));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot load: unknown opcode 200 at code address 0x00000008"), std::string::npos) << o.err;

  o = amxrun("'" + (dir / "absent.amx").string() + "'");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot read the file"), std::string::npos) << o.err;

  AmxBuilder no_main;
  o = amxrun(write("nomain.amx", no_main.bytes()));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no main function"), std::string::npos) << o.err;
}

TEST_F(Amxrun, EntryRunsANamedPublicFunction) {
  AmxBuilder b = greeting(0, 0);
  // other returns with retn instead of halting and still gives status 0 although PRI is 5; main
  // does not run, so the greeting is absent.
  b.label("other").op(OP_PROC).op(OP_CONST_PRI, 5).op(OP_RETN);
  b.public_function("other", "other");
  const std::string file = write("entry.amx", b.bytes());
  Outcome o = amxrun("--entry other " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // The option takes its value both as the next argument and after '='.
  o = amxrun("--entry=missing " + file);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no public function 'missing'"), std::string::npos) << o.err;
}

TEST_F(Amxrun, GetcharReadsStandardInput) {
  // Echoes its input until getchar returns -1, then halts with the count of characters.
  AmxBuilder b;
  const cell getchar = b.native("getchar");
  const cell printf = b.native("printf");
  const cell format = b.unpacked_string("%c");
  // The count is pushed once and lives at FRM-4. In the loop, push.c 0 is getchar's argument byte
  // count, dropped by stack 4; its result in PRI is compared with ALT = -1. Otherwise the count
  // goes up, heap 4 reserves a cell whose address lands in ALT, stor.i stores the character there,
  // and that address becomes printf's %c argument, popped by stack 12 and freed by heap -4.
  b.label("main").main("main").op(OP_PROC).op(OP_PUSH_C, 0)  // the count at FRM-4
      .label("next").op(OP_PUSH_C, 0).op(OP_SYSREQ_C, getchar).op(OP_STACK, 4)
      .op(OP_CONST_ALT, -1).op(OP_JEQ, "done")
      .op(OP_INC_S, -4)
      .op(OP_HEAP, 4).op(OP_STOR_I).op(OP_PUSH_ALT).op(OP_PUSH_C, format).op(OP_PUSH_C, 8)
      .op(OP_SYSREQ_C, printf).op(OP_STACK, 12).op(OP_HEAP, -4)
      .op(OP_JUMP, "next")
      .label("done").op(OP_LOAD_S_PRI, -4).op(OP_HALT, 4);
  const std::string file = write("echo.amx", b.bytes());
  const Outcome o = amxrun(file, "abc\n");
  // "abc\n" is four characters, so the halt carries code 4 and PRI 4, and the nonzero code makes
  // the status 1.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "abc\n");
  EXPECT_EQ(o.err, "amxrun: " + file + ": halted with code 4, PRI = 4\n");
}

TEST_F(Amxrun, MaxInstructionsStopsAnEndlessProgram) {
  AmxBuilder b;
  // main sits at 8 and jumps to itself, so the budget runs out at 0x08.
  b.label("main").main("main").label("spin").op(OP_JUMP, "spin");
  const std::string file = write("spin.amx", b.bytes());
  // Both spellings of the option; the message reports 51 executed against a budget of 50, counting
  // the instruction that went over.
  for (const std::string option : {"--max-instructions 50 ", "--max-instructions=50 "}) {
    const Outcome o = amxrun(option + file);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "amxrun: " + file + ": run-time error: instruction budget exhausted (51 instructions "
                     "executed, the budget is 50) before code address 0x00000008\n");
  }
  // main in the greeting has 13 instructions, within a budget of 20, so the same option lets it
  // finish with status 0.
  EXPECT_EQ(amxrun("--max-instructions 20 '" + write("hello.amx", greeting(0, 0).bytes()) + "'").status, 0);
  // One fill of 60 MB counts its 15 million cells: a budget of 100,000 stops it before it starts.
  AmxBuilder fill;
  // A fill of 60,000,000 bytes is 15,000,000 cells and the message counts it as 15,000,001; with
  // zero.alt at 8 and const.pri at 0xc, the fill sits at 0x14 and is refused there after 2
  // instructions.
  fill.label("main").main("main").op(OP_ZERO_ALT).op(OP_CONST_PRI, 7).op(OP_FILL, 60'000'000).op(OP_HALT, 0);
  // The stack holds the 15,000,000 cells the fill would write, with 16 to spare, so only the
  // budget can stop it.
  fill.stack_cells(15'000'000 + 16);
  const std::string fill_file = write("fill.amx", fill.bytes());
  Outcome stopped;
  const auto start = std::chrono::steady_clock::now();
  stopped = amxrun("--max-instructions 100000 " + fill_file);
  // Under two seconds shows the fill was refused from its cell count, not partly carried out.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(
      stopped.err,
      "amxrun: " + fill_file +
          ": run-time error: instruction budget exhausted (2 instructions "
          "executed, the budget is 100000; fill 60000000 counts 15000001) at code address 0x00000014\n");
  // Zero, a non-number, a negative and a value past any integer width all get the same message.
  for (const std::string bad : {"0", "x", "-5", "99999999999999999999"}) {
    const Outcome o = amxrun("--max-instructions " + bad + " " + file);
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("--max-instructions needs a positive number"), std::string::npos) << o.err;
  }
  EXPECT_EQ(amxrun("--max-instructions").status, 2);
}

TEST_F(Amxrun, HelpAndCommandLineErrors) {
  Outcome o = amxrun("--help");
  EXPECT_EQ(o.status, 0);
  for (const char* part : {"usage: amxrun", "--entry NAME", "--max-instructions N", "--disasm", "printf", "getchar", "exit status"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
  // No file, an unknown option, two files and --entry without a name are all command-line errors
  // with status 2.
  o = amxrun("");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no AMX file given"), std::string::npos) << o.err;
  o = amxrun("--fast x.amx");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("unknown option --fast"), std::string::npos) << o.err;
  o = amxrun("a.amx b.amx");
  EXPECT_EQ(o.status, 2);
  o = amxrun("--entry");
  EXPECT_EQ(o.status, 2);
}

TEST_F(Amxrun, DisassemblyListsHeaderTablesCodeAndData) {
  AmxBuilder b;
  const cell print = b.native("print");
  const cell text = b.packed_string("hi");
  b.table_record(Table::tags, 5, "Float");
  // The symbol record comes before main, and the listing shows main starting at 0x20. The switch
  // jumps to the casetbl at 0x68, whose first record holds the case count 1 and the default, done;
  // the next maps -1 to one.
  b.debug_record(OP_SYMBOL, {0x20, 9}, "main")
      .label("main").main("main")
      .op(OP_PROC).op(OP_LINE, 3, 0)
      .op(OP_PUSH_C, text).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, print).op(OP_STACK, 8)
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_SWITCH, "table")
      .label("one").op(OP_JUMP, "done")
      .label("table").casetbl("done", {{-1, "one"}})
      .label("done").op(OP_ZERO_PRI).op(OP_RETN);
  // 16 cells give the 64 bytes of heap and stack from heap_start 0xec to stack_top 0x12c.
  b.stack_cells(16);
  const std::string file = write("list.amx", b.bytes());
  const Outcome o = amxrun("--disasm " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  // The header numbers follow from the layout: code runs from 0x64 to data_offset 0xe8, 132 bytes;
  // data is one 4-byte cell of packed text, so the file ends at 0xec, 236 bytes.
  EXPECT_EQ(o.out, "; " + file + "\n" + R"(; file version 6, required version 6, flags 0x0, 236 bytes
; code_offset 0x64, data_offset 0xe8, heap_start 0xec, stack_top 0x12c
; code 132 bytes, data 4 bytes, heap and stack 64 bytes, main at 00000020
;
; public functions (0)
;
; natives (1)
;   0  print
;
; libraries (0)
;
; public variables (0)
;
; tags (1)
;   5  Float

CODE
00000000	halt 0
00000008	symbol main 20 0 9
main:
00000020	proc
00000024	line 3 0
00000030	push.c 0
00000038	push.c 4
00000040	sysreq.c 0	; print
00000048	stack 8
00000050	load.s.pri fffffffc
00000058	switch l.68
l.60:
00000060	jump l.7c
l.68:
00000068	casetbl
0000006c	case 1 l.7c	; cases, default
00000074	case ffffffff l.60
l.7c:
0000007c	zero.pri
00000080	retn

DATA
00000000	dump 68690000
)");
}

// Seconds a call takes: the inputs below must be refused at once, not after reading or working through them.
template <typename F>
double seconds_for(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A compact file whose header declares `cells` cells of code, each a zero that the compact stream holds in
// one byte: the file is a quarter of the code it expands to.
std::vector<std::uint8_t> compact_zeros(std::size_t cells) {
  AmxHeader hdr;
  hdr.flags = AMX_FLAG_COMPACT;
  // Every table offset equals code_offset, so all tables are empty and the code follows the header
  // directly.
  hdr.publics_offset = hdr.natives_offset = hdr.libraries_offset = hdr.pubvars_offset = hdr.tags_offset =
      hdr.code_offset = static_cast<cell>(AMX_HEADER_SIZE);
  // The header declares 4 bytes of code per cell while the file holds one byte per cell: for 1,000
  // cells data_offset is the header size plus 4,000 but file_size is the header size plus 1,000.
  hdr.data_offset = hdr.heap_start = hdr.code_offset + static_cast<cell>(4 * cells);
  hdr.stack_top = hdr.heap_start + 64;
  hdr.file_size = static_cast<cell>(AMX_HEADER_SIZE + cells);
  const auto header = encode_header(hdr);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // resize pads with zero bytes, the one-byte compact form of each zero cell.
  bytes.resize(AMX_HEADER_SIZE + cells, 0);
  return bytes;
}

// Inputs that never end or declare more than amxrun reads: each is refused after at most the length its
// header declares, quickly, with status 2 and a message naming the fault.
TEST_F(Amxrun, EndlessAndHugeInputsAreRefusedWithoutReadingThemWhole) {
  const std::vector<std::uint8_t> good = greeting(0, 0).bytes();
  const std::string good_file = write("good.amx", good);
  std::vector<std::uint8_t> longer = good;
  // Ten zero bytes past the declared length, for a regular file longer than its header says.
  longer.resize(good.size() + 10, 0);
  // Only the 52-byte header of the good file, with file_size then set to 0x7FFFFFFF, 2,147,483,647
  // bytes.
  std::vector<std::uint8_t> huge(good.begin(), good.begin() + AMX_HEADER_SIZE);
  put_cell(huge, hdr_offset::file_size, 0x7FFFFFFF);
  const std::string huge_header = write("huge_header.bin", huge);
  std::vector<std::uint8_t> claims_100mb = good;
  // 100 << 20 is 104,857,600 bytes, while the file holds only good.size() bytes.
  put_cell(claims_100mb, hdr_offset::file_size, 100 << 20);
  const std::string claims_100mb_file = write("claims.amx", claims_100mb);
  const std::string fifo = (dir / "fifo").string();
  // A named FIFO gives amxrun a path that reads a pipe; its writer runs in the background of the
  // same shell line, so amxrun must stop reading by itself.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The start shared by every length mismatch, built from the good file's real length.
  const std::string declared = "the header's file_size is " + std::to_string(good.size()) + " bytes but ";
  struct Case {
    const char* name;
    std::string before, path, message;
  };
  // /dev/zero fails on its magic; a good file followed by endless zeros fails once the input
  // passes file_size; the 2 GB header is refused against max_file_size; and max_code/4+1 compact
  // cells expand to max_code+4 bytes of code, one cell over.
  const Case cases[] = {
      {"/dev/zero", "", "/dev/zero", "not a valid AMX file: not an AMX file (magic 0x0, expected 0xf1e0)"},
      {"a good file, then endless zeros through a pipe", "{ cat '" + good_file + "'; cat /dev/zero; } | ",
       "/dev/stdin", declared + "the input goes on beyond it"},
      {"a good file, then endless zeros through a named FIFO",
       "{ cat '" + good_file + "'; cat /dev/zero; } >'" + fifo + "' & ", fifo,
       declared + "the input goes on beyond it"},
      {"a header declaring 2 GB, then endless zeros", "{ cat '" + huge_header + "'; cat /dev/zero; } | ",
       "/dev/stdin",
       "the header's file_size is 2147483647 bytes, more than the " +
           std::to_string(ReadLimits{}.max_file_size()) + " bytes of the largest file within the limits"},
      {"a header declaring 100 MB, then a short input through a pipe", "cat '" + claims_100mb_file + "' | ",
       "/dev/stdin",
       "the header's file_size is 104857600 bytes but the file has " + std::to_string(good.size())},
      {"a regular file longer than its header declares", "", write("longer.amx", longer),
       declared + "the file has " + std::to_string(longer.size())},
      {"a compact file of 16 MB whose code expands past the limit", "",
       write("expands.amx", compact_zeros(ReadLimits{}.max_code / 4 + 1)),
       "the file has " + std::to_string(ReadLimits{}.max_code + 4) +
           " bytes of code, more than the limit of " + std::to_string(ReadLimits{}.max_code)},
  };
  for (const Case& c : cases) {
    Outcome o;
    const double seconds =
        seconds_for([&] { o = amxrun_in_shell(c.before, "'" + c.path + "'", "", dir / "stdout"); });
    EXPECT_EQ(o.status, 2) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
    // The two-second bound catches a reader that consumes the endless input, or takes the declared
    // size, before refusing.
    EXPECT_LT(seconds, 2.0) << c.name;
  }
}

// Standard output that cannot be written (a full device) is status 2 with one line naming the failure,
// whether the failure shows at the last flush, in the middle of a run that would print for ever, or in a
// listing.
TEST_F(Amxrun, AFailedWriteToStandardOutputIsStatusTwo) {
  // Writes to /dev/full fail with ENOSPC, the "No space left on device" in the expected lines.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  AmxBuilder forever;
  const cell print = forever.native("print");
  const cell text = forever.packed_string("all work and no play\n");
  forever.label("main")
      .main("main")
      .label("again")
      .op(OP_PUSH_C, text)
      .op(OP_PUSH_C, 4)
      .op(OP_SYSREQ_C, print)
      .op(OP_STACK, 8)
      .op(OP_JUMP, "again");
  const std::string greets = write("hello.amx", greeting(0, 0).bytes());
  const std::string halts = write("halt.amx", greeting(3, 9).bytes());
  // Follows the file name when the write fails; --help has no file, so its line starts with just
  // amxrun.
  const std::string lost = ": cannot write standard output: No space left on device\n";
  // The halt case reports the halt first and the lost output second, and ends with status 2, not
  // the 1 a halt code alone gives.
  const struct {
    const char* name;
    std::string args, err;
  } cases[] = {
      {"a short output, lost at the last flush", greets, "amxrun: " + greets + lost},
      {"a program that prints for ever", write("forever.amx", forever.bytes()),
       "amxrun: " + (dir / "forever.amx").string() + lost},
      {"a halt with another code, then the lost output", halts,
       "amxrun: " + halts + ": halted with code 3, PRI = 9\namxrun: " + halts + lost},
      {"the listing", "--disasm " + greets, "amxrun: " + greets + lost},
      {"the help", "--help", "amxrun" + lost},
  };
  for (const auto& c : cases) {
    Outcome o;
    // Standard input is /dev/null so no case waits on a terminal; the endless printer finishes
    // only because the failed write stops it, which the time bound checks.
    const double seconds = seconds_for([&] { o = amxrun_in_shell("", c.args, "</dev/null", "/dev/full"); });
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_LT(seconds, 2.0) << c.name;
  }
}

// A file within the limits that the machine still cannot get the memory for: a clear message and status 2.
// The address space is cut with ulimit.
TEST_F(Amxrun, RunningOutOfMemoryIsStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer a failed allocation ends the program in the sanitizer, which also "
                  "reserves more address space than the limit allows";
#endif
  AmxBuilder b;
  // 15 << 20 is 15,728,640 cells, 62,914,560 bytes of data memory.
  b.label("main").main("main").op(OP_HALT, 0).stack_cells(15 << 20);  // 60 MB of data memory
  const std::string file = write("big.amx", b.bytes());
  // ulimit -v counts KiB, so 40000 allows about 39 MiB of address space to the shell and amxrun,
  // less than the data memory the file asks for.
  const Outcome o = amxrun_in_shell("ulimit -v 40000; ", "'" + file + "'", "</dev/null", dir / "stdout");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.err, "amxrun: " + file + ": out of memory\n");
}

}  // namespace
}  // namespace tessera::test
