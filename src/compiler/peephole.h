// The peephole optimiser: staged runs of assembler lines are rewritten by rules on their way to the file. Also
// the expansion of packed texts (byte-pair code), which the diagnostics share for their message texts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessera {

struct Compilation;

// A byte-pair dictionary: a byte c of 128 or more in a packed text stands for entry c - 128.
using PairDictionary = std::array<std::array<unsigned char, 2>, 128>;

// Expands a zero-terminated packed text into `dest` (size above 0): stores at most size - 1 characters and a
// terminating zero; returns the length of the full expansion plus 1, whether or not it was cut.
int expand_packed(char* dest, const unsigned char* source, int size, const PairDictionary& dict);

// A rule as stored: packed pattern and replacement, and the code bytes the replacement saves.
struct PackedRule {
  const char* find;  // zero-terminated packed texts
  const char* replace;
  std::int32_t saving;
};

// The built-in rule table and its dictionary.
std::span<const PackedRule> builtin_rules();
const PairDictionary& rule_dictionary();

// One entry of `sequences`: an expanded rule; the last entry has neither pattern nor replacement.
struct Sequence {
  std::unique_ptr<char[]> find;
  std::unique_ptr<char[]> replace;
  std::int32_t saving = 0;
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
  // Writes a run of staged text items (each zero-terminated) from start to end with the rules applied.
  void optimize_run(const char* start, const char* end);
  // True when `pattern` matches the staged lines from `pos`; then `symbols` holds the bindings and
  // `match_length` the number of lines matched.
  bool match_pattern(const char* pos, const char* end, const char* pattern, PatternBindings& symbols,
                     int& match_length) const;
  // Writes the lines of a replacement with the variables replaced by their bindings.
  void write_replacement(const char* replacement, const PatternBindings& symbols);

  const std::vector<Sequence>& rules() const { return sequences; }

 private:
  Compilation& c;
  std::vector<Sequence> sequences;
};

}  // namespace tessera
