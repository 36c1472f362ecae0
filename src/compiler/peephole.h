// The peephole optimiser: staged runs of assembler lines are rewritten by rules on their way to the file.
// Also the expansion of packed texts (byte-pair code), which the diagnostics share for their message texts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct Compilation;

// A byte-pair dictionary: a byte c of 128 or more in a packed text stands for entry c - 128.
using PairDictionary = std::array<std::array<unsigned char, 2>, 128>;

// Expands a zero-terminated packed text into `dest` (size above 0): stores at most size - 1 characters and a
// terminating zero; returns the length of the full expansion plus 1, whether or not it was cut.
int expand_packed(char* dest, const unsigned char* source, int size, const PairDictionary& dict);

// The registers a rule may leave with another value than its pattern leaves there. A rule with none keeps
// PRI, ALT, the stack and memory exactly. A rule that names a register relies on the code generator never
// reading that register after the matched lines before it sets it again (see peephole_rules.cpp).
enum RegisterMask : std::uint8_t {
  kKeepsRegisters = 0,
  kChangesPri = 1,
  kChangesAlt = 2,
};

// A rule as stored: packed pattern and replacement, the code bytes the replacement saves, and the registers
// it may change.
//
// The pattern language: lines end in "!"; a space stands for one or more blanks; "%1" to "%4" bind an operand
// (the same variable must meet the same text again); "$" after the last line requires that the staged run
// ends there. A replacement writes its lines with the bindings; "%+12" writes the sum of the numbers bound to
// %1 and %2 and "%-1" the negation of %1 (a rule whose numbers are not hexadecimal numbers does not apply).
struct PackedRule {
  const char* find;  // zero-terminated packed texts
  const char* replace;
  std::int32_t saving;
  std::uint8_t changes = kKeepsRegisters;
};

// A rule of the built-in set, generated from the families of peephole_rules.cpp.
struct RuleText {
  std::string find;
  std::string replace;
  std::int32_t saving = 0;
  std::uint8_t changes = kKeepsRegisters;
};

// The built-in rule set in the order in which the rules are tried, and its dictionary (no pairs: the rules
// are plain text).
const std::vector<RuleText>& builtin_rules();
const PairDictionary& rule_dictionary();

// The code bytes of the lines of a rule text: one cell per opcode and one per operand; labels and comments
// take none.
std::int32_t rule_text_size(std::string_view text);

// One entry of `sequences`: an expanded rule; the last entry has neither pattern nor replacement.
struct Sequence {
  std::unique_ptr<char[]> find;
  std::unique_ptr<char[]> replace;
  std::int32_t saving = 0;
  std::uint8_t changes = kKeepsRegisters;
};

// How often each rule of `sequences` was applied, by its index; filled when a caller asks for it (the
// optimiser report).
struct OptimizerCounts {
  std::vector<std::uint64_t> applied;
};

constexpr int _maxoptvars = 4;  // pattern variables %1 to %4
constexpr int _aliasmax = 10;   // characters of a variable's binding

using PatternBindings = std::array<std::array<char, _aliasmax + 1>, _maxoptvars>;

class Peephole {
 public:
  explicit Peephole(Compilation& c) : c(c) {}
  // Builds `sequences` from the built-in rules; false when memory ran out (nothing is kept then).
  bool peephole_init();
  // Builds `sequences` from the given rules (tests use their own).
  bool peephole_init(std::span<const PackedRule> rules, const PairDictionary& dict);
  // Releases `sequences`; returns false.
  bool peephole_free();
  // True when the optimiser rewrites the code (every level but -d3). The code generator asks, where it
  // chooses a shorter form that no rule could know is right (the value of "i++;" is not used).
  bool optimising() const;
  // Writes a run of staged text items (each zero-terminated) from start to end with the rules applied.
  void optimize_run(const char* start, const char* end);
  // True when `pattern` matches the staged lines from `pos`; then `symbols` holds the bindings and
  // `match_length` the number of lines matched.
  bool match_pattern(const char* pos, const char* end, const char* pattern, PatternBindings& symbols,
                     int& match_length) const;
  // Writes the lines of a replacement with the variables replaced by their bindings.
  void write_replacement(const char* replacement, const PatternBindings& symbols);

  const std::vector<Sequence>& rules() const;
  // Counts the rules applied from now on into `counts` (sized to the rules); none with nullptr.
  void count_into(OptimizerCounts* counts);

 private:
  // A mnemonic that some rule names, as a small number from 1; 0 is a word that no rule names.
  using MnemonicId = std::uint16_t;
  // A staged line's mnemonic longer than this is no mnemonic that a rule can match.
  static constexpr std::size_t kMnemonicMax = 16;
  // The mnemonics that the rules name, by their text in lower case (open addressing). A word that the
  // staged lines cannot spell (longer than kMnemonicMax) gets an id of its own that no lookup returns.
  struct MnemonicIndex {
    struct Slot {
      std::array<char, kMnemonicMax> text{};
      std::uint8_t length = 0;
      MnemonicId id = 0;  // 0: a free slot
    };
    std::vector<Slot> slots;  // a power of two, at most half in use
    MnemonicId last_id = 0;
    MnemonicId intern(std::string_view word);
    // `word` holds kMnemonicMax characters: the word's `length` and zeros after them.
    MnemonicId find(const char* word, std::size_t length, std::uint32_t hash) const;
  };
  // By rule: where its line mnemonics begin in `RuleTable::words`, how many lines it has, and the length of
  // the first mnemonic, which the candidate lists compared (0 when its first line begins with a variable).
  struct RuleIndex {
    std::uint32_t words = 0;
    std::uint8_t lines = 0;
    std::uint8_t skip = 0;
  };
  // The expanded rules with their index. The built-in table is built once per process and never changed
  // afterwards; every compilation refers to it. Rules that a caller gives are a table of the Peephole's own.
  struct RuleTable {
    std::vector<Sequence> sequences;
    std::vector<RuleIndex> index;   // by rule
    std::vector<MnemonicId> words;  // each line's mnemonic, by pattern; 0 where a line begins with a variable
    MnemonicIndex mnemonics;
    // The rules that begin with a mnemonic, in table order, by the mnemonics of the first two staged lines:
    // those whose second line has the second mnemonic and those whose second line begins with a variable or
    // that have one line. candidates_of[first * (width + 1) + second] is a range of `candidates`, where
    // second is width when the run gives no second line (then only rules of one line are candidates).
    std::size_t width = 0;  // mnemonic ids, 0 included
    std::vector<std::array<std::uint32_t, 2>> candidates_of;
    std::vector<std::uint32_t> candidates;
    std::vector<std::uint32_t> any_mnemonic;  // rules whose first line begins with a variable
  };
  static void build_table(RuleTable& table, std::span<const PackedRule> rules, const PairDictionary& dict);
  static const RuleTable& builtin_table();
  static void build_index(RuleTable& table);
  // The pattern's match from `p`, at the staged text's `pos`, with the bindings and line count so far.
  bool match_from(const char* pos, const char* end, const char* p, PatternBindings& symbols,
                  int& match_length) const;
  // The mnemonics of the staged lines from a position on, as far as a pattern could go on matching there.
  struct StagedWords;
  bool may_match(const RuleIndex& rule, int from_line, StagedWords& staged) const;
  bool try_rule(std::uint32_t index, const char*& start, StagedWords& staged, PatternBindings& symbols);
  bool apply_first_rule(const char*& start, StagedWords& staged, PatternBindings& symbols);

  Compilation& c;
  const RuleTable* table_ = nullptr;  // the built-in table or own_table_; none before peephole_init
  std::unique_ptr<RuleTable> own_table_;
  OptimizerCounts* counts_ = nullptr;
};

}  // namespace tessera
