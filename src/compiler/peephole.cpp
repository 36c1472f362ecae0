#include "peephole.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "context.h"
#include "tokenizer.h"

namespace tessera {

namespace {

constexpr int STACKSIZE = 16;             // pending bytes while a packed text is expanded
constexpr int RULE_BUFFER = 128;          // an expanded pattern or replacement
constexpr int LINE_BUFFER = 60;           // a line of a replacement, its leading tab included
constexpr std::size_t kMnemonicMax = 16;  // a longer first word is no mnemonic that a rule begins with

// No pairs are in use: the rules are stored plain.
constexpr PairDictionary kRuleDictionary{};

bool is_space_or_tab(char ch) {
  return ch == ' ' || ch == '\t';
}

char lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Keeps a copy of an expanded rule text, which must fit the buffer whole.
void expand_rule_text(const char* packed, const PairDictionary& dict, std::unique_ptr<char[]>& out) {
  char buffer[RULE_BUFFER];
  const int length = expand_packed(buffer, reinterpret_cast<const unsigned char*>(packed), RULE_BUFFER, dict);
  assert(length <= RULE_BUFFER && length == static_cast<int>(std::strlen(buffer)) + 1);
  out.reset(new char[static_cast<std::size_t>(length)]);
  std::memcpy(out.get(), buffer, static_cast<std::size_t>(length));
}

// The mnemonic that a pattern begins with, or empty when its first word holds a variable (such a rule is
// tried at every line).
std::string_view pattern_mnemonic(const char* pattern) {
  std::size_t n = 0;
  while (pattern[n] != '\0' && pattern[n] != ' ' && pattern[n] != '!' && pattern[n] != '$' &&
         pattern[n] != '%')
    ++n;
  if (pattern[n] == '%') return {};
  return {pattern, n};
}

// The mnemonic of each line of a pattern (empty where a line begins with a variable).
std::vector<std::string> pattern_line_mnemonics(const char* pattern) {
  std::vector<std::string> words;
  for (const char* line = pattern; *line != '\0' && *line != '$';) {
    words.emplace_back(pattern_mnemonic(line));
    const char* line_end = std::strchr(line, '!');
    if (line_end == nullptr) break;
    line = line_end + 1;
  }
  return words;
}

// The number a binding spells in hexadecimal (the assembler text's numbers), if it is one.
std::optional<ucell> hex_binding(const std::array<char, _aliasmax + 1>& symbol) {
  ucell value = 0;
  std::size_t digits = 0;
  for (const char* p = symbol.data(); *p != '\0'; ++p, ++digits) {
    const char ch = lower(*p);
    int digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<ucell>(digit);
  }
  if (digits == 0 || digits > 8) return std::nullopt;
  return value;
}

const std::array<char, _aliasmax + 1>& binding(const PatternBindings& symbols, char digit) {
  assert(digit >= '1' && digit <= '0' + _maxoptvars);
  return symbols[static_cast<std::size_t>(digit - '1')];
}

// The value of a computed operand at `r` (just after its "%"): "+12" adds two numbers, "-1" negates one.
// Advances `r` to its last character.
std::optional<ucell> computed_operand(const char*& r, const PatternBindings& symbols) {
  if (*r == '+') {
    const auto a = hex_binding(binding(symbols, r[1]));
    const auto b = hex_binding(binding(symbols, r[2]));
    r += 2;
    if (!a || !b) return std::nullopt;
    return *a + *b;
  }
  assert(*r == '-');
  const auto a = hex_binding(binding(symbols, r[1]));
  r += 1;
  if (!a) return std::nullopt;
  return 0u - *a;
}

// A replacement with computed operands applies only when their bindings are numbers.
bool replacement_applies(const char* replacement, const PatternBindings& symbols) {
  for (const char* r = replacement; *r != '\0'; ++r) {
    if (*r != '%') continue;
    ++r;
    if ((*r == '+' || *r == '-') && !computed_operand(r, symbols)) return false;
  }
  return true;
}

}  // namespace

const PairDictionary& rule_dictionary() {
  return kRuleDictionary;
}

int expand_packed(char* dest, const unsigned char* source, int size, const PairDictionary& dict) {
  assert(size > 0);
  unsigned char stack[STACKSIZE];
  int top = 0;
  int count = 1;
  for (;;) {
    unsigned char byte;
    if (top > 0) {
      byte = stack[--top];
    } else {
      byte = *source++;
      if (byte == 0) break;
    }
    if (byte >= 128) {
      assert(top + 2 <= STACKSIZE);
      const auto& pair = dict[byte - 128];
      stack[top++] = pair[1];
      stack[top++] = pair[0];
    } else {
      ++count;
      if (size > 1) {
        *dest++ = static_cast<char>(byte);
        --size;
      }
    }
  }
  *dest = '\0';
  return count;
}

bool Peephole::peephole_init() {
  peephole_free();
  try {
    table_ = &builtin_table();
  } catch (const std::bad_alloc&) {
    return false;  // a later compilation tries again
  }
  if (counts_ != nullptr) counts_->applied.assign(table_->sequences.size() - 1, 0);
  return true;
}

const Peephole::RuleTable& Peephole::builtin_table() {
  // Built at the first compilation of the process and only read afterwards.
  static const RuleTable table = [] {
    const std::vector<RuleText>& texts = builtin_rules();
    std::vector<PackedRule> rules;
    rules.reserve(texts.size());
    for (const RuleText& t : texts) rules.push_back({t.find.c_str(), t.replace.c_str(), t.saving, t.changes});
    RuleTable built;
    build_table(built, rules, rule_dictionary());
    return built;
  }();
  return table;
}

bool Peephole::peephole_init(std::span<const PackedRule> rules, const PairDictionary& dict) {
  peephole_free();
  try {
    auto table = std::make_unique<RuleTable>();
    build_table(*table, rules, dict);
    own_table_ = std::move(table);
    table_ = own_table_.get();
  } catch (const std::bad_alloc&) {
    peephole_free();
    return false;
  }
  if (counts_ != nullptr) counts_->applied.assign(rules.size(), 0);
  return true;
}

void Peephole::build_table(RuleTable& table, std::span<const PackedRule> rules, const PairDictionary& dict) {
  table.sequences.resize(rules.size() + 1);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    expand_rule_text(rules[i].find, dict, table.sequences[i].find);
    expand_rule_text(rules[i].replace, dict, table.sequences[i].replace);
    table.sequences[i].saving = rules[i].saving;
    table.sequences[i].changes = rules[i].changes;
  }
  build_index(table);
}

bool Peephole::peephole_free() {
  table_ = nullptr;
  own_table_.reset();
  return false;
}

const std::vector<Sequence>& Peephole::rules() const {
  static const std::vector<Sequence> none;
  return table_ != nullptr ? table_->sequences : none;
}

bool Peephole::optimising() const {
  return (c.opt.debug_level & 4) == 0;
}

void Peephole::count_into(OptimizerCounts* counts) {
  counts_ = counts;
  if (counts_ != nullptr && table_ != nullptr) counts_->applied.assign(table_->sequences.size() - 1, 0);
}

// Groups the rules by the mnemonics of their pattern's first two lines, each group in table order, so that a
// line is compared only with the rules that can match it and the line after it.
void Peephole::build_index(RuleTable& table) {
  table.buckets.clear();
  table.any_mnemonic.clear();
  table.skip.assign(table.sequences.size(), 0);
  table.line_mnemonics.assign(table.sequences.size(), {});
  for (std::uint32_t i = 0; i + 1 < table.sequences.size(); ++i) {
    const char* pattern = table.sequences[i].find.get();
    const std::string_view first = pattern_mnemonic(pattern);
    if (first.empty()) {
      table.any_mnemonic.push_back(i);
      table.line_mnemonics[i] = pattern_line_mnemonics(pattern);
      continue;
    }
    table.skip[i] = static_cast<std::uint8_t>(first.size());
    table.line_mnemonics[i] = pattern_line_mnemonics(pattern);
    const char* line_end = std::strchr(pattern, '!');
    std::string_view second = line_end != nullptr ? pattern_mnemonic(line_end + 1) : std::string_view();
    if (second.empty()) second = "*";
    auto& buckets = table.buckets;
    auto it =
        std::lower_bound(buckets.begin(), buckets.end(), std::pair(first, second),
                         [](const Bucket& b, const std::pair<std::string_view, std::string_view>& key) {
                           return std::pair<std::string_view, std::string_view>(b.first, b.second) < key;
                         });
    if (it == buckets.end() || it->first != first || it->second != second)
      it = buckets.insert(it, Bucket{std::string(first), std::string(second), {}});
    it->rules.push_back(i);
  }
}

const Peephole::Bucket* Peephole::find_bucket(std::string_view first, std::string_view second) const {
  const auto key = std::pair(first, second);
  const std::vector<Bucket>& buckets = table_->buckets;
  const auto it = std::lower_bound(buckets.begin(), buckets.end(), key, [](const Bucket& b, const auto& k) {
    return std::pair<std::string_view, std::string_view>(b.first, b.second) < k;
  });
  return it != buckets.end() && it->first == first && it->second == second ? &*it : nullptr;
}

// The mnemonic a staged line begins with, in lower case, into `buffer`; empty when the line has none that a
// rule could begin with.
// `line` is left after the mnemonic.
static std::string_view line_mnemonic(const char*& line, const char* end, char (&buffer)[kMnemonicMax]) {
  while (line < end && is_space_or_tab(*line)) ++line;
  std::size_t n = 0;
  while (line < end && *line != '\0' && *line != '\n' && !is_space_or_tab(*line)) {
    if (n == kMnemonicMax) return {};
    buffer[n++] = lower(*line++);
  }
  return {buffer, n};
}

bool Peephole::match_pattern(const char* pos, const char* end, const char* pattern, PatternBindings& symbols,
                             int& match_length) const {
  for (auto& symbol : symbols) symbol[0] = '\0';
  match_length = 0;
  while (pos < end && is_space_or_tab(*pos)) ++pos;
  return match_from(pos, end, pattern, symbols, match_length);
}

bool Peephole::match_from(const char* pos, const char* end, const char* p, PatternBindings& symbols,
                          int& match_length) const {
  for (; *p != '\0'; ++p) {
    if (*p == '$') {
      // The run must end here: nothing but markers may follow.
      while (pos < end && is_staging_marker(*pos)) ++pos;
      if (pos < end) return false;
      continue;
    }
    if (pos >= end) return false;
    switch (*p) {
      case ' ':
        if (!is_space_or_tab(*pos)) return false;
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        break;
      case '!':
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        // The line feed must end its staged item: an item holding more than one line is no match.
        if (pos >= end || *pos != '\n' || pos[1] != '\0') return false;
        pos += 2;
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        ++match_length;
        break;
      case '%': {
        ++p;
        assert(*p >= '1' && *p <= '0' + _maxoptvars);
        auto& symbol = symbols[static_cast<std::size_t>(*p - '1')];
        const char* operand = pos;
        while (pos < end && is_alphanum(*pos)) ++pos;
        const auto length = static_cast<std::size_t>(pos - operand);
        if (length == 0 || length > _aliasmax) return false;
        const std::string_view text(operand, length);
        if (symbol[0] != '\0') {
          if (text != std::string_view(symbol.data())) return false;
        } else {
          std::memcpy(symbol.data(), operand, length);
          symbol[length] = '\0';
        }
        break;
      }
      default:
        if (lower(*pos) != *p) return false;
        ++pos;
        break;
    }
  }
  return true;
}

void Peephole::write_replacement(const char* replacement, const PatternBindings& symbols) {
  char line[LINE_BUFFER];
  std::size_t length = 0;
  line[length++] = '\t';
  for (const char* r = replacement; *r != '\0'; ++r) {
    if (*r == '!') {
      assert(length < LINE_BUFFER);
      line[length++] = '\n';
      c.staging.write_output(std::string_view(line, length));
      length = 0;
      line[length++] = '\t';
    } else if (*r == '%') {
      ++r;
      c.staging.write_output(std::string_view(line, length));
      length = 0;
      if (*r == '+' || *r == '-') {
        const std::optional<ucell> value = computed_operand(r, symbols);
        assert(value.has_value());
        c.staging.write_output(HexDigits(static_cast<cell>(value.value_or(0))).view());
      } else {
        const auto& symbol = binding(symbols, *r);
        assert(symbol[0] != '\0');
        c.staging.write_output(symbol.data());
      }
    } else {
      assert(length + 1 < LINE_BUFFER);
      line[length++] = *r;
    }
  }
}

struct Peephole::StagedWords {
  static constexpr int kLines = 8;
  const char* end = nullptr;
  const char* next = nullptr;  // the item after the lines taken, or null where a pattern cannot go on
  int count = 0;               // lines taken
  std::string_view words[kLines];
  char buffers[kLines][kMnemonicMax];

  // Takes the lines up to line k (from 0); false when a pattern cannot reach it: the items before it are not
  // whole lines that follow each other.
  bool take(int k) {
    while (count <= k) {
      if (next == nullptr) return false;
      const char* item = next;
      const std::size_t length = std::strlen(item);
      next = item + length + 1;
      // A pattern goes on to the next line only when this item is one whole line, and it cannot pass a
      // marker.
      if (length == 0 || item[length - 1] != '\n' || next >= end || is_staging_marker(*next)) next = nullptr;
      words[count] = line_mnemonic(item, end, buffers[count]);
      ++count;
    }
    return true;
  }
};

// False when the pattern cannot match the staged lines: a line's mnemonic differs, or the lines run out. Only
// a quick test before the match itself, which decides.
bool Peephole::may_match(const std::vector<std::string>& pattern_words, StagedWords& staged) {
  const int lines = std::min(static_cast<int>(pattern_words.size()), StagedWords::kLines);
  for (int k = 1; k < lines; ++k) {
    if (!staged.take(k)) return false;
    const std::string& word = pattern_words[static_cast<std::size_t>(k)];
    if (!word.empty() && staged.words[k] != word) return false;
  }
  return true;
}

// Applies the rule when it matches at `start`; then `start` is on the last line it replaced. A rule found
// through its first mnemonic is matched from the end of that mnemonic (`mnemonic_end` in the staged line),
// which the buckets have already compared.
bool Peephole::try_rule(std::uint32_t index, const char*& start, const char* mnemonic_end, const char* end,
                        StagedWords& staged, PatternBindings& symbols) {
  if (!may_match(table_->line_mnemonics[index], staged)) return false;
  const Sequence& rule = table_->sequences[index];
  const std::uint8_t skip = table_->skip[index];
  int lines = 0;
  if (skip == 0) {
    if (!match_pattern(start, end, rule.find.get(), symbols, lines)) return false;
  } else {
    for (auto& symbol : symbols) symbol[0] = '\0';
    if (!match_from(mnemonic_end, end, rule.find.get() + skip, symbols, lines)) return false;
  }
  if (!replacement_applies(rule.replace.get(), symbols)) return false;
  write_replacement(rule.replace.get(), symbols);
  c.codegen.code_idx -= rule.saving;
  if (counts_ != nullptr && index < counts_->applied.size()) ++counts_->applied[index];
  for (int i = 0; i < lines - 1; ++i) start += std::strlen(start) + 1;
  return true;
}

// Applies the first rule, in table order, that matches at `start`: only the rules of the buckets for this
// line's mnemonic and the next line's, and those for any line, are tried.
bool Peephole::apply_first_rule(const char*& start, const char* end, PatternBindings& symbols) {
  StagedWords staged;
  staged.end = end;
  staged.next = start;
  const char* mnemonic_end = start;
  char first_buffer[kMnemonicMax];
  const std::string_view first = line_mnemonic(mnemonic_end, end, first_buffer);
  const std::string_view second = staged.take(1) ? staged.words[1] : std::string_view();
  const Bucket* pair = first.empty() || second.empty() ? nullptr : find_bucket(first, second);
  const Bucket* single = first.empty() ? nullptr : find_bucket(first, "*");
  const std::span<const std::uint32_t> lists[] = {
      pair != nullptr ? std::span<const std::uint32_t>(pair->rules) : std::span<const std::uint32_t>(),
      single != nullptr ? std::span<const std::uint32_t>(single->rules) : std::span<const std::uint32_t>(),
      std::span<const std::uint32_t>(table_->any_mnemonic)};
  std::size_t next[3] = {0, 0, 0};
  for (;;) {
    // The lowest rule index of the three lists comes next.
    int from = -1;
    for (int l = 0; l < 3; ++l) {
      if (next[l] < lists[l].size() && (from < 0 || lists[l][next[l]] < lists[from][next[from]])) from = l;
    }
    if (from < 0) return false;
    if (try_rule(lists[from][next[from]++], start, mnemonic_end, end, staged, symbols)) return true;
  }
}

void Peephole::optimize_run(const char* start, const char* end) {
  // The first pass writes nothing and keeps code_idx as the emitters left it; unused code is not written.
  if (c.sc_status != statGENERATE) return;
  const bool optimise = optimising() && table_ != nullptr;
  PatternBindings symbols{};
  while (start < end) {
    if (is_staging_marker(*start)) {
      ++start;
      continue;
    }
    const bool matched = optimise && apply_first_rule(start, end, symbols);
    const std::size_t length = std::strlen(start);
    if (!matched && length > 0) c.staging.write_output(std::string_view(start, length));
    start += length + 1;
  }
}

}  // namespace tessera
