#include "opcodes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The assembler looks up every word it reads. A word of up to 16 characters is a key of two 64-bit
// numbers, its bytes in order and zero-padded; a hash of the key selects a slot, and open addressing with
// linear probing resolves collisions. The table holds `opcodelist` indexes, 0 for a free slot, with each
// entry's key beside it.
constexpr std::size_t KEY_BYTES = 16;
constexpr std::size_t HASH_BITS = 9;
constexpr std::size_t HASH_SLOTS = std::size_t{1} << HASH_BITS;
static_assert(HASH_SLOTS >= 2 * MNEMONIC_COUNT, "the hash table needs free slots to end a probe");

struct MnemonicKey {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const MnemonicKey&) const = default;
};

// The key of a word, with bit 5 of every byte set: that makes an upper-case letter lower case and leaves
// the mnemonics (lower-case letters and dots) as they are, so that a word's key equals its mnemonic's key
// whatever its case. Other bytes may meet too, so a match of this key is confirmed by comparing the names.
constexpr std::uint64_t CASE_BITS = 0x2020202020202020u;

constexpr MnemonicKey key_by_shifts(std::string_view word) {
  MnemonicKey key;
  for (std::size_t i = 0; i < word.size() && i < KEY_BYTES; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(word[i]));
    (i < 8 ? key.low : key.high) |= byte << (8 * (i % 8));
  }
  return key;
}

std::uint64_t load(const char* p, std::size_t bytes) {
  std::uint64_t v = 0;
  if (bytes == 8) {
    std::memcpy(&v, p, 8);
  } else {
    std::uint32_t v32 = 0;
    std::memcpy(&v32, p, 4);
    v = v32;
  }
  return v;
}

// The key of a word of 1 to 16 characters. A little-endian machine loads it in at most two overlapping
// pieces for each half (the bytes the pieces share are the same in both), without reading beyond the word.
MnemonicKey key_of(std::string_view word) {
  if constexpr (std::endian::native == std::endian::little) {
    const char* p = word.data();
    const std::size_t n = word.size();
    MnemonicKey key;
    if (n >= 8) {
      key.low = load(p, 8);
      if (n > 8) key.high = load(p + n - 8, 8) >> (8 * (16 - n));
    } else if (n >= 4) {
      key.low = load(p, 4) | (load(p + n - 4, 4) << (8 * (n - 4)));
    } else {
      for (std::size_t i = 0; i < n; ++i)
        key.low |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return key;
  } else {
    return key_by_shifts(word);
  }
}

constexpr std::size_t slot_of(const MnemonicKey& case_free, std::size_t length) {
  const std::uint64_t h =
      (case_free.low * 0x9E3779B97F4A7C15u) ^ (case_free.high * 0xC2B2AE3D27D4EB4Fu) ^ (length << 32);
  return static_cast<std::size_t>((h ^ (h >> 29)) >> (64 - HASH_BITS));
}

constexpr MnemonicKey case_free(const MnemonicKey& key, std::size_t length) {
  // Bit 5 is set only in the bytes of the word: the padding stays zero.
  const std::uint64_t low_mask = length >= 8 ? CASE_BITS : CASE_BITS >> (8 * (8 - length));
  const std::uint64_t high_mask = length >= 16  ? CASE_BITS
                                  : length <= 8 ? 0
                                                : CASE_BITS >> (8 * (16 - length));
  return {key.low | low_mask, key.high | high_mask};
}

struct HashTable {
  std::array<std::uint8_t, HASH_SLOTS> index{};
  std::array<MnemonicKey, MNEMONIC_COUNT + 1> keys{};  // by `opcodelist` index
};

constexpr HashTable build_hash_table() {
  HashTable table;
  for (std::size_t i = 1; i <= MNEMONIC_COUNT; ++i) {
    const std::string_view mnemonic = by_name[i].mnemonic;
    table.keys[i] = key_by_shifts(mnemonic);
    std::size_t slot = slot_of(case_free(table.keys[i], mnemonic.size()), mnemonic.size());
    while (table.index[slot] != 0) slot = (slot + 1) % HASH_SLOTS;
    table.index[slot] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr bool mnemonics_fit_in_keys() {
  for (std::size_t i = 1; i <= MNEMONIC_COUNT; ++i) {
    const std::string_view mnemonic = by_name[i].mnemonic;
    if (mnemonic.size() > KEY_BYTES) return false;
    for (char ch : mnemonic)
      if (!((ch >= 'a' && ch <= 'z') || ch == '.')) return false;
  }
  return true;
}

static_assert(mnemonics_fit_in_keys(), "mnemonics are lower-case letters and dots, at most 16 of them");
static_assert(MNEMONIC_COUNT < 256, "the hash table stores indexes in bytes");
constexpr HashTable hash_table = build_hash_table();

}  // namespace

constinit const std::array<OpcodeEntry, MNEMONIC_COUNT> listed_entries = in_list_order;
constinit const std::array<OpcodeEntry, MNEMONIC_COUNT + 1> opcodelist = by_name;

std::size_t find_opcode(std::string_view word) {
  if (word.empty() || word.size() > KEY_BYTES) return 0;
  const MnemonicKey key = key_of(word);
  const MnemonicKey lowered = case_free(key, word.size());
  for (std::size_t slot = slot_of(lowered, word.size());; slot = (slot + 1) % HASH_SLOTS) {
    const std::size_t index = hash_table.index[slot];
    if (index == 0) return 0;
    const MnemonicKey& mnemonic_key = hash_table.keys[index];
    if (opcodelist[index].mnemonic.size() != word.size()) continue;
    // The compiler writes its mnemonics in lower case: an exact match settles most look-ups at once.
    if (key == mnemonic_key) return index;
    if (lowered == mnemonic_key && compare_mnemonics(word, opcodelist[index].mnemonic) == 0) return index;
  }
}

}  // namespace tessera::amx
