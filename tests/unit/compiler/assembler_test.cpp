// The assembler: assembler text, as the code generator writes it, into AMX files read back through the format
// module's validating reader.
#include "assembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "amx_format.h"
#include "compile_fixture.h"
#include "context.h"
#include "fake_os.h"
#include "host.h"
#include "opcodes.h"

namespace tessera {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Cells = std::vector<cell>;

// A compilation at the end of its second pass, with the assembler file holding hand-written text.
class AssemblerTest : public ::testing::Test {
 protected:
  AssemblerTest() {
    c.sc_status = statGENERATE;
    c.error_file_name = "err.txt";
    c.current_source_name = "prog.sma";
  }

  // Assembles `text` whose code the generator counted as `code_size` bytes; returns the jump code of an
  // abandoned assembly, 0 when it ended normally.
  int assemble(const std::string& text, cell code_size, int labels = 0) {
    c.codegen.code_idx = code_size;
    c.symbols.labnum = labels;
    c.asm_file = host.open_asm("prog.asm");
    c.binf = host.open_binary("prog.amx");
    host.write_asm_line(c.asm_file, text);
    host.rewind_asm(c.asm_file);
    try {
      c.assembler.assemble();
    } catch (const CompilationAbort& abort) {
      return abort.jmpcode;
    }
    return 0;
  }

  Bytes amx_bytes() const {
    const std::string s = host.file("prog.amx");
    return Bytes(s.begin(), s.end());
  }
  amx::ReadAmx read_back() const { return amx::read_amx(amx_bytes()); }
  std::string errors() const { return host.file("err.txt"); }

  MemoryHost host;
  test::FakeOs os;
  Compilation c{host, os};
};

// The header and the tables of a file read back; the reader has checked every size and offset.
TEST_F(AssemblerTest, AProgramWithoutTablesHasEveryOffsetAtTheEndOfTheHeader) {
  ASSERT_EQ(assemble(";program exit point\n\thalt 0\n", 8), 0);
  const amx::ReadAmx r = read_back();
  EXPECT_EQ(r.hdr.code_offset, 52);
  for (cell offset : {r.hdr.publics_offset, r.hdr.natives_offset, r.hdr.libraries_offset,
                      r.hdr.pubvars_offset, r.hdr.tags_offset})
    EXPECT_EQ(offset, 52);
  EXPECT_EQ(r.hdr.main_address, -1);
  EXPECT_EQ(r.hdr.data_offset, 60);
  EXPECT_EQ(r.hdr.heap_start, 60);
  EXPECT_EQ(r.hdr.stack_top, 60 + 4096 * 4);
  EXPECT_THAT(r.file.code, ElementsAre(120, 0));
  EXPECT_EQ(c.assembler.codeindex, 0);  // without labels the label pass does not run
  EXPECT_EQ(c.diag.error_count + c.diag.warning_count, 0);
}

TEST_F(AssemblerTest, FlagsFollowCharacterSizeDebugLevelAndEncoding) {
  struct Case {
    int char_bits;
    int debug_level;
    bool compact;
    std::uint16_t flags;
  };
  for (const Case& k : {Case{16, 2, false, 3}, Case{16, 2, true, 7}, Case{8, 1, true, 4},
                        Case{8, 3, false, 2}, Case{16, 0, false, 1}, Case{8, 0, false, 0}}) {
    c.opt.char_bits = k.char_bits;
    c.opt.debug_level = k.debug_level;
    c.opt.compact_encoding = k.compact;
    ASSERT_EQ(assemble("\thalt 0\n", 8), 0);
    EXPECT_EQ(read_back().hdr.flags, k.flags) << k.char_bits << " " << k.debug_level << " " << k.compact;
  }
}

// Each argument form: what one line writes into the code.
TEST_F(AssemblerTest, EachArgumentFormWritesItsCells) {
  struct Case {
    const char* text;
    Cells code;
    cell data_cells = 0;
  };
  const Case cases[] = {
      {"\tretn\n", {48}},
      {"\tconst.pri 2a\n", {11, 0x2a}},
      {"\tpush.c fffffff8\n", {39, -8}},
      {"\tline 1f 0\t; 10\n", {125, 0x1f, 0}},
      {"\tsrange 1 5\n", {127, 1, 5}},
      {"\tsysreq.c 0\n", {123, 0}},
      // opcode, byte count 12, file number, "a.sm" and "a" with its terminator and two bytes of padding
      {"file 3 a.sma\n", {124, 12, 3, 0x6d732e61, 0x61}},
      {"file 0 my prog.sma  \n", {124, 16, 0, 0x7020796d, 0x2e676f72, 0x00616d73}},
      // opcode, byte count 16, address, class 1 and kind 3, "main" and a cell holding the terminator
      {"symbol main 1c 1 3\n", {126, 16, 0x1c, 0x0103, 0x6e69616d, 0}},
      {"symbol abc fffffff0 102 309\n", {126, 12, -16, 0x0209, 0x00636261}},
      {"curfile 2\n", {}},
      {"dump 1 2 3\n", {}, 3},
  };
  for (const Case& k : cases) {
    c.codegen.glb_declared = k.data_cells;
    ASSERT_EQ(assemble(k.text, static_cast<cell>(k.code.size() * 4)), 0) << k.text << errors();
    EXPECT_THAT(read_back().file.code, ElementsAreArray(k.code)) << k.text;
  }
}

TEST_F(AssemblerTest, DumpLinesFillTheDataInTextOrderAfterAllTheCode) {
  c.codegen.glb_declared = 20;
  ASSERT_EQ(assemble("DATA\t; 0\ndump 1 2 3\nCODE\t; 0\n\thalt 0\nDATA\t; 3\ndump ffffffff \ndump\n"
                     "dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7\nCODE\n\tnop\n",
                     12),
            0);
  const amx::ReadAmx r = read_back();
  EXPECT_THAT(r.file.code, ElementsAre(120, 0, 134));
  Cells data = {1, 2, 3, -1};
  data.insert(data.end(), 15, 0);
  data.push_back(7);
  EXPECT_EQ(r.file.data, data);
  EXPECT_EQ(r.hdr.heap_start - r.hdr.data_offset, 20 * 4);
}

// Data lines of zeros in the generator's spelling are taken whole; any other spelling, and a line longer than
// that shortcut takes, must read the same as number by number. Each case is followed by a 5 so that a line
// that gave one cell too many or too few shows.
TEST_F(AssemblerTest, DataLinesOfZerosGiveOneCellPerZeroInEverySpelling) {
  auto zeros = [](int n) {
    std::string text = "dump";
    for (int i = 0; i < n; ++i) text += " 0";
    return text;
  };
  const std::pair<std::string, int> cases[] = {
      {zeros(1), 1},
      {zeros(2), 2},
      {zeros(16), 16},
      {zeros(32), 32},
      {zeros(33), 33},
      {zeros(100), 100},
      {"dump 0  0", 2},
      {"dump 0\t0 0", 3},
      {"dump 00 0", 2},
      {"dump 0 0 0 ", 3},
      {"dump 0 0 0\t; three", 3},
      {"  dump   0 0", 2},
  };
  for (const bool compact : {true, false}) {
    c.opt.compact_encoding = compact;
    for (const auto& [line, count] : cases) {
      c.codegen.glb_declared = count + 2;
      const std::string text = "dump 7\n" + line + "\ndump 5\n";
      ASSERT_EQ(assemble(text, 0), 0) << line << errors();
      Cells expected = {7};
      expected.insert(expected.end(), static_cast<std::size_t>(count), 0);
      expected.push_back(5);
      const amx::ReadAmx r = read_back();
      EXPECT_EQ(r.file.data, expected) << line;
      // Zeros take one byte each in the compact encoding, four otherwise; 7 and 5 take one or four.
      EXPECT_EQ(amx_bytes().size(), 52u + (compact ? 1u : 4u) * static_cast<std::size_t>(count + 2)) << line;
    }
  }
  // A zero among other numbers is read as a number: the shortcut is for whole lines of zeros only.
  c.codegen.glb_declared = 4;
  ASSERT_EQ(assemble("dump 0 0 0 1\n", 0), 0) << errors();
  EXPECT_THAT(read_back().file.data, ElementsAre(0, 0, 0, 1));
  c.codegen.glb_declared = 2;
  EXPECT_EQ(assemble("dump 0 0 x\n", 0), 2);
  EXPECT_THAT(errors(), HasSubstr("fatal error 104: \"dump 0 0 x\""));
}

TEST_F(AssemblerTest, CellsTakeTheirCompactFormOrFourBytesAndReadBackUnchanged) {
  const std::pair<cell, Bytes> cases[] = {
      {0, {0x00}},
      {63, {0x3f}},
      {64, {0x80, 0x40}},
      {128, {0x81, 0x00}},
      {-1, {0x7f}},
      {-64, {0x40}},
      {-65, {0xff, 0x3f}},
      {2147483647, {0x87, 0xff, 0xff, 0xff, 0x7f}},
      {-2147483647 - 1, {0x88, 0x80, 0x80, 0x80, 0x00}},
  };
  c.codegen.glb_declared = 1;
  for (const bool compact : {true, false}) {
    c.opt.compact_encoding = compact;
    for (const auto& [value, encoded] : cases) {
      const std::string text = "dump " + hex_text(static_cast<ucell>(value)) + "\n";
      ASSERT_EQ(assemble(text, 0), 0) << text;
      const Bytes file = amx_bytes();
      const Bytes cell_bytes(file.begin() + 52, file.end());
      const auto u = static_cast<ucell>(value);
      const Bytes plain = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                           static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
      EXPECT_EQ(cell_bytes, compact ? encoded : plain) << value;
      const amx::ReadAmx r = read_back();
      EXPECT_THAT(r.file.data, ElementsAre(value)) << value;
      EXPECT_EQ(r.hdr.file_size, static_cast<cell>(file.size()));
      EXPECT_EQ(r.hdr.heap_start, 56);
    }
  }
}

// Label numbers are hexadecimal; a label's address is the code size before it.
TEST_F(AssemblerTest, JumpsGoToTheirLabelsForwardAndBackward) {
  const std::string text =
      "\thalt 0\n"
      "l.1a\t\t; 8\n"  // label 26
      "\tjzer 3\n"
      "\tjump 1a\n"
      "l.3\n"
      "\tjsgeq 1a\n"
      "\tjump 3\n";
  ASSERT_EQ(assemble(text, 40, 0x1b), 0) << errors();
  EXPECT_THAT(read_back().file.code, ElementsAreArray(Cells{120, 0, 53, 24, 51, 8, 64, 8, 51, 24}));
  EXPECT_EQ(c.assembler.codeindex, 40);
}

// A line of 70,000 characters and parameters 250 blanks after their word are read like any other line, with
// and without labels.
TEST_F(AssemblerTest, VeryLongLinesAndParametersFarFromTheirWordAreReadWhole) {
  std::string long_dump = "dump";
  for (int i = 0; i < 10000; ++i) long_dump += " 7";  // 20004 characters
  long_dump += " 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7";
  while (long_dump.size() <= 70000) long_dump += " 0";
  const std::size_t dumped = (long_dump.size() - 4) / 2;
  // The parameters 259 characters after the mnemonic's start, beyond what one byte counts.
  const std::string far_params = "\tconst.pri" + std::string(250, ' ') + "2a\n";
  for (const bool labels : {false, true}) {
    for (const std::string& odd : {far_params, "DATA\n" + long_dump + "\nCODE\n"}) {
      const bool code_line = odd == far_params;
      SCOPED_TRACE(std::string(code_line ? "parameters far away" : "a long line") +
                   (labels ? ", labels" : ""));
      const std::string text = labels ? "\thalt 0\nl.1\n\tjzer 1\n" + odd + "\tjump 1\nDATA\ndump 5 6\n"
                                      : "\thalt 0\n" + odd + "DATA\ndump 5 6\n";
      Cells code = {120, 0};
      if (labels) code.insert(code.end(), {53, 8});
      if (code_line) code.insert(code.end(), {11, 0x2a});
      if (labels) code.insert(code.end(), {51, 8});
      c.codegen.glb_declared = static_cast<cell>(2 + (code_line ? 0 : dumped));
      ASSERT_EQ(assemble(text, static_cast<cell>(code.size() * 4), labels ? 2 : 0), 0) << errors();
      const amx::ReadAmx r = read_back();
      EXPECT_EQ(r.file.code, code);
      ASSERT_EQ(r.file.data.size(), static_cast<std::size_t>(c.codegen.glb_declared));
      EXPECT_EQ(r.file.data.back(), 6);
      if (!code_line) {
        EXPECT_EQ(r.file.data[dumped - 1], 0);
      }
    }
  }
}

TEST_F(AssemblerTest, CaseRecordsFollowTheCaseTable) {
  const std::string text =
      "\thalt 0\n"
      "\tswitch 0\n"
      "l.1\n"
      "\tretn\n"
      "l.0\n"
      "\tcasetbl\n"
      "\tcase 2 1\n"  // two cases, the default at label 1
      "\tcase 5 2\n"
      "\tcase fffffffe 1\n"
      "l.2\n"
      "\tnop\n";
  ASSERT_EQ(assemble(text, 52, 3), 0) << errors();
  EXPECT_THAT(read_back().file.code,
              ElementsAreArray(Cells{120, 0, 129, 20, 48, 130, 2, 16, 5, 48, -2, 16, 134}));
}

TEST_F(AssemblerTest, MnemonicsAndLabelsAreReadInEitherCase) {
  ASSERT_EQ(assemble("\tHALT 0\nL.0\n\tJUMP 0\n\tJump.Pri\n\tConst.Alt ff\n", 28, 1), 0) << errors();
  EXPECT_THAT(read_back().file.code, ElementsAre(120, 0, 51, 8, 128, 12, 0xff));
}

TEST_F(AssemblerTest, CommentsSegmentLinesAndBlankLinesWriteNothing) {
  const std::string text =
      ";program exit point\n"
      "\thalt 0\n"
      "\tCODE\t; 0\n"
      "\n"
      "   \t \n"
      "; a whole line of comment\n"
      "DATA\t; 0\n"
      "CODE\t; 8\n"
      "curfile 1\n"
      "\tproc\t; main()\n"
      "\tretn\t;^;\n"
      "\nSTKSIZE 1000\n"
      "\tnop";  // the last line may lack its line feed
  ASSERT_EQ(assemble(text, 20), 0) << errors();
  EXPECT_THAT(read_back().file.code, ElementsAre(120, 0, 46, 48, 134));
  EXPECT_EQ(read_back().file.stack_size, 4096 * 4);  // from the -S setting, not from the STKSIZE line
}

TEST_F(AssemblerTest, TheStackSizeComesFromTheOption) {
  c.opt.stack_size = 100;
  ASSERT_EQ(assemble("\thalt 0\nSTKSIZE 1000\n", 8), 0);
  const amx::ReadAmx r = read_back();
  EXPECT_EQ(r.hdr.stack_top - r.hdr.heap_start, 400);
}

TEST_F(AssemblerTest, AFileNameLongerThanALineBufferIsWrittenWhole) {
  const std::string name = std::string(300, 'd') + "/prog.sma";
  const cell bytes = static_cast<cell>((name.size() + 4) & ~std::size_t{3});
  ASSERT_EQ(assemble("file 0 " + name + "\n\thalt 0\n", 12 + bytes + 8), 0) << errors();
  const Cells code = read_back().file.code;
  ASSERT_EQ(code.size(), static_cast<std::size_t>(3 + bytes / 4 + 2));
  EXPECT_EQ(code[1], 4 + bytes);
  EXPECT_EQ(code[3], 0x64646464);
  EXPECT_EQ(code[3 + bytes / 4 - 2], 0x6d732e67);  // "g.sm"
  EXPECT_EQ(code[3 + bytes / 4 - 1], 0x61);        // "a", its terminator and padding
  EXPECT_THAT(Cells(code.end() - 2, code.end()), ElementsAre(120, 0));
}

// A small program written by hand: a label, a backward jump, a forward switch, a case table and data; the
// exact bytes of the file, plain and compact.
const char* const kHandWritten =
    ";program exit point\n"
    "\thalt 0\n"
    "CODE\t; 8\n"
    "l.0\n"
    "\tload.s.pri c\n"
    "\tswitch 1\n"
    "l.2\n"
    "\tjump 0\n"
    "l.1\n"
    "\tcasetbl\n"
    "\tcase 2 3\n"
    "\tcase 0 2\n"
    "\tcase 5 0\n"
    "l.3\n"
    "\tretn\n"
    "\n"
    "DATA\t; 0\n"
    "dump 1 ffffffff 40 \n"
    "\n"
    "STKSIZE 1000\n";

// clang-format off
Bytes header_bytes(std::uint32_t file_size, std::uint8_t flags) {
  return {
      static_cast<std::uint8_t>(file_size), 0, 0, 0,  // file_size
      0xe0, 0xf1, 6, 6, flags, 0, 24, 0,              // magic, versions, flags, defsize
      52, 0, 0, 0,                                    // code_offset
      116, 0, 0, 0,                                   // data_offset: 52 + 64 bytes of code
      128, 0, 0, 0,                                   // heap_start: 116 + 3 cells
      0x80, 0x40, 0, 0,                               // stack_top: 128 + 4096 cells
      0xff, 0xff, 0xff, 0xff,                         // no main
      52, 0, 0, 0, 52, 0, 0, 0, 52, 0, 0, 0, 52, 0, 0, 0, 52, 0, 0, 0,
  };
}
// clang-format on

TEST_F(AssemblerTest, HandWrittenProgramGivesTheExactPlainBytes) {
  c.opt.compact_encoding = false;
  c.codegen.glb_declared = 3;
  ASSERT_EQ(assemble(kHandWritten, 64, 4), 0) << errors();
  Bytes expected = header_bytes(128, 0);
  // clang-format off
  const Bytes rest = {
      120, 0, 0, 0, 0,   0, 0, 0,                   // 0: halt 0
      3,   0, 0, 0, 12,  0, 0, 0,                   // 8: load.s.pri c
      129, 0, 0, 0, 32,  0, 0, 0,                   // 16: switch to label 1
      51,  0, 0, 0, 8,   0, 0, 0,                   // 24: jump to label 0
      130, 0, 0, 0,                                 // 32: casetbl
      2,   0, 0, 0, 60,  0, 0, 0,                   // two cases, the default at label 3
      0,   0, 0, 0, 24,  0, 0, 0,                   // 0: label 2
      5,   0, 0, 0, 8,   0, 0, 0,                   // 5: label 0
      48,  0, 0, 0,                                 // 60: retn
      1,   0, 0, 0, 255, 255, 255, 255, 64, 0, 0, 0,  // data
  };
  // clang-format on
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(amx_bytes(), expected);
}

TEST_F(AssemblerTest, HandWrittenProgramGivesTheExactCompactBytes) {
  c.opt.compact_encoding = true;
  c.codegen.glb_declared = 3;
  ASSERT_EQ(assemble(kHandWritten, 64, 4), 0) << errors();
  Bytes expected = header_bytes(75, 4);
  // clang-format off
  const Bytes rest = {
      0x80, 0x78, 0x00,        // halt 0
      0x03, 0x0c,              // load.s.pri c
      0x81, 0x01, 0x20,        // switch 32
      0x33, 0x08,              // jump 8
      0x81, 0x02,              // casetbl
      0x02, 0x3c,              // 2 cases, default 60
      0x00, 0x18,              // 0: 24
      0x05, 0x08,              // 5: 8
      0x30,                    // retn
      0x01, 0x7f, 0x80, 0x40,  // data 1, -1, 64
  };
  // clang-format on
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(amx_bytes(), expected);
  // The other header fields keep the uncompressed layout: the reader expands the cells to it.
  const amx::ReadAmx r = read_back();
  EXPECT_THAT(r.file.data, ElementsAre(1, -1, 64));
  EXPECT_EQ(r.file.code.size(), 16u);
}

// Of several functions of one name (static functions of different files) "call" goes to the defined one,
// whichever of them the table holds first; a name with no defined function goes to the function there is.
TEST_F(AssemblerTest, ACallGoesToTheDefinedFunctionOfItsName) {
  Symbols& s = c.symbols;
  // Each file's static function of a name is confined to that file.
  auto add_static = [&](const char* name, cell addr, int file, UsageBits usage) {
    c.file_number = file;
    s.add_symbol(name, addr, iFUNCTN, sGLOBAL, 0, usage)->file_scope = file;
  };
  add_static("alpha", 40, 1, uNONE);
  add_static("alpha", 8, 2, uDEFINE);
  add_static("beta", 12, 1, uDEFINE);
  add_static("beta", 44, 2, uNONE);
  c.file_number = 0;
  s.add_symbol("gamma", 20, iFUNCTN, sGLOBAL, 0, uNONE);
  const cell call = amx::opcodelist[amx::find_opcode("call")].opcode;
  ASSERT_EQ(assemble("\tcall gamma\n\tcall beta\n\tcall alpha\n", 24), 0) << errors();
  EXPECT_THAT(read_back().file.code, ElementsAre(call, 20, call, 12, call, 8));
  EXPECT_EQ(assemble("\tcall alph\n", 8), 2);
  EXPECT_THAT(errors(), HasSubstr("fatal error 104: \"call alph\""));
}

// The tables come from the global symbol table, the alias list, the library list and the tag list.
TEST_F(AssemblerTest, TablesHoldPublicsNativesLibrariesPublicVariablesAndTags) {
  Symbols& s = c.symbols;
  s.add_symbol("main", 8, iFUNCTN, sGLOBAL, 0, uDEFINE | uACCESSED);
  s.add_symbol("OnInit", 12, iFUNCTN, sGLOBAL, 0, uDEFINE | uEXPORT);
  s.add_symbol("@tick", 16, iFUNCTN, sGLOBAL, 0, uDEFINE | uEXPORT | uACCESSED);
  s.add_symbol("OnDeclared", 0, iFUNCTN, sGLOBAL, 0, uEXPORT);  // public but never defined: not exported
  s.add_symbol("helper", 16, iFUNCTN, sGLOBAL, 0, uDEFINE | uACCESSED);
  s.add_symbol("print", 1, iFUNCTN, sGLOBAL, 0, uEXTERNAL | uDEFINE | uACCESSED);
  s.add_symbol("float_add", 0, iFUNCTN, sGLOBAL, 0, uEXTERNAL | uDEFINE | uACCESSED);
  s.add_symbol("unused_native", 0, iFUNCTN, sGLOBAL, 0, uEXTERNAL | uDEFINE);
  s.add_symbol("fixed_native", -3, iFUNCTN, sGLOBAL, 0, uEXTERNAL | uDEFINE | uACCESSED);
  c.lists.alias_add("float_add", "FloatAdd");
  s.add_symbol("score", 4, iVARIABLE, sGLOBAL, 0, uDEFINE | uEXPORT);
  s.add_symbol("count", 0, iVARIABLE, sGLOBAL, 0, uDEFINE | uEXPORT);
  s.add_symbol("hidden", 8, iVARIABLE, sGLOBAL, 0, uDEFINE);
  s.add_symbol("table", 12, iARRAY, sGLOBAL, 0, uDEFINE | uEXPORT);  // arrays are not public variables
  append_const_entry(c.directives.library_list, "float", 2);
  append_const_entry(c.directives.library_list, "unused", 0);
  append_const_entry(c.directives.library_list, "string", 1);
  append_const_entry(c.tags.tag_list, "_", 0);
  append_const_entry(c.tags.tag_list, "Float", 0x40000003 | PUBLICTAG);
  append_const_entry(c.tags.tag_list, "bool", 1);
  append_const_entry(c.tags.tag_list, "File", 0x40000004 | PUBLICTAG);

  const std::string text =
      "\thalt 0\n"
      "\tproc\n\tretn\n"  // main at 8
      "\tproc\n\tretn\n"  // OnInit at 12 ... helper and @tick at 16
      "\tcall helper\n\tsysreq.c 1\n\tretn\n";
  c.codegen.ntv_funcid = 2;
  c.codegen.glb_declared = 5;
  ASSERT_EQ(assemble(text + "DATA\ndump 0 0 0 0 0\n", 44), 0) << errors();
  const amx::ReadAmx r = read_back();
  using R = amx::TableRecord;
  EXPECT_EQ(r.hdr.main_address, 8);
  // The global table is sorted by name, bytes as unsigned: "@" before upper case before lower case.
  EXPECT_THAT(r.file.publics, ElementsAre(R{16, "@tick"}, R{12, "OnInit"}));
  EXPECT_THAT(r.file.natives, ElementsAre(R{0, "FloatAdd"}, R{0, "print"}));
  EXPECT_THAT(r.file.libraries, ElementsAre(R{2, "float"}, R{1, "string"}));
  EXPECT_THAT(r.file.pubvars, ElementsAre(R{0, "count"}, R{4, "score"}));
  EXPECT_THAT(r.file.tags, ElementsAre(R{0x40000003, "Float"}, R{0x40000004, "File"}));
  EXPECT_EQ(r.hdr.code_offset, 52 + 24 * 10);
  EXPECT_THAT(Cells(r.file.code.begin() + 6, r.file.code.begin() + 10), ElementsAre(49, 16, 123, 1));
  EXPECT_EQ(c.diag.warning_count, 0);
}

TEST_F(AssemblerTest, NamesLongerThanNineteenCharactersAreCutWithWarning220) {
  const std::string long_native = "a_native_of_25_characters";
  const std::string long_public = "public_function_name_22";
  c.symbols.add_symbol(long_native, 0, iFUNCTN, sGLOBAL, 0, uEXTERNAL | uDEFINE | uACCESSED);
  c.symbols.add_symbol(long_public, 8, iFUNCTN, sGLOBAL, 0, uDEFINE | uEXPORT);
  c.symbols.add_symbol("exactly_nineteen_ch", 0, iVARIABLE, sGLOBAL, 0, uDEFINE | uEXPORT);
  c.symbols.add_symbol("a_public_variable_of_28_chars", 4, iVARIABLE, sGLOBAL, 0, uDEFINE | uEXPORT);
  c.codegen.ntv_funcid = 1;
  c.codegen.glb_declared = 2;
  ASSERT_EQ(assemble("\thalt 0\n\tproc\n\tretn\nDATA\ndump 0 0\n", 16), 0) << errors();
  const amx::ReadAmx r = read_back();
  ASSERT_EQ(r.file.natives.size(), 1u);
  EXPECT_EQ(r.file.natives[0].name, long_native.substr(0, 19));
  ASSERT_EQ(r.file.publics.size(), 1u);
  EXPECT_EQ(r.file.publics[0].name, long_public.substr(0, 19));
  EXPECT_THAT(r.file.pubvars, ElementsAre(amx::TableRecord{4, "a_public_variable_o"},
                                          amx::TableRecord{0, "exactly_nineteen_ch"}));
  EXPECT_EQ(c.diag.warning_count, 3);
  EXPECT_EQ(c.diag.error_count, 0);
  EXPECT_THAT(errors(),
              HasSubstr("warning 220: the exported or native name \"a_native_of_25_characters\" is cut "
                        "to 19 characters"));
  // The warnings come in the order of the tables in the file: public functions, natives, public variables.
  const std::string e = errors();
  const std::size_t function_at = e.find("\"public_function_name_22\" is cut to 19");
  const std::size_t native_at = e.find("\"a_native_of_25_characters\"");
  const std::size_t variable_at = e.find("\"a_public_variable_of_28_chars\" is cut to 19");
  ASSERT_NE(variable_at, std::string::npos) << e;
  EXPECT_LT(function_at, native_at) << e;
  EXPECT_LT(native_at, variable_at) << e;
}

// Unknown words and unreadable lines: fatal error 104 naming what could not be read, never a crash, and no
// AMX file written. Without labels the label pass does not run: the writing pass must find the word.
TEST_F(AssemblerTest, UnknownWordsAndUnreadableLinesAreFatalError104) {
  struct Case {
    const char* text;
    int labels;
    const char* named;
  };
  const Case cases[] = {
      {"\thalt 0\n\tbogus 1\n", 0, "\"bogus\" is not"},
      {"\thalt 0\n\tbogus 1\n", 2, "\"bogus\" is not"},
      {"\thalt 0\nl.0\n\tjmp 0\n", 1, "\"jmp\" is not"},
      {"DATA\n\tdump2 1\n\thalt 0\n", 0, "\"dump2\""},
      {"\thalt 0\n\tload.pri.and.a.word.of.thirty.chars 0\n", 0, "load.pri.and.a.word"},
      {"\thalt\n", 0, "\"halt\" is not"},             // a missing operand
      {"\tline 5\n", 0, "\"line 5\""},                // a missing second operand
      {"\tconst.pri 1A\n", 0, "\"const.pri 1A\""},    // an upper-case digit
      {"\tconst.pri -1\n", 0, "\"const.pri -1\""},    // no sign in the text
      {"\tconst.pri 100000000\n", 0, "100000000"},    // more than 32 bits
      {"\tretn 4\n", 0, "\"retn 4\""},                // an operand too many
      {"\tjump 0\n", 0, "\"jump 0\""},                // a jump in a program without labels
      {"l.0\n\tjump 1\n", 2, "\"jump 1\""},           // a label never defined
      {"l.0\n\tjump ffffffffff\n", 1, "ffffffffff"},  // a huge label number
      {"l.5\n", 2, "\"l.5\""},                        // a label beyond the label count
      {"l.\n\tretn\n", 0, "\"l.\""},                  // a label without its number
      {"l.0\nl.0\n\tjump 0\n", 1, "\"l.0\""},         // a label defined twice
      {"\tcase 1\n", 0, "\"case 1\""},
      {"\tcall nosuch\n", 0, "\"call nosuch\""},
      {"\tcall\n", 0, "\"call\""},
      {"file 1\n", 0, "\"file 1\""},                    // a file record without its name
      {"symbol main 8 0\n", 0, "\"symbol main 8 0\""},  // a symbol record without its kind
      {"symbol a_name_longer_than_31_characters 0 0 9\n", 0, "a_name_longer_than"},
      {"curfile\n", 0, "\"curfile\""},
      {"DATA\ndump 1 2 x3\n", 0, "\"dump 1 2 x3\""},
      // Found after the whole text was read: the code after the labels, the data.
      {"l.0\n\tjump 1 ; out of range\n", 2, "\"jump 1\""},
      {"l.0\nDATA\ndump 1\ndump 2 x3   \n", 1, "\"dump 2 x3\""},
      // Of several faults, the one reported does not depend on where the others lie: with labels, a label or
      // function that the code names is checked after every line was read, and the data after all of the
      // code; without labels, the code is checked in text order.
      {"\tjump 1\nl.0\nl.0\n", 2, "\"l.0\""},                       // defined twice, after a jump nowhere
      {"l.0\n\tcall nosuch\n\tjump 0\n\tbogus\n", 1, "\"bogus\""},  // an unknown word after a call of nothing
      {"\tcall nosuch\n\tbogus\n", 0, "\"call nosuch\""},
      {"\tjump 0\n\tbogus\n", 0, "\"jump 0\""},
      {"l.0\n\tcall nosuch\n\tjump 1\n", 2, "\"call nosuch\""},  // names and labels in text order
      {"l.0\n\tjump 1\n\tcall nosuch\n", 2, "\"jump 1\""},
      {"DATA\ndump x\nCODE\nl.0\n\tjump 1\n", 2, "\"jump 1\""},  // the code before the data
      {"DATA\ndump x\nCODE\nl.0\n\tconst.pri\n", 1, "\"const.pri\""},
      {"DATA\ndump x\nCODE\n\tcall nosuch\n", 0, "\"call nosuch\""},
      {"dump 1 y\n\tbogus\n", 0, "\"bogus\""},
      {"dump 1 y\ndump x\n", 0, "\"dump 1 y\""},
      {"\x01\x02\x7f garbage\n", 0, "is not an assembler instruction"},
  };
  for (const Case& k : cases) {
    c.diag.error_count = 0;
    host.delete_file("err.txt");
    EXPECT_EQ(assemble(k.text, 0, k.labels), 2) << k.text;
    EXPECT_EQ(c.diag.error_count, 1) << k.text;
    EXPECT_THAT(errors(), HasSubstr("fatal error 104: ")) << k.text;
    EXPECT_THAT(errors(), HasSubstr(k.named)) << k.text;
    EXPECT_EQ(host.file("prog.amx"), "") << k.text;
  }
}

TEST_F(AssemblerTest, AFailedWriteIsFatalError101DiskFull) {
  host.limit_size("prog.amx", 54);  // the header fits, the code does not
  EXPECT_EQ(assemble("\thalt 0\n\tnop\n", 12), 2);
  EXPECT_THAT(errors(), HasSubstr("fatal error 101: the file \"disk full\" cannot be written"));
  EXPECT_TRUE(c.assembler.write_failed);
}

TEST_F(AssemblerTest, AStackBeyondThe32BitAddressSpaceIsFatal) {
  c.opt.stack_size = 0x20000000;
  EXPECT_EQ(assemble("\thalt 0\n", 8), 2);
  EXPECT_THAT(errors(), HasSubstr("fatal error 105: "));
}

// Whole compilations through compiler_run and the in-memory host.
class AssemblyThroughTheDriverTest : public test::CompileTest {
 protected:
  Bytes file_bytes(const std::string& name) const {
    const std::string s = host.file(name);
    return Bytes(s.begin(), s.end());
  }
};

// The smallest program: an empty "main".
constexpr const char* kEmptyMain = "main()\n{\n}\n";

TEST_F(AssemblyThroughTheDriverTest, AnEmptyMainGivesTheHeaderTheExitPointAndItsBody) {
  host.set_file("prog.sma", kEmptyMain);
  ASSERT_EQ(compile({"prog.sma", "-eerr.txt"}), 0) << host.file("err.txt");
  const Bytes file = file_bytes("prog.amx");
  // 52 header bytes, then "halt 0", "proc", "zero.pri" and "retn" in the compact encoding.
  ASSERT_EQ(file.size(), 52u + 7u);
  EXPECT_EQ(Bytes(file.begin() + 52, file.end()), (Bytes{0x80, 0x78, 0x00, 0x2e, 0x80, 0x59, 0x30}));
  const amx::ReadAmx r = amx::read_amx(file);
  EXPECT_EQ(r.hdr.file_size, static_cast<cell>(file.size()));
  EXPECT_EQ(r.hdr.flags, amx::AMX_FLAG_COMPACT);
  EXPECT_THAT(r.file.code, ElementsAre(120, 0, 46, 89, 48));
  EXPECT_TRUE(r.file.data.empty());
  EXPECT_EQ(r.hdr.main_address, 8);
  EXPECT_FALSE(host.has_file("prog.asm"));
}

TEST_F(AssemblyThroughTheDriverTest, WithoutCompactEncodingEveryCellTakesFourBytes) {
  host.set_file("prog.sma", kEmptyMain);
  ASSERT_EQ(compile({"prog.sma", "-C-", "-eerr.txt"}), 0) << host.file("err.txt");
  const Bytes file = file_bytes("prog.amx");
  ASSERT_EQ(file.size(), 52u + 20u);
  EXPECT_EQ(Bytes(file.begin() + 52, file.end()),
            (Bytes{120, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0, 0, 89, 0, 0, 0, 48, 0, 0, 0}));
  const amx::ReadAmx r = amx::read_amx(file);
  EXPECT_EQ(r.hdr.file_size, r.hdr.heap_start);
  EXPECT_EQ(r.hdr.flags, 0);
}

// A large zero-filled array (a fuzz input declared 25 million cells): its data is written as lines of 16
// zeros and a shorter last line, and the AMX file holds one zero per cell. Enough lines that they go out in
// several blocks and a part block. The time limit is far above what a linear compilation takes even in a
// sanitizer build, and far below what one that does work per cell more than once would take.
TEST_F(AssemblyThroughTheDriverTest, ALargeZeroFilledArrayIsWrittenLineByLineAndCellByCell) {
  constexpr int kRows = 4;
  constexpr int kColumns = 250'003;
  host.set_file("prog.sma", "new g[" + std::to_string(kRows) + "][" + std::to_string(kColumns) +
                                "];\nmain()\n{\n  return g[3][250002];\n}\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(compile({"prog.sma", "-eerr.txt"}), 0) << host.file("err.txt");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);

  // The indirection table (each row's offset from its own entry), then the rows.
  Cells data;
  for (int row = 0; row < kRows; ++row) data.push_back((kRows - row) * 4 + row * kColumns * 4);
  data.resize(kRows + std::size_t{kRows} * kColumns, 0);
  const Bytes file = file_bytes("prog.amx");
  const amx::ReadAmx r = amx::read_amx(file);
  EXPECT_EQ(r.file.data, data);
  EXPECT_EQ(r.hdr.file_size, static_cast<cell>(file.size()));
  // In the compact encoding each zero is one byte, and the zeros are the file's last bytes.
  const std::size_t zero_count = std::size_t{kRows} * kColumns;
  ASSERT_GT(file.size(), zero_count);
  EXPECT_TRUE(std::all_of(file.end() - static_cast<std::ptrdiff_t>(zero_count), file.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(file[file.size() - zero_count - 1], 0);

  // The assembler text: the table's line, whole lines of zeros, the rest on a line of its own.
  ASSERT_EQ(compile({"prog.sma", "-a", "-eerr.txt"}), 0) << host.file("err.txt");
  const std::string text = host.file("prog.asm");
  std::string expected = "dump ";
  for (const cell offset : std::span(data).first(kRows))
    expected += hex_text(static_cast<ucell>(offset)) + " ";
  expected += "\n";
  const std::string full_line = "dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  for (std::size_t i = 0; i < zero_count / 16; ++i) expected += full_line;
  expected += "dump 0";
  for (std::size_t i = 1; i < zero_count % 16; ++i) expected += " 0";
  expected += "\n";
  EXPECT_NE(text.find("DATA\t; 0\n" + expected + "\n"), std::string::npos);
}

TEST_F(AssemblyThroughTheDriverTest, AnAssemblerOnlyCompilationKeepsTheTextAndWritesNoAmxFile) {
  host.set_file("prog.sma", kEmptyMain);
  EXPECT_EQ(compile({"prog.sma", "-a", "-eerr.txt"}), 0);
  EXPECT_TRUE(host.has_file("prog.asm"));
  EXPECT_FALSE(host.has_file("prog.amx"));
}

TEST_F(AssemblyThroughTheDriverTest, AnUnknownEmittedWordIsFatalAndLeavesNeitherFile) {
  host.set_file("prog.sma", std::string(kEmptyMain) + "#emit bogus 1\n");
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 2);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 104: \"bogus\" is not an assembler instruction"));
  EXPECT_FALSE(host.has_file("prog.asm"));
  EXPECT_FALSE(host.has_file("prog.amx"));
}

TEST_F(AssemblyThroughTheDriverTest, AWriteFailureRemovesTheAmxFile) {
  host.set_file("prog.sma", kEmptyMain);
  host.limit_size("prog.amx", 20);
  EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 2);
  EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 101: the file \"disk full\" cannot be written"));
  EXPECT_FALSE(host.has_file("prog.amx"));
  EXPECT_FALSE(host.has_file("prog.asm"));
}

// A full disk under the assembler file: the text that reached it is incomplete, so assembling it would give a
// wrong program (or none). The failed write is the fatal error of a full disk, and neither file is left.
TEST_F(AssemblyThroughTheDriverTest, AFailedWriteOfTheAssemblerTextIsFatalError101DiskFull) {
  const std::string script = "new g[100000];\nmain()\n{\n  return g[99999];\n}\n";
  for (const std::size_t limit : {std::size_t{0}, std::size_t{40}, std::size_t{5000}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    host.set_file("prog.sma", script);
    host.limit_size("prog.asm", limit);
    EXPECT_EQ(compile({"prog.sma", "-a", "-eerr.txt"}), 2);
    EXPECT_THAT(host.file("err.txt"), HasSubstr("fatal error 101: the file \"disk full\" cannot be written"));
    EXPECT_FALSE(host.has_file("prog.asm"));
    // Without -a the text is kept in memory only: no assembler file is written, so none can fill up.
    EXPECT_EQ(compile({"prog.sma", "-eerr.txt"}), 0);
    EXPECT_FALSE(host.has_file("prog.asm"));
    EXPECT_TRUE(host.has_file("prog.amx"));
  }
}

}  // namespace
}  // namespace tessera
