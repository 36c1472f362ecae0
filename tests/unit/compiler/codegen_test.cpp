/*
 * Unit tests of the code generator. Each test sets state on the fixture's Compilation, which is in
 * its generating pass, then runs one or more emitters and compares two things: the text written to
 * the assembler file against the expected lines, and the growth of code_idx against a byte count.
 * Many tests also feed the text to assembled_code_size, so the counted bytes must match what the
 * assembler would lay out. Two tests build a second Compilation in statCOLLECT, on its own host,
 * to show that the first pass advances code_idx and the staging buffer exactly as the second pass
 * does. The last tests compile a whole script through the driver.
 */
#include "codegen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "codegen_fixture.h"
#include "compile_fixture.h"
#include "symbols.h"

namespace tessera {
namespace {

using test::assembled_code_size;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Adds only a shorthand for the fixture's code generator.
class CodegenTest : public test::CodegenFixture {
 protected:
  Codegen& g() { return c.codegen; }
};

// Each value is checked twice: against a literal, and against hex_text of its unsigned
// reinterpretation. A negative cell therefore prints as its 32-bit two's complement, e.g. -4 gives
// fffffffc.
TEST(WriteValue, NumbersAreLowercaseHexadecimalWithoutPrefixAndNegativesInTwosComplement) {
  const struct {
    cell value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "a"},
      {255, "ff"},
      {4096, "1000"},
      {-1, "ffffffff"},
      {-4, "fffffffc"},
      {INT_MAX, "7fffffff"},
      {INT_MIN, "80000000"},
      {0x10000000, "10000000"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(HexDigits(t.value).view(), t.text) << t.value;
    EXPECT_EQ(HexDigits(t.value).view(), hex_text(static_cast<ucell>(t.value))) << t.value;
  }
}

TEST(HexDigitCount, IsTheLengthHexDigitsWrites) {
  // The values sit at the points where the digit count grows (15 to 16, 0xfff to 0x1000), and
  // include negatives, which always take eight digits.
  for (cell value : {0, 1, 15, 16, 255, 256, 0xfff, 0x1000, 0x7fffffff, -1, -16, INT_MIN}) {
    EXPECT_EQ(hex_digit_count(value), HexDigits(value).view().size()) << value;
  }
}

// Every instruction is "\tmnemonic\n" or "\tmnemonic operand\n" in the second pass; in the first pass the
// staged text is only counted, and takes as many bytes of the staging buffer (the text and its terminator).
TEST_F(CodegenTest, EveryInstructionIsWrittenInTheSecondPassAndCountedAlikeInTheFirst) {
  // The first-pass compilation gets its own host and OS. Its assembler file stays apart from the
  // fixture's, so anything it writes could be seen.
  MemoryHost other_host;
  test::FakeOs other_os;
  Compilation first(other_host, other_os);
  first.sc_status = statCOLLECT;
  // With staging on, first-pass text is counted in stgidx instead of being written.
  first.staging.staging_set(true);
  for (cell op = amx::OP_FIRST; op <= amx::OP_LAST; ++op) {
    const auto code = static_cast<amx::Opcode>(op);
    const std::string mnemonic(amx::opcode_entry(op)->mnemonic);
    for (const bool with_operand : {false, true}) {
      // Each opcode is tried with a zero, a positive and a negative operand, as well as with no
      // operand.
      for (const cell operand : {cell{0}, cell{0x1c}, cell{-4}}) {
        SCOPED_TRACE(mnemonic + " " + std::to_string(operand));
        const int staged_before = first.staging.stgidx;
        const cell code_before = first.codegen.code_idx;
        // Both compilations emit inside emitted, but only the fixture's writes to t.asm, so e
        // measures the second pass alone.
        const auto e = emitted([&] {
          if (with_operand) {
            g().emit_instruction(code, operand);
            first.codegen.emit_instruction(code, operand);
          } else {
            g().emit_instruction(code);
            first.codegen.emit_instruction(code);
          }
        });
        const std::string expected =
            "\t" + mnemonic + (with_operand ? " " + std::string(HexDigits(operand).view()) : "") + "\n";
        EXPECT_EQ(e.text, expected);
        EXPECT_EQ(e.bytes, amx::fixed_size(amx::opcode_entry(op)->argform));
        // The buffer grows by the text plus one terminator byte. For example, "\thalt 0\n" has 8
        // characters and takes 9 bytes.
        EXPECT_EQ(first.staging.stgidx - staged_before, static_cast<int>(expected.size()) + 1);
        EXPECT_EQ(first.codegen.code_idx - code_before, e.bytes);
        first.staging.staging_flush(0);  // nothing is written outside the second pass; the buffer stays small
      }
    }
  }
  // A staged label is "l.number\n".
  for (const int label : {0, 0x1f, 0x12345}) {
    const int staged_before = first.staging.stgidx;
    first.codegen.emit_label(label);
    // A staged label is "l." plus its digits and a line feed, plus the terminator. For 0x12345
    // that is 3 + 5 + 1 = 9 bytes.
    EXPECT_EQ(first.staging.stgidx - staged_before, static_cast<int>(3 + HexDigits(label).view().size()) + 1);
  }
  // The collecting pass never wrote to its own file.
  EXPECT_EQ(other_host.file("t.asm"), "");
}

// Unstaged lines that no pass writes (labels and line records outside the second pass) are only counted: no
// text, the same code size and the same growth of the staging buffer as the written lines.
TEST_F(CodegenTest, UnwrittenLabelsAndLineRecordsAdvanceTheCodeAlike) {
  MemoryHost other_host;
  test::FakeOs other_os;
  Compilation first(other_host, other_os);
  first.sc_status = statCOLLECT;
  // Debug level 2 is set on both compilations so that the line records are emitted at all.
  first.opt.debug_level = c.opt.debug_level = 2;
  for (Compilation* each : {&c, &first}) {
    each->codegen.code_idx = 0x1234;
    each->codegen.emit_label(0x2f);
    each->codegen.emit_line_info(0x10, 0);
    each->codegen.emit_line_info(0x7fffffff, 3);
    each->codegen.emit_label(7);
  }
  // Labels add no code, and each "line" record adds 12 bytes. So the addresses go 0x1234, 0x1234,
  // 0x1240, then 0x124c.
  EXPECT_EQ(output(), "l.2f\t\t; 1234\nline 10 0\t; 1234\nline 7fffffff 3\t; 1240\nl.7\t\t; 124c\n");
  EXPECT_EQ(other_host.file("t.asm"), "");
  EXPECT_EQ(first.codegen.code_idx, g().code_idx);
  // The staging high-water marks match too, so unwritten lines reserve as much buffer as written
  // ones.
  EXPECT_EQ(first.staging.stgmax, c.staging.stgmax);
}

TEST_F(CodegenTest, WriteValueAddsALineFeedOnlyWhenAsked) {
  // write_value holds a value until a line feed is asked for.
  g().write_value(-8, false);
  EXPECT_EQ(output(), "");  // an unfinished line waits for its line feed
  g().write_value(0x1a, true);
  // The two values run together with no separator: -8 as fffffff8, then 1a. Raw values add no code
  // bytes.
  EXPECT_EQ(output(), "fffffff81a\n");
  EXPECT_EQ(g().code_idx, 0);
}

TEST(DebugNameSize, IsTheNameWithItsTerminatorInWholeCells) {
  // The name length plus one terminator byte, rounded up to whole 4-byte cells. "abc" gives 3 + 1
  // = 4, "abcd" gives 5 and rounds to 8, and "abcdefgh" gives 9 and rounds to 12.
  EXPECT_EQ(debug_name_size(""), 4);
  EXPECT_EQ(debug_name_size("abc"), 4);
  EXPECT_EQ(debug_name_size("abcd"), 8);
  EXPECT_EQ(debug_name_size("main"), 8);
  EXPECT_EQ(debug_name_size("a.sma"), 8);
  EXPECT_EQ(debug_name_size("abcdefgh"), 12);
}

TEST_F(CodegenTest, TheExitPointIsTheFirstCodeBeforeAnySegmentLine) {
  const auto e = emitted([&] { g().emit_exit_point(); });
  EXPECT_EQ(e.text, ";program exit point\n\thalt 0\n");
  // halt with an operand is 8 bytes, one cell each for the opcode and the operand.
  EXPECT_EQ(e.bytes, 8);
  // No segment was entered, so no CODE line precedes the exit point.
  EXPECT_EQ(g().curseg, sNOSEGMENT);
}

TEST_F(CodegenTest, ASegmentLineIsWrittenOnlyWhenTheSegmentChanges) {
  g().code_idx = 0x24;
  g().glb_declared = 10;
  c.literals.litidx = 3;
  g().begin_code_segment();
  // The repeated call finds the segment already current and writes nothing.
  g().begin_code_segment();
  EXPECT_EQ(g().curseg, sCODESEG);
  g().begin_data_segment();
  g().begin_data_segment();
  EXPECT_EQ(g().curseg, sDATASEG);
  g().begin_code_segment();
  // The data line shows where the waiting literals will start.
  EXPECT_EQ(output(), "\nCODE\t; 24\n\nDATA\t; 7\n\nCODE\t; 24\n");
  // Segment lines are not code and leave code_idx untouched.
  EXPECT_EQ(g().code_idx, 0x24);
}

// The frame and stack emitters, each from a code size of 0x20 outside staging.
TEST_F(CodegenTest, FrameAndStackEmittersWriteTheirLinesAndAdvanceTheCodeSize) {
  // Every case restarts at code_idx 0x20, and its byte count must agree with both the emitter and
  // the assembler's table.
  const struct {
    const char* name;
    std::function<void(Codegen&)> emit;
    const char* text;
    cell bytes;
  } cases[] = {
      {"label", [](Codegen& g) { g.emit_label(0x1a); }, "l.1a\t\t; 20\n", 0},
      {"label 0", [](Codegen& g) { g.emit_label(0); }, "l.0\t\t; 20\n", 0},
      {"proc", [](Codegen& g) { g.emit_proc("main"); }, "\tproc\n", 4},
      {"retn", [](Codegen& g) { g.emit_retn(); }, "\tretn\n", 4},
      {"halt", [](Codegen& g) { g.emit_halt(3); }, "\thalt 3\n", 8},
      {"blank line", [](Codegen& g) { g.emit_blank_line(); }, "\n", 0},
      {"frame align 8", [](Codegen& g) { g.emit_frame_align(8); },
       "\tlctrl 4\n\tconst.alt fffffff8\n\tand\n\tsctrl 4\n\tsctrl 5\n", 36},
      {"frame align 16", [](Codegen& g) { g.emit_frame_align(16); },
       "\tlctrl 4\n\tconst.alt fffffff0\n\tand\n\tsctrl 4\n\tsctrl 5\n", 36},
      {"reserve two cells", [](Codegen& g) { g.emit_stack(-8); }, "\tstack fffffff8\n", 8},
      {"release three cells", [](Codegen& g) { g.emit_stack(12); }, "\tstack c\n", 8},
      {"stack 0", [](Codegen& g) { g.emit_stack(0); }, "", 0},
      {"reserve heap", [](Codegen& g) { g.emit_heap(16); }, "\theap 10\n", 8},
      {"release heap", [](Codegen& g) { g.emit_heap(-4); }, "\theap fffffffc\n", 8},
      {"heap 0", [](Codegen& g) { g.emit_heap(0); }, "", 0},
      {"stack reset 0", [](Codegen& g) { g.emit_stack_reset(0); }, "\tlctrl 5\n\tsctrl 4\n", 16},
      {"stack reset below frame", [](Codegen& g) { g.emit_stack_reset(-12); },
       "\tlctrl 5\n\tadd.c fffffff4\n\tsctrl 4\n", 24},
      {"expression end", [](Codegen& g) { g.emit_expr_end(); }, "\t;^;\n", 0},
      {"curfile", [](Codegen& g) { g.emit_curfile(2); }, "curfile 2\n", 0},
      {"dump line",
       [](Codegen& g) {
         // The dump line is opened here and filled by write_value. Because write_value adds no
         // separator, the two values run together as "5ffffffff"; the directive counts no code.
         g.emit_dump_begin();
         g.write_value(5, false);
         g.write_value(-1, true);
       },
       "dump 5ffffffff\n", 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    g().code_idx = 0x20;
    const auto e = emitted([&] { t.emit(g()); });
    EXPECT_EQ(e.text, t.text);
    EXPECT_EQ(e.bytes, t.bytes);
    EXPECT_EQ(assembled_code_size(e.text), t.bytes);
  }
}

TEST_F(CodegenTest, AStagedLabelCarriesNoCodeAddress) {
  g().code_idx = 0x20;
  c.staging.staging_set(true);
  // Inside staging, the label is written without the "; address" comment that an unstaged label
  // carries.
  g().emit_label(5);
  c.staging.staging_flush(0);
  c.staging.staging_set(false);
  EXPECT_EQ(output(), "l.5\n");
}

TEST_F(CodegenTest, TheProcLineShowsTheFunctionsDisplayNameOnlyWithAssemblerOutput) {
  append_const_entry(c.tags.tag_list, "meter", 5);
  // Without asm_only the proc line is bare. With it, the display name follows, and "5+5" is
  // decoded through the tag list to the meter operator.
  g().emit_proc("main");
  c.opt.asm_only = true;
  g().emit_proc("main");
  g().emit_proc("5+5");
  EXPECT_EQ(output(), "\tproc\n\tproc\t; main\n\tproc\t; operator+(meter:,meter:)\n");
  // Three proc instructions of 4 bytes each make 12.
  EXPECT_EQ(g().code_idx, 12);
}

// Each level writes the directives it asks for; "curfile" does not depend on the level.
TEST_F(CodegenTest, DebugLevelsSelectTheDebugDirectives) {
  const struct {
    int debug_level;  // as the -d option sets it
    const char* text;
    cell bytes;
  } cases[] = {
      {0, "curfile 1\n", 0},
      {1, "line 3 0\t; 0\ncurfile 1\n", 12},
      {3,
       "\nCODE\t; 0\nfile 0 a.sma\nline 3 0\t; 14\nsymbol main 30 0 9\nsymbol loc fffffffc 1 1\nsrange 1 a\n"
       "curfile 1\n",
       20 + 12 + 24 + 20 + 12},
      {7,
       "\nCODE\t; 0\nfile 0 a.sma\nline 3 0\t; 14\nsymbol main 30 0 9\nsymbol loc fffffffc 1 1\nsrange 1 a\n"
       "curfile 1\n",
       20 + 12 + 24 + 20 + 12},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.debug_level);
    c.opt.debug_level = t.debug_level;
    // The level-1 case leaves code_idx at 12. Resetting lets each case start again at address 0
    // with a fresh CODE line.
    g().reset_pass();
    const auto e = emitted([&] {
      g().emit_file_info("a.sma", 0);
      g().emit_line_info(3, 0);
      g().emit_symbol_info("main", iFUNCTN, sGLOBAL, 0x30);
      g().emit_symbol_info("loc", iVARIABLE, sLOCAL, -4);
      g().emit_srange_info(1, 10);
      g().emit_curfile(1);
    });
    EXPECT_EQ(e.text, t.text);
    EXPECT_EQ(e.bytes, t.bytes);
    EXPECT_EQ(assembled_code_size(e.text), t.bytes);
  }
}

TEST_F(CodegenTest, SymbolAndRangeDirectivesSwitchToTheCodeSegment) {
  c.opt.debug_level = 3;
  g().curseg = sDATASEG;
  // Each symbol or srange record switches back to code. The test puts the data segment back before
  // each call so that every switch shows.
  g().emit_symbol_info("v", iVARIABLE, sGLOBAL, 0);
  g().curseg = sDATASEG;
  g().emit_srange_info(0, 4);
  g().curseg = sDATASEG;
  g().emit_line_info(1, 0);  // written only between instructions: no segment switch
  // The symbol record for "v" takes 16 + 4 = 20 bytes, so srange starts at 0x14 and the line
  // record at 0x20.
  EXPECT_EQ(output(), "\nCODE\t; 0\nsymbol v 0 0 1\n\nCODE\t; 14\nsrange 0 4\nline 1 0\t; 20\n");
  // The line record made no switch, so the data segment set last is still current.
  EXPECT_EQ(g().curseg, sDATASEG);
}

// The cells of a padding "dump" line.
std::string zeros(int cells) {
  // Each padding cell is "0 ", trailing space included, as in the trailer's dump line.
  std::string text;
  for (int i = 0; i < cells; ++i) text += "0 ";
  return text;
}

// The trailer, from a compilation whose literal pool was written out.
TEST_F(CodegenTest, TheTrailerPadsCodeAndDataToTheDataAlignmentAndStatesTheStackSize) {
  // A worked case: with alignment 8, code at 12 bytes gets one nop to reach 16, and 3 data cells
  // (12 bytes) get one zero cell to reach 16 bytes. The stack size is rounded down to the
  // alignment: 4099 becomes 4096 (1000) and 100 becomes 96 (60).
  const struct {
    const char* name;
    int align;
    cell stack_size;
    cell code_idx;
    cell glb_declared;
    int curseg;
    std::string text;
    cell code_after;
    cell data_after;
  } cases[] = {
      {"already aligned", 4, 4096, 0x20, 3, sCODESEG, "\nSTKSIZE 1000\n", 0x20, 3},
      {"aligned to 8", 8, 4096, 0x18, 4, sDATASEG, "\nSTKSIZE 1000\n", 0x18, 4},
      {"one nop and one zero cell", 8, 4096, 12, 3, sCODESEG, "\tnop\n\nDATA\t; 3\ndump 0 \nSTKSIZE 1000\n",
       16, 4},
      {"code padding switches to the code segment", 8, 4096, 12, 4, sDATASEG,
       "\nCODE\t; c\n\tnop\n\nSTKSIZE 1000\n", 16, 4},
      {"three zero cells", 16, 4096, 16, 5, sDATASEG, "dump 0 0 0 \nSTKSIZE 1000\n", 16, 8},
      {"three nops", 16, 4096, 4, 0, sCODESEG, "\tnop\n\tnop\n\tnop\n\nSTKSIZE 1000\n", 16, 0},
      {"stack size rounded down", 8, 4099, 8, 2, sCODESEG, "\nSTKSIZE 1000\n", 8, 2},
      {"small stack rounded down", 16, 100, 16, 4, sCODESEG, "\nSTKSIZE 60\n", 16, 4},
      {"the largest alignment", 4096, 8192, 0x1000, 1, sCODESEG,
       "\nDATA\t; 1\ndump " + zeros(1023) + "\nSTKSIZE 2000\n", 0x1000, 0x400},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    c.opt.sc_dataalign = t.align;
    c.opt.stack_size = t.stack_size;
    g().code_idx = t.code_idx;
    g().glb_declared = t.glb_declared;
    g().curseg = t.curseg;
    const auto e = emitted([&] { g().emit_trailer(); });
    EXPECT_EQ(e.text, t.text);
    EXPECT_EQ(g().code_idx, t.code_after);
    EXPECT_EQ(g().glb_declared, t.data_after);
    // The bytes of the written nops must equal the code growth.
    EXPECT_EQ(assembled_code_size(e.text), t.code_after - t.code_idx);
  }
}

// Code and data that the padding would carry past 2 to the 31st bytes cannot be addressed by the machine's
// cells.
TEST_F(CodegenTest, PaddingBeyondTheImageLimitIsFatalBeforeAnyOfItIsWritten) {
  const struct {
    const char* name;
    cell code_idx;
    cell glb_declared;
  } cases[] = {
      {"code", 0x7ffff004, 0},               // padded to 0x80000000 bytes
      {"data", 0x1000, 0x1ffffc01},          // 0x7ffff004 bytes, padded to 0x80000000
      {"together", 0x40000004, 0x0fffff01},  // 0x7ffffc08 bytes, padded to 0x80001000
  };
  c.error_file_name = "err.txt";
  c.opt.sc_dataalign = sMAX_DATAALIGN;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // The error file is emptied for each case, so the StartsWith check reads this case's message
    // alone.
    host.set_file("err.txt", "");
    c.staging.staging_set(true);  // what is written stays in the staging buffer, where it can be seen
    g().code_idx = t.code_idx;
    g().glb_declared = t.glb_declared;
    EXPECT_THROW(g().emit_trailer(), CompilationAbort);
    EXPECT_THAT(host.file("err.txt"), StartsWith("(0) : fatal error 105: "));
    // Nothing was staged and both sizes are unchanged, so the limit is checked before any padding
    // is emitted.
    EXPECT_EQ(c.staging.stgidx, 0);
    EXPECT_EQ(g().code_idx, t.code_idx);
    EXPECT_EQ(g().glb_declared, t.glb_declared);
  }
}

TEST_F(CodegenTest, ResettingThePassClearsTheCodeGeneratorState) {
  g().code_idx = 40;
  g().curseg = sDATASEG;
  g().ntv_funcid = 3;
  g().glb_declared = 7;
  c.fn.local_cells = 2;
  // A single call clears the generator's counters, its segment and the current function's local
  // cell count.
  c.reset_pass_state();
  EXPECT_EQ(g().code_idx, 0);
  EXPECT_EQ(g().curseg, sNOSEGMENT);
  EXPECT_EQ(g().ntv_funcid, 0);
  EXPECT_EQ(g().glb_declared, 0);
  EXPECT_EQ(c.fn.local_cells, 0);
}

TEST_F(CodegenTest, DisplayNamesShowOperatorsWithTheirTagNames) {
  append_const_entry(c.tags.tag_list, "_", 0);
  append_const_entry(c.tags.tag_list, "meter", 5);
  // The tag numbers in a name are matched without the public mark: "6" finds foot although it was
  // listed as 6 | PUBLICTAG.
  append_const_entry(c.tags.tag_list, "foot", 6 | PUBLICTAG);  // the public mark is not part of the number
  append_const_entry(c.tags.tag_list, "Float", STRONGTAG | 7);
  // A strong tag's number is kept whole in the name, so STRONGTAG | 7 finds Float.
  const std::string strong = std::to_string(STRONGTAG | 7);
  const struct {
    std::string name;
    const char* shown;
  } cases[] = {
      {"main", "main"},
      {"_hidden", "_hidden"},
      {"@event", "@event"},
      {"", ""},
      {"5+6", "operator+(meter:,foot:)"},
      {"0<=5", "operator<=(_:,meter:)"},
      {"-5", "operator-(meter:)"},
      {"5-6", "operator-(meter:,foot:)"},
      {"!6", "operator!(foot:)"},
      {"++5", "operator++(meter:)"},
      {"~5", "operator~(meter:)"},
      {strong + "*" + strong, "operator*(Float:,Float:)"},
  };
  for (const auto& t : cases) EXPECT_EQ(g().function_display_name(t.name), t.shown) << t.name;
}

// The driver's part: the exit point, the main file's "file" directive and the trailer around the program.
class GeneratedProgramTest : public test::CompileTest {
 protected:
  // Compiles a three-line script with assembler output (-a), errors going to err.txt, and the
  // given options; returns the assembler text.
  std::string assembled(const std::vector<std::string>& options) {
    host.set_file("prog.sma", "main()\n{\n}\n");
    std::vector<std::string> args = {"prog.sma", "-a", "-eerr.txt"};
    args.insert(args.end(), options.begin(), options.end());
    compile(args);
    return host.file("prog.asm");
  }
};

TEST_F(GeneratedProgramTest, TheProgramStartsWithTheExitPointAndEndsWithTheTrailer) {
  EXPECT_THAT(assembled({"-d2"}),
              StartsWith(";program exit point\n\thalt 0\n\nCODE\t; 8\nfile 0 prog.sma\n"));
  EXPECT_THAT(assembled({"-d2"}), EndsWith("\nSTKSIZE 1000\n"));
  // The default stack shows as 1000. With -S1000 it shows as 3e8, which is 1000 in hexadecimal.
  EXPECT_THAT(assembled({"-d2", "-S1000"}), EndsWith("\nSTKSIZE 3e8\n"));
}

TEST_F(GeneratedProgramTest, WithoutSymbolicInformationTheMainFileHasNoFileDirective) {
  // Neither level asks for symbolic information, so no "file " directive appears anywhere.
  for (const char* level : {"-d0", "-d1"}) {
    const std::string text = assembled({level});
    EXPECT_THAT(text, StartsWith(";program exit point\n\thalt 0\n")) << level;
    EXPECT_THAT(text, Not(HasSubstr("file "))) << level;
  }
}

}  // namespace
}  // namespace tessera
