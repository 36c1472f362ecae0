#include "opcodes.h"

#include <algorithm>

namespace tessera::amx {
namespace {

// Every entry with a name, in list order: the instructions by opcode, then the pseudo-instructions.
constexpr std::array<OpcodeEntry, MNEMONIC_COUNT> listed_entries = {{
#define TESSERA_AMX_ENTRY(num, NAME, text, form) {num, text, Segment::code, ArgForm::form},
    TESSERA_AMX_INSTRUCTIONS(TESSERA_AMX_ENTRY)
#undef TESSERA_AMX_ENTRY
#define TESSERA_AMX_PSEUDO_ENTRY(text, seg, form) {0, text, Segment::seg, ArgForm::form},
    TESSERA_AMX_PSEUDO_INSTRUCTIONS(TESSERA_AMX_PSEUDO_ENTRY)
#undef TESSERA_AMX_PSEUDO_ENTRY
}};

constexpr std::array<OpcodeEntry, MNEMONIC_COUNT + 1> sorted_by_name() {
  std::array<OpcodeEntry, MNEMONIC_COUNT + 1> table{};
  std::copy(listed_entries.begin(), listed_entries.end(), table.begin() + 1);
  std::sort(table.begin() + 1, table.end(), [](const OpcodeEntry& a, const OpcodeEntry& b) {
    return compare_mnemonics(a.mnemonic, b.mnemonic) < 0;
  });
  return table;
}

constexpr bool strictly_increasing(const std::array<OpcodeEntry, MNEMONIC_COUNT + 1>& table) {
  for (std::size_t i = 2; i < table.size(); ++i)
    if (compare_mnemonics(table[i - 1].mnemonic, table[i].mnemonic) >= 0) return false;
  return true;
}

constexpr bool numbered_in_order() {
  for (std::size_t i = 0; i < OPCODE_COUNT; ++i)
    if (listed_entries[i].opcode != static_cast<cell>(i + 1)) return false;
  return true;
}

static_assert(numbered_in_order(), "the instruction list must hold opcodes 1 to 134 in order");
static_assert(strictly_increasing(sorted_by_name()), "mnemonics must be unique");

}  // namespace

constinit const std::array<OpcodeEntry, MNEMONIC_COUNT + 1> opcodelist = sorted_by_name();

std::size_t find_opcode(std::string_view word) {
  if (word.size() >= 30) return 0;
  std::size_t low = 1;
  std::size_t high = MNEMONIC_COUNT;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (compare_mnemonics(word, opcodelist[middle].mnemonic) <= 0)
      high = middle;
    else
      low = middle + 1;
  }
  return compare_mnemonics(word, opcodelist[low].mnemonic) == 0 ? low : 0;
}

const OpcodeEntry* opcode_entry(cell opcode) {
  if (opcode < OP_FIRST || opcode > OP_LAST) return nullptr;
  return &listed_entries[static_cast<std::size_t>(opcode - 1)];
}

}  // namespace tessera::amx
