// The peephole optimiser: staged runs of assembler lines are rewritten by rules on their way to the file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct Compilation;

// The registers a rule may leave with another value than its pattern leaves there. A rule with none keeps
// PRI, ALT, the stack and memory exactly. A rule that names a register relies on the code generator never
// reading that register after the matched lines before it sets it again (see peephole_rules.cpp).
enum RegisterMask : std::uint8_t {
  kKeepsRegisters = 0,
  kChangesPri = 1,
  kChangesAlt = 2,
};

// A rule as given: pattern and replacement, the code bytes the replacement saves, and the registers
// it may change.
//
// The pattern language: lines end in "!"; a space stands for one or more blanks; "%1" to "%4" bind an operand
// (the same variable must meet the same text again); "$" after the last line requires that the staged run
// ends there. A replacement writes its lines with the bindings; "%+12" writes the sum of the numbers bound to
// %1 and %2 and "%-1" the negation of %1 (a rule whose numbers are not hexadecimal numbers does not apply).
struct RuleSource {
  const char* find;  // zero-terminated texts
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

// The built-in rule set in the order in which the rules are tried.
const std::vector<RuleText>& builtin_rules();

// The code bytes of the lines of a rule text: one cell per opcode and one per operand; labels and comments
// take none.
std::int32_t rule_text_size(std::string_view text);

// One entry of `sequences`: a rule with its own copies of the texts; the last entry has neither pattern nor
// replacement.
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
  bool peephole_init(std::span<const RuleSource> rules);
  // Releases `sequences`; returns false.
  bool peephole_free();
  // Writes a run of staged text items (each zero-terminated) from start to end with the rules applied.
  void optimize_run(const char* start, const char* end);
  // True when `pattern` matches the staged lines from `pos`; then `symbols` holds the bindings and
  // `match_length` the number of lines matched.
  bool match_pattern(const char* pos, const char* end, const char* pattern, PatternBindings& symbols,
                     int& match_length) const;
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
      std::uint64_t low = 0;  // the word's 16 characters, padded with zeros
      std::uint64_t high = 0;
      MnemonicId id = 0;  // 0: a free slot
    };
    std::vector<Slot> slots;  // a power of two, at most half in use
    MnemonicId last_id = 0;
    MnemonicId intern(std::string_view word);
    // The word's kMnemonicMax characters, padded with zeros, as two words read from memory; 0 when no rule
    // names it.
    MnemonicId find(std::uint64_t low, std::uint64_t high) const;
  };

  // A pattern line as the matcher compares it with a staged line: the mnemonic (compared by id), or a word
  // that ends in a variable ("l.%1": its text before the variable), and no operand, a literal one or a
  // variable. Patterns of other shapes are matched by their text.
  struct PatternLine {
    enum Operand : std::uint8_t { kNoOperand, kLiteral, kVariable };
    std::uint32_t text = 0;  // the word's text before its variable, or the literal operand, in `texts`
    std::uint8_t text_length = 0;
    std::int8_t word_variable = -1;  // 0 to 3, or -1 when the word is a mnemonic
    Operand operand = kNoOperand;
    std::uint8_t operand_variable = 0;
  };
  // A piece of a replacement as it is written: text (tabs and line feeds in place), an operand's binding,
  // the sum of two bindings or the negation of one.
  struct ReplacementPiece {
    enum Kind : std::uint8_t { kText, kBinding, kSum, kNegation };
    Kind kind = kText;
    std::uint8_t a = 0;  // the variables, 0 to 3
    std::uint8_t b = 0;
    std::uint32_t text = 0;  // in `texts`
    std::uint32_t text_length = 0;
  };
  // By rule: where its line mnemonics begin in `RuleTable::words`, how many lines it has, and the length of
  // the first mnemonic (0 when its first line begins with a variable); where its compiled pattern lines and
  // replacement pieces begin.
  struct RuleIndex {
    std::uint32_t words = 0;
    std::uint32_t pattern_lines = 0;
    std::uint32_t pieces = 0;
    std::uint16_t piece_count = 0;
    std::uint8_t lines = 0;
    std::uint8_t skip = 0;
    bool compiled = false;           // the pattern is in `pattern_lines`; otherwise it is matched by its text
    bool ends_run = false;           // the pattern ends in "$"
    bool computes = false;           // the replacement computes operands, which must be numbers
    std::uint32_t most_written = 0;  // the longest text the replacement can write
  };
  // The lines of a staged run that the rules look at ahead, at most this many (a power of two).
  static constexpr int kLinesAhead = 8;
  static_assert((kLinesAhead & (kLinesAhead - 1)) == 0);
  // The rules with their index. The built-in table is built once per process and never changed
  // afterwards; every compilation refers to it. Rules that a caller gives are a table of the Peephole's own.
  struct RuleTable {
    std::vector<Sequence> sequences;
    std::vector<RuleIndex> index;   // by rule
    std::vector<MnemonicId> words;  // each line's mnemonic, by pattern; 0 where a line begins with a variable
    std::vector<PatternLine> pattern_lines;
    std::vector<ReplacementPiece> pieces;
    std::string texts;
    MnemonicIndex mnemonics;
    // The rules as sets of bits (`set_words` words each, bit r for rule r): allowed_by[k * width + id] holds
    // the rules whose line k (counted up to kLinesAhead) may be a staged line with mnemonic `id`: those whose
    // line k has that mnemonic or begins with a variable, and those with k lines or fewer. within[m] holds
    // the rules of m lines or fewer. A line's candidates are the rules that every staged line ahead allows,
    // and the first of them in table order that matches wins.
    std::size_t width = 0;  // mnemonic ids, 0 included
    std::size_t set_words = 0;
    std::vector<std::uint64_t> allowed_by;
    std::vector<std::uint64_t> within;                         // kLinesAhead + 1 sets
    std::vector<std::array<std::size_t, 2>> first_line_words;  // by id: the words of allowed_by[id] not zero
  };
  static void build_table(RuleTable& table, std::span<const RuleSource> rules);
  static const RuleTable& builtin_table();
  static void build_index(RuleTable& table);
  static void build_candidate_sets(RuleTable& table);
  static void compile_pattern(RuleTable& table, RuleIndex& rule, const char* pattern);
  static void compile_replacement(RuleTable& table, RuleIndex& rule, const char* replacement);
  // The pattern's match from `p`, at the staged text's `pos`, with the bindings and line count so far.
  bool match_from(const char* pos, const char* end, const char* p, PatternBindings& symbols,
                  int& match_length) const;
  // The staged lines from a position on, each split once into its parts, as far as a pattern could go on
  // matching there.
  struct StagedLines;
  bool match_compiled(const RuleIndex& rule, const StagedLines& staged, PatternBindings& symbols) const;
  // The number of staged lines the rule replaced, or 0 when it does not match.
  int try_rule(std::uint32_t index, StagedLines& staged, PatternBindings& symbols);
  int apply_first_rule(StagedLines& staged, PatternBindings& symbols);
  void write_replacement(const RuleIndex& rule, const PatternBindings& symbols);

  Compilation& c;
  const RuleTable* table_ = nullptr;  // the built-in table or own_table_; none before peephole_init
  std::unique_ptr<RuleTable> own_table_;
  OptimizerCounts* counts_ = nullptr;
  // The text of the run being optimised, written at once: out_used_ bytes of out_.
  std::vector<char> out_;
  std::size_t out_used_ = 0;
  // Pieces of text are copied in blocks of this size where they are shorter.
  static constexpr std::size_t kCopyBlock = 16;
  void reserve_out(std::size_t length) {
    if (out_used_ + length > out_.size()) out_.resize(std::max(out_.size() * 2, out_used_ + length + 1024));
  }
  void put(const char* text, std::size_t length) {
    if (length == 0) return;  // an empty run: there may be no buffer yet to copy into
    reserve_out(length);
    std::memcpy(out_.data() + out_used_, text, length);
    out_used_ += length;
  }
};

}  // namespace tessera
