// The amxrun command, run as a user runs it: exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir / name;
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
    std::ofstream(dir / "stdin") << input;
    const std::string command = std::string("'") + TESSERA_BIN_DIR + "/amxrun' " + args + " <'" +
                                (dir / "stdin").string() + "' >'" + (dir / "stdout").string() + "' 2>'" +
                                (dir / "stderr").string() + "'";
    const int raw = std::system(command.c_str());
    Outcome o;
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
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Hello, world number 7\n");
  EXPECT_EQ(o.err, "amxrun: " + file + ": halted with code 3, PRI = -42\n");
}

TEST_F(Amxrun, RunTimeErrorIsStatusTwoNamingTheErrorAndAddress) {
  AmxBuilder b;
  b.label("main").main("main").op(OP_CONST_PRI, 1).op(OP_ZERO_ALT).op(OP_SDIV).op(OP_HALT, 0);
  const std::string file = write("div.amx", b.bytes());
  const Outcome o = amxrun(file);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "amxrun: " + file + ": run-time error: division by zero at code address 0x00000014\n");
}

TEST_F(Amxrun, MissingNativeIsStatusTwoNamingTheNative) {
  AmxBuilder b;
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
  truncated.resize(truncated.size() - 3);
  Outcome o = amxrun(write("cut.amx", truncated));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("not a valid AMX file: the header's file_size"), std::string::npos) << o.err;

  o = amxrun(write("empty.amx", {}));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("too few for the 52-byte header"), std::string::npos) << o.err;

  AmxBuilder bad;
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
  b.label("other").op(OP_PROC).op(OP_CONST_PRI, 5).op(OP_RETN);
  b.public_function("other", "other");
  const std::string file = write("entry.amx", b.bytes());
  Outcome o = amxrun("--entry other " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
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
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "abc\n");
  EXPECT_EQ(o.err, "amxrun: " + file + ": halted with code 4, PRI = 4\n");
}

TEST_F(Amxrun, MaxInstructionsStopsAnEndlessProgram) {
  AmxBuilder b;
  b.label("main").main("main").label("spin").op(OP_JUMP, "spin");
  const std::string file = write("spin.amx", b.bytes());
  for (const std::string option : {"--max-instructions 50 ", "--max-instructions=50 "}) {
    const Outcome o = amxrun(option + file);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "amxrun: " + file + ": run-time error: instruction budget exhausted (51 instructions "
                     "executed, the budget is 50) before code address 0x00000008\n");
  }
  EXPECT_EQ(amxrun("--max-instructions 20 '" + write("hello.amx", greeting(0, 0).bytes()) + "'").status, 0);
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
  b.debug_record(OP_SYMBOL, {0x20, 9}, "main")
      .label("main").main("main")
      .op(OP_PROC).op(OP_LINE, 3, 0)
      .op(OP_PUSH_C, text).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, print).op(OP_STACK, 8)
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_SWITCH, "table")
      .label("one").op(OP_JUMP, "done")
      .label("table").casetbl("done", {{-1, "one"}})
      .label("done").op(OP_ZERO_PRI).op(OP_RETN);
  b.stack_cells(16);
  const std::string file = write("list.amx", b.bytes());
  const Outcome o = amxrun("--disasm " + file);
  EXPECT_EQ(o.status, 0) << o.err;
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

}  // namespace
}  // namespace tessera::test
