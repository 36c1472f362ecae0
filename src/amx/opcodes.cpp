#include "opcodes.h"

#include <algorithm>
#include <cstdint>

namespace tessera::amx {
namespace {

// Every entry with a name, in list order: the instructions by opcode, then the pseudo-instructions.
constexpr std::array<OpcodeEntry, MNEMONIC_COUNT> in_list_order = {{
#define TESSERA_AMX_ENTRY(num, NAME, text, form) {num, text, Segment::code, ArgForm::form},
    TESSERA_AMX_INSTRUCTIONS(TESSERA_AMX_ENTRY)
#undef TESSERA_AMX_ENTRY
#define TESSERA_AMX_PSEUDO_ENTRY(text, seg, form) {0, text, Segment::seg, ArgForm::form},
    TESSERA_AMX_PSEUDO_INSTRUCTIONS(TESSERA_AMX_PSEUDO_ENTRY)
#undef TESSERA_AMX_PSEUDO_ENTRY
}};

constexpr std::array<OpcodeEntry, MNEMONIC_COUNT + 1> sorted_by_name() {
  std::array<OpcodeEntry, MNEMONIC_COUNT + 1> table{};
  std::copy(in_list_order.begin(), in_list_order.end(), table.begin() + 1);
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
    if (in_list_order[i].opcode != static_cast<cell>(i + 1)) return false;
  return true;
}

static_assert(numbered_in_order(), "the instruction list must hold opcodes 1 to 134 in order");
static_assert(strictly_increasing(sorted_by_name()), "mnemonics must be unique");

constexpr std::array<OpcodeEntry, MNEMONIC_COUNT + 1> by_name = sorted_by_name();

// The assembler looks up every word it reads: a hash of the lower-case name selects the entry, open
// addressing with linear probing resolves collisions. The table holds `opcodelist` indexes, 0 for a free slot.
constexpr std::size_t HASH_SLOTS = 512;
static_assert(HASH_SLOTS >= 2 * MNEMONIC_COUNT, "the hash table needs free slots to end a probe");

constexpr char lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

constexpr std::uint32_t mnemonic_hash(std::string_view word) {
  std::uint32_t h = 2166136261u;
  for (char ch : word) h = (h ^ static_cast<unsigned char>(lower(ch))) * 16777619u;
  return h;
}

constexpr std::array<std::uint8_t, HASH_SLOTS> build_hash_table() {
  std::array<std::uint8_t, HASH_SLOTS> slots{};
  for (std::size_t i = 1; i <= MNEMONIC_COUNT; ++i) {
    std::size_t slot = mnemonic_hash(by_name[i].mnemonic) % HASH_SLOTS;
    while (slots[slot] != 0) slot = (slot + 1) % HASH_SLOTS;
    slots[slot] = static_cast<std::uint8_t>(i);
  }
  return slots;
}

static_assert(MNEMONIC_COUNT < 256, "the hash table stores indexes in bytes");
constexpr std::array<std::uint8_t, HASH_SLOTS> hash_table = build_hash_table();

}  // namespace

constinit const std::array<OpcodeEntry, MNEMONIC_COUNT> listed_entries = in_list_order;
constinit const std::array<OpcodeEntry, MNEMONIC_COUNT + 1> opcodelist = by_name;

std::size_t find_opcode(std::string_view word) {
  if (word.size() >= 30) return 0;
  for (std::size_t slot = mnemonic_hash(word) % HASH_SLOTS;; slot = (slot + 1) % HASH_SLOTS) {
    const std::size_t index = hash_table[slot];
    if (index == 0) return 0;
    // The compiler writes its mnemonics in lower case: an exact match settles most look-ups at once.
    const std::string_view mnemonic = opcodelist[index].mnemonic;
    if (word == mnemonic || compare_mnemonics(word, mnemonic) == 0) return index;
  }
}

}  // namespace tessera::amx
