#include "peephole.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>

#include "context.h"
#include "tokenizer.h"

namespace tessera {

namespace {

constexpr int STACKSIZE = 16;     // pending bytes while a packed text is expanded
constexpr int RULE_BUFFER = 128;  // an expanded pattern or replacement
constexpr int LINE_BUFFER = 60;   // a line of a replacement, its leading tab included

// No pairs are in use: the rules are stored plain.
constexpr PairDictionary kRuleDictionary{};

bool is_space_or_tab(char ch) {
  return ch == ' ' || ch == '\t';
}

constexpr char lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// FNV-1a, one character at a time, so that a staged line's mnemonic is hashed while it is read.
constexpr std::uint32_t kHashStart = 2166136261u;
std::uint32_t hash_step(std::uint32_t hash, char ch) {
  return (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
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

Peephole::MnemonicId Peephole::MnemonicIndex::intern(std::string_view word) {
  assert(last_id < 0xffff);
  if (word.size() > kMnemonicMax) return ++last_id;
  char padded[kMnemonicMax] = {};
  std::memcpy(padded, word.data(), word.size());
  std::uint32_t hash = kHashStart;
  for (const char ch : word) hash = hash_step(hash, ch);
  if (const MnemonicId id = find(padded, word.size(), hash); id != 0) return id;
  if ((last_id + 1u) * 2 >= slots.size()) {
    // Grow and enter the words again.
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old) {
      if (slot.id == 0) continue;
      std::uint32_t h = kHashStart;
      for (std::size_t i = 0; i < slot.length; ++i) h = hash_step(h, slot.text[i]);
      std::size_t at = h & (slots.size() - 1);
      while (slots[at].id != 0) at = (at + 1) & (slots.size() - 1);
      slots[at] = slot;
    }
  }
  std::size_t at = hash & (slots.size() - 1);
  while (slots[at].id != 0) at = (at + 1) & (slots.size() - 1);
  Slot& slot = slots[at];
  std::memcpy(slot.text.data(), word.data(), word.size());
  slot.length = static_cast<std::uint8_t>(word.size());
  slot.id = ++last_id;
  return slot.id;
}

Peephole::MnemonicId Peephole::MnemonicIndex::find(const char* word, std::size_t length,
                                                   std::uint32_t hash) const {
  if (slots.empty()) return 0;
  for (std::size_t at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
    const Slot& slot = slots[at];
    if (slot.id == 0) return 0;
    // Both words are padded with zeros.
    if (slot.length == length && std::memcmp(slot.text.data(), word, kMnemonicMax) == 0) return slot.id;
  }
}

// Groups the rules by the mnemonics of their pattern's first two lines, each group in table order, so that a
// line is compared only with the rules that can match it and the line after it.
void Peephole::build_index(RuleTable& table) {
  const std::size_t count = table.sequences.size() - 1;
  table.index.assign(count, RuleIndex{});
  table.words.clear();
  table.mnemonics = MnemonicIndex{};
  table.any_mnemonic.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* pattern = table.sequences[i].find.get();
    RuleIndex& rule = table.index[i];
    rule.words = static_cast<std::uint32_t>(table.words.size());
    for (const std::string& word : pattern_line_mnemonics(pattern))
      table.words.push_back(word.empty() ? MnemonicId{0} : table.mnemonics.intern(word));
    rule.lines = static_cast<std::uint8_t>(std::min<std::size_t>(table.words.size() - rule.words, 255));
    rule.skip = static_cast<std::uint8_t>(pattern_mnemonic(pattern).size());
  }
  table.width = std::size_t{table.mnemonics.last_id} + 1;
  const std::size_t width = table.width;
  // The rules by their first two mnemonics (second 0: one line, or a second line that begins with a
  // variable).
  std::vector<std::uint32_t> bucket_of(width * width, 0);  // a bucket's number + 1; 0: none
  std::vector<std::vector<std::uint32_t>> buckets;
  for (std::uint32_t i = 0; i < count; ++i) {
    const RuleIndex& rule = table.index[i];
    const MnemonicId first = rule.lines > 0 ? table.words[rule.words] : MnemonicId{0};
    if (first == 0) {
      table.any_mnemonic.push_back(i);
      continue;
    }
    const MnemonicId second = rule.lines > 1 ? table.words[rule.words + 1] : MnemonicId{0};
    std::uint32_t& number = bucket_of[first * width + second];
    if (number == 0) {
      buckets.emplace_back();
      number = static_cast<std::uint32_t>(buckets.size());
    }
    buckets[number - 1].push_back(i);
  }
  const auto bucket = [&](std::size_t first, std::size_t second) -> std::span<const std::uint32_t> {
    const std::uint32_t number = bucket_of[first * width + second];
    return number != 0 ? std::span<const std::uint32_t>(buckets[number - 1])
                       : std::span<const std::uint32_t>();
  };
  // Each pair's candidates merge its own bucket with the first mnemonic's bucket for any second line; pairs
  // without a bucket of their own share the latter.
  table.candidates.clear();
  table.candidates_of.assign(width * (width + 1), {0, 0});
  const auto range_from = [&](std::size_t begin) {
    return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(begin),
                                        static_cast<std::uint32_t>(table.candidates.size())};
  };
  for (std::size_t first = 1; first < width; ++first) {
    const std::span<const std::uint32_t> single = bucket(first, 0);
    std::size_t begin = table.candidates.size();
    for (const std::uint32_t i : single)
      if (table.index[i].lines <= 1) table.candidates.push_back(i);
    table.candidates_of[first * (width + 1) + width] = range_from(begin);
    begin = table.candidates.size();
    table.candidates.insert(table.candidates.end(), single.begin(), single.end());
    const auto any_second = range_from(begin);
    for (std::size_t second = 0; second < width; ++second) {
      const std::span<const std::uint32_t> pair = second != 0 ? bucket(first, second) : single;
      if (second == 0 || pair.empty()) {
        table.candidates_of[first * (width + 1) + second] = any_second;
        continue;
      }
      begin = table.candidates.size();
      std::merge(pair.begin(), pair.end(), single.begin(), single.end(),
                 std::back_inserter(table.candidates));
      table.candidates_of[first * (width + 1) + second] = range_from(begin);
    }
  }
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
  // The replacement is written at once, up to the end of its last line or operand (text after both is no
  // part of a line).
  char text[8 * RULE_BUFFER];
  std::size_t length = 0;
  std::size_t complete = 0;  // the text up to here is written
  text[length++] = '\t';
  for (const char* r = replacement; *r != '\0'; ++r) {
    if (*r == '!') {
      assert(length + 2 < sizeof text);
      text[length++] = '\n';
      complete = length;
      text[length++] = '\t';
    } else if (*r == '%') {
      ++r;
      HexDigits digits(0);
      std::string_view operand;
      if (*r == '+' || *r == '-') {
        const std::optional<ucell> value = computed_operand(r, symbols);
        assert(value.has_value());
        digits = HexDigits(static_cast<cell>(value.value_or(0)));
        operand = digits.view();
      } else {
        const auto& symbol = binding(symbols, *r);
        assert(symbol[0] != '\0');
        operand = symbol.data();
      }
      assert(length + operand.size() < sizeof text);
      std::memcpy(text + length, operand.data(), operand.size());
      length += operand.size();
      complete = length;
    } else {
      assert(length + 1 < sizeof text);
      text[length++] = *r;
    }
  }
  if (complete > 0) c.staging.write_output(std::string_view(text, complete));
}

// Characters that go on a staged line's first word, in lower case; 0 for those that end it.
constexpr std::array<char, 256> kWordChars = [] {
  std::array<char, 256> chars{};
  for (int ch = 1; ch < 256; ++ch) chars[ch] = lower(static_cast<char>(ch));
  chars['\n'] = chars[' '] = chars['\t'] = 0;
  return chars;
}();

struct Peephole::StagedWords {
  static constexpr int kLines = 8;
  const MnemonicIndex* mnemonics = nullptr;
  const char* end = nullptr;
  const char* next = nullptr;     // the item after the lines taken, or null where a pattern cannot go on
  int count = 0;                  // lines taken
  const char* items[kLines];      // where each line taken begins
  const char* word_ends[kLines];  // each line just after its mnemonic
  MnemonicId ids[kLines];

  // Starts at the staged item `start`; the lines already taken from there on are kept (the line after one
  // that no rule rewrote is the next first line).
  void restart(const char* start) {
    int from = 1;
    while (from < count && items[from] != start) ++from;
    if (from >= count) {
      count = 0;
      next = start;
      return;
    }
    for (int k = from; k < count; ++k) {
      items[k - from] = items[k];
      word_ends[k - from] = word_ends[k];
      ids[k - from] = ids[k];
    }
    count -= from;
  }

  // Takes the lines up to line k (from 0); false when a pattern cannot reach it: the items before it are not
  // whole lines that follow each other.
  bool take(int k) { return k < count || take_more(k); }

  bool take_more(int k) {
    while (count <= k) {
      if (next == nullptr) return false;
      const char* item = next;
      items[count] = item;
      ids[count] = line_mnemonic(item);
      word_ends[count] = item;
      ++count;
      const char* item_end = item + std::strlen(item);
      next = item_end + 1;
      // A pattern goes on to the next line only when this item is one whole line, and it cannot pass a
      // marker.
      if (item_end == items[count - 1] || item_end[-1] != '\n' || next >= end || is_staging_marker(*next))
        next = nullptr;
    }
    return true;
  }

  // The id of the mnemonic a staged line begins with, compared in lower case (0 when no rule names it);
  // `line` is left after the mnemonic.
  MnemonicId line_mnemonic(const char*& line) const {
    while (line < end && is_space_or_tab(*line)) ++line;
    char word[kMnemonicMax] = {};
    std::size_t n = 0;
    std::uint32_t hash = kHashStart;
    for (char ch; line < end && (ch = kWordChars[static_cast<unsigned char>(*line)]) != 0; ++line) {
      if (n == kMnemonicMax) return 0;
      word[n++] = ch;
      hash = hash_step(hash, ch);
    }
    return mnemonics->find(word, n, hash);
  }
};

// False when the pattern cannot match the staged lines: the mnemonic of a line from `from_line` on differs,
// or the lines run out. Only a quick test before the match itself, which decides.
bool Peephole::may_match(const RuleIndex& rule, int from_line, StagedWords& staged) const {
  const int lines = std::min(static_cast<int>(rule.lines), StagedWords::kLines);
  const MnemonicId* words = table_->words.data() + rule.words;
  for (int k = from_line; k < lines; ++k) {
    if (!staged.take(k)) return false;
    if (words[k] != 0 && staged.ids[k] != words[k]) return false;
  }
  return true;
}

// Applies the rule when it matches at `start`; then `start` is on the last line it replaced. A rule found
// through its first mnemonic is matched from the end of that mnemonic in the staged line, which the candidate
// lists have already compared.
bool Peephole::try_rule(std::uint32_t index, const char*& start, StagedWords& staged,
                        PatternBindings& symbols) {
  const RuleIndex& rule_index = table_->index[index];
  const Sequence& rule = table_->sequences[index];
  const char* end = staged.end;
  int lines = 0;
  if (rule_index.skip == 0) {
    if (!match_pattern(start, end, rule.find.get(), symbols, lines)) return false;
  } else {
    for (auto& symbol : symbols) symbol[0] = '\0';
    if (!match_from(staged.word_ends[0], end, rule.find.get() + rule_index.skip, symbols, lines))
      return false;
  }
  if (!replacement_applies(rule.replace.get(), symbols)) return false;
  write_replacement(rule.replace.get(), symbols);
  c.codegen.code_idx -= rule.saving;
  if (counts_ != nullptr && index < counts_->applied.size()) ++counts_->applied[index];
  for (int i = 0; i < lines - 1; ++i) start += std::strlen(start) + 1;
  return true;
}

// Applies the first rule, in table order, that matches at `start`: only the candidates for this line's
// mnemonic and the next line's, and the rules for any line, are tried.
bool Peephole::apply_first_rule(const char*& start, StagedWords& staged, PatternBindings& symbols) {
  staged.restart(start);
  staged.take(0);
  const MnemonicId first = staged.ids[0];
  const std::size_t width = table_->width;
  std::span<const std::uint32_t> found;
  if (first != 0) {
    const std::size_t second = staged.take(1) ? staged.ids[1] : width;
    const auto [begin, end] = table_->candidates_of[first * (width + 1) + second];
    found = std::span<const std::uint32_t>(table_->candidates).subspan(begin, end - begin);
  }
  const std::span<const std::uint32_t> any(table_->any_mnemonic);
  std::size_t f = 0;
  std::size_t a = 0;
  for (;;) {
    // The lower rule index of the two lists comes next. The candidates' first two lines are compared.
    std::uint32_t index;
    int from_line;
    if (f < found.size() && (a >= any.size() || found[f] < any[a])) {
      index = found[f++];
      from_line = 2;
    } else if (a < any.size()) {
      index = any[a++];
      from_line = 1;
    } else {
      return false;
    }
    if (may_match(table_->index[index], from_line, staged) && try_rule(index, start, staged, symbols))
      return true;
  }
}

void Peephole::optimize_run(const char* start, const char* end) {
  // The first pass writes nothing and keeps code_idx as the emitters left it; unused code is not written.
  if (c.sc_status != statGENERATE) return;
  const bool optimise = optimising() && table_ != nullptr;
  PatternBindings symbols{};
  StagedWords staged;
  if (optimise) staged.mnemonics = &table_->mnemonics;
  staged.end = end;
  while (start < end) {
    if (is_staging_marker(*start)) {
      ++start;
      continue;
    }
    const bool matched = optimise && apply_first_rule(start, staged, symbols);
    const std::size_t length = std::strlen(start);
    if (!matched && length > 0) c.staging.write_output(std::string_view(start, length));
    start += length + 1;
  }
}

}  // namespace tessera
