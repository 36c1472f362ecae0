/*
 * Tests the opcode table: a blank entry 0, then mnemonics strictly sorted by compare_mnemonics so
 * find_opcode can search them, with each nonzero opcode from 1 to 134 appearing exactly once. It
 * also checks that lookup by number (opcode_entry) and by word (find_opcode) agree, that chosen
 * entries carry the right number, segment and argument form, and the byte sizes fixed_size gives
 * each form. find_opcode returns index 0 for "not found".
 */
#include "opcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tessera::amx {
namespace {

TEST(OpcodeTable, HoldsEveryOpcodeOnceAndIsSortedForTheSearch) {
  EXPECT_EQ(opcodelist[0].mnemonic, "");
  EXPECT_EQ(opcodelist[0].opcode, 0);
  std::set<cell> opcodes;
  // Entries with opcode 0, such as directives, are skipped by the uniqueness check, because many
  // share that number.
  for (std::size_t i = 1; i <= MNEMONIC_COUNT; ++i) {
    ASSERT_FALSE(opcodelist[i].mnemonic.empty()) << i;
    if (i > 1) {
      EXPECT_LT(compare_mnemonics(opcodelist[i - 1].mnemonic, opcodelist[i].mnemonic), 0) << i;
    }
    if (opcodelist[i].opcode != 0) {
      EXPECT_TRUE(opcodes.insert(opcodelist[i].opcode).second);
    }
  }
  // Together with the checks on the lowest and highest members, this pins the real opcodes to a
  // complete, duplicate-free set.
  EXPECT_EQ(opcodes.size(), OPCODE_COUNT);
  EXPECT_EQ(*opcodes.begin(), 1);
  EXPECT_EQ(*opcodes.rbegin(), 134);
}

TEST(OpcodeTable, LookupByOpcodeAgreesWithTheSortedTable) {
  // Every opcode in range must map to a code-segment entry whose mnemonic leads back to the same
  // opcode; numbers just outside the range get nullptr.
  for (cell op = OP_FIRST; op <= OP_LAST; ++op) {
    const OpcodeEntry* e = opcode_entry(op);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->opcode, op);
    EXPECT_EQ(e->segment, Segment::code);
    const std::size_t index = find_opcode(e->mnemonic);
    ASSERT_NE(index, 0u) << e->mnemonic;
    EXPECT_EQ(opcodelist[index].opcode, op);
  }
  EXPECT_EQ(opcode_entry(0), nullptr);
  EXPECT_EQ(opcode_entry(135), nullptr);
  EXPECT_EQ(opcode_entry(-1), nullptr);
}

struct Known {
  const char* word;
  cell opcode;
  Segment segment;
  ArgForm form;
};

TEST(OpcodeTable, EntriesCarryTheirNumbersSegmentsAndArgumentForms) {
  // "JUMP", "CODE" and "Data" are found despite their case, so the search ignores letter case.
  const Known cases[] = {
      {"load.pri", 1, Segment::code, ArgForm::value},
      {"JUMP", 51, Segment::code, ArgForm::label},
      {"call", 49, Segment::code, ArgForm::function_name},
      {"retn", 48, Segment::code, ArgForm::none},
      {"switch", 129, Segment::code, ArgForm::label},
      {"file", 124, Segment::code, ArgForm::number_filename},
      {"line", 125, Segment::code, ArgForm::value_value},
      {"symbol", 126, Segment::code, ArgForm::symbol_record},
      {"srange", 127, Segment::code, ArgForm::value_value},
      {"sysreq.c", 123, Segment::code, ArgForm::value},
      {"nop", 134, Segment::code, ArgForm::none},
      {"case", 0, Segment::code, ArgForm::value_label},
      {"curfile", 0, Segment::code, ArgForm::number},
      {"dump", 0, Segment::data, ArgForm::values},
      {"CODE", 0, Segment::ignored, ArgForm::ignored},
      {"Data", 0, Segment::ignored, ArgForm::ignored},
      {"STKSIZE", 0, Segment::ignored, ArgForm::ignored},
  };
  for (const Known& k : cases) {
    const std::size_t i = find_opcode(k.word);
    ASSERT_NE(i, 0u) << k.word;
    EXPECT_EQ(opcodelist[i].opcode, k.opcode) << k.word;
    EXPECT_EQ(opcodelist[i].segment, k.segment) << k.word;
    EXPECT_EQ(opcodelist[i].argform, k.form) << k.word;
  }
}

TEST(OpcodeTable, UnknownAndOverlongWordsAreNotFound) {
  // A partial word, a trailing space and an overlong word are all refused with index 0.
  for (const std::string& word : std::vector<std::string>{"", "jumpx", "load", "load.pri ", "zzz", "a", std::string(30, 'a')})
    EXPECT_EQ(find_opcode(word), 0u) << word;
  // 29 characters is the longest word looked at; it is simply not in the table.
  EXPECT_EQ(find_opcode(std::string(29, 'z')), 0u);
}

TEST(OpcodeTable, SizesOfTheFixedForms) {
  // The sizes are in bytes: 4 for the opcode cell plus 4 per fixed argument. values and ignored
  // have no fixed size and give 0.
  EXPECT_EQ(fixed_size(ArgForm::none), 4);
  EXPECT_EQ(fixed_size(ArgForm::value), 8);
  EXPECT_EQ(fixed_size(ArgForm::value_value), 12);
  EXPECT_EQ(fixed_size(ArgForm::label), 8);
  EXPECT_EQ(fixed_size(ArgForm::value_label), 8);
  EXPECT_EQ(fixed_size(ArgForm::values), 0);
  EXPECT_EQ(fixed_size(ArgForm::ignored), 0);
}

}  // namespace
}  // namespace tessera::amx
