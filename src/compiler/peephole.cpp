#include "peephole.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "context.h"
#include "tokenizer.h"

namespace tessera {

namespace {

bool is_space_or_tab(char ch) {
  return ch == ' ' || ch == '\t';
}

constexpr char lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// The hash of a mnemonic padded with zeros to 16 characters, read as two words.
std::uint32_t padded_hash(std::uint64_t low, std::uint64_t high) {
  const std::uint64_t mixed = (low ^ (high * 0x9e3779b97f4a7c15u)) * 0xff51afd7ed558ccdu;
  return static_cast<std::uint32_t>(mixed >> 32);
}

// Keeps a copy of a rule text with its terminating zero.
void copy_rule_text(const char* text, std::unique_ptr<char[]>& out) {
  const std::size_t size = std::strlen(text) + 1;
  out.reset(new char[size]);
  std::memcpy(out.get(), text, size);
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

}  // namespace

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
    std::vector<RuleSource> rules;
    rules.reserve(texts.size());
    for (const RuleText& t : texts) rules.push_back({t.find.c_str(), t.replace.c_str(), t.saving, t.changes});
    RuleTable built;
    build_table(built, rules);
    return built;
  }();
  return table;
}

bool Peephole::peephole_init(std::span<const RuleSource> rules) {
  peephole_free();
  try {
    auto table = std::make_unique<RuleTable>();
    build_table(*table, rules);
    own_table_ = std::move(table);
    table_ = own_table_.get();
  } catch (const std::bad_alloc&) {
    peephole_free();
    return false;
  }
  if (counts_ != nullptr) counts_->applied.assign(rules.size(), 0);
  return true;
}

void Peephole::build_table(RuleTable& table, std::span<const RuleSource> rules) {
  table.sequences.resize(rules.size() + 1);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    copy_rule_text(rules[i].find, table.sequences[i].find);
    copy_rule_text(rules[i].replace, table.sequences[i].replace);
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

void Peephole::count_into(OptimizerCounts* counts) {
  counts_ = counts;
  if (counts_ != nullptr && table_ != nullptr) counts_->applied.assign(table_->sequences.size() - 1, 0);
}

Peephole::MnemonicId Peephole::MnemonicIndex::intern(std::string_view word) {
  assert(last_id < 0xffff);
  if (word.size() > kMnemonicMax) return ++last_id;
  char padded[kMnemonicMax] = {};
  std::memcpy(padded, word.data(), word.size());
  std::uint64_t low;
  std::uint64_t high;
  std::memcpy(&low, padded, sizeof low);
  std::memcpy(&high, padded + 8, sizeof high);
  if (const MnemonicId id = find(low, high); id != 0) return id;
  const auto enter = [this](const Slot& entry) {
    std::size_t at = padded_hash(entry.low, entry.high) & (slots.size() - 1);
    while (slots[at].id != 0) at = (at + 1) & (slots.size() - 1);
    slots[at] = entry;
  };
  if ((last_id + 1u) * 8 >= slots.size()) {
    // Grow and enter the words again; an eighth in use at most, so that a lookup mostly reads one slot.
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(256, old.size() * 2), Slot{});
    for (const Slot& slot : old)
      if (slot.id != 0) enter(slot);
  }
  Slot entry;
  entry.low = low;
  entry.high = high;
  entry.id = ++last_id;
  enter(entry);
  return entry.id;
}

Peephole::MnemonicId Peephole::MnemonicIndex::find(std::uint64_t low, std::uint64_t high) const {
  if (slots.empty()) return 0;
  // Both words are padded with zeros, and no mnemonic holds a zero.
  for (std::size_t at = padded_hash(low, high) & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
    const Slot& slot = slots[at];
    if (slot.id == 0 || (slot.low == low && slot.high == high)) return slot.id;
  }
}

// Indexes the rules: the mnemonics of their lines, their patterns and replacements in the forms that are
// compared and written fastest, and the sets of rules that each staged line ahead allows.
void Peephole::build_index(RuleTable& table) {
  const std::size_t count = table.sequences.size() - 1;
  table.index.assign(count, RuleIndex{});
  table.words.clear();
  table.pattern_lines.clear();
  table.pieces.clear();
  table.texts.clear();
  table.mnemonics = MnemonicIndex{};
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* pattern = table.sequences[i].find.get();
    RuleIndex& rule = table.index[i];
    rule.words = static_cast<std::uint32_t>(table.words.size());
    for (const std::string& word : pattern_line_mnemonics(pattern))
      table.words.push_back(word.empty() ? MnemonicId{0} : table.mnemonics.intern(word));
    rule.lines = static_cast<std::uint8_t>(std::min<std::size_t>(table.words.size() - rule.words, 255));
    rule.skip = static_cast<std::uint8_t>(pattern_mnemonic(pattern).size());
    compile_pattern(table, rule, pattern);
    compile_replacement(table, rule, table.sequences[i].replace.get());
  }
  table.width = std::size_t{table.mnemonics.last_id} + 1;
  // A piece of text is copied sixteen bytes at a time, which may read past its end.
  table.texts.append(kCopyBlock, '\0');
  build_candidate_sets(table);
}

void Peephole::build_candidate_sets(RuleTable& table) {
  const std::size_t count = table.index.size();
  const std::size_t width = table.width;
  const std::size_t set_words = std::max<std::size_t>((count + 63) / 64, 1);
  table.set_words = set_words;
  table.allowed_by.assign(kLinesAhead * width * set_words, 0);
  table.within.assign((kLinesAhead + 1) * set_words, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const RuleIndex& rule = table.index[i];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const std::size_t word = i / 64;
    // Lines beyond those looked at ahead are left to the match.
    const int lines = std::min<int>(rule.lines, kLinesAhead);
    for (int m = lines; m <= kLinesAhead; ++m)
      table.within[static_cast<std::size_t>(m) * set_words + word] |= bit;
    for (int k = 0; k < kLinesAhead; ++k) {
      const MnemonicId wanted =
          k < lines ? table.words[rule.words + static_cast<std::size_t>(k)] : MnemonicId{0};
      for (std::size_t id = 0; id < width; ++id) {
        if (k >= lines || wanted == 0 || wanted == id)
          table.allowed_by[(static_cast<std::size_t>(k) * width + id) * set_words + word] |= bit;
      }
    }
  }
  // The words of the sets in which the first line's mnemonic allows some rule.
  table.first_line_words.assign(width, {0, 0});
  for (std::size_t id = 0; id < width; ++id) {
    const std::uint64_t* allowed = table.allowed_by.data() + id * set_words;
    std::size_t low = 0;
    std::size_t high = set_words;
    while (low < high && allowed[low] == 0) ++low;
    while (high > low && allowed[high - 1] == 0) --high;
    table.first_line_words[id] = {low, high};
  }
}

// Compiles a pattern whose lines all have the usual shape, a word (a mnemonic, or text and a variable at its
// end) and at most one operand (a variable or letters and digits), up to kLinesAhead lines, a "$" only at the
// very end. Any other pattern is matched by its text.
void Peephole::compile_pattern(RuleTable& table, RuleIndex& rule, const char* pattern) {
  rule.pattern_lines = static_cast<std::uint32_t>(table.pattern_lines.size());
  const auto is_variable = [](const char* p) {
    return p[0] == '%' && p[1] >= '1' && p[1] <= '0' + _maxoptvars;
  };
  const auto give_up = [&] { table.pattern_lines.resize(rule.pattern_lines); };
  int lines = 0;
  const char* p = pattern;
  while (*p != '\0' && *p != '$') {
    PatternLine line;
    const char* word = p;
    while (*p != '\0' && *p != ' ' && *p != '!' && *p != '%' && *p != '$') ++p;
    const auto word_length = static_cast<std::size_t>(p - word);
    if (word_length == 0 || word_length > 255) return give_up();
    if (*p == '%') {
      if (!is_variable(p)) return give_up();
      line.word_variable = static_cast<std::int8_t>(p[1] - '1');
      line.text = static_cast<std::uint32_t>(table.texts.size());
      line.text_length = static_cast<std::uint8_t>(word_length);
      table.texts.append(word, word_length);
      p += 2;
    }
    if (*p == ' ') {
      ++p;
      if (is_variable(p)) {
        line.operand = PatternLine::kVariable;
        line.operand_variable = static_cast<std::uint8_t>(p[1] - '1');
        p += 2;
      } else {
        const char* literal = p;
        while (is_alphanum(*p)) ++p;
        const auto length = static_cast<std::size_t>(p - literal);
        if (length == 0 || length > 255) return give_up();
        line.operand = PatternLine::kLiteral;
        line.text = static_cast<std::uint32_t>(table.texts.size());
        line.text_length = static_cast<std::uint8_t>(length);
        table.texts.append(literal, length);
      }
    }
    if (*p != '!' || ++lines > kLinesAhead) return give_up();
    ++p;
    table.pattern_lines.push_back(line);
  }
  if (*p == '$') {
    rule.ends_run = true;
    ++p;
  }
  if (*p != '\0' || lines != rule.lines) return give_up();
  rule.compiled = true;
}

// Splits a replacement into the pieces that are written: its text up to the end of its last line or operand
// (text after both is no part of a line), each line begun with a tab.
void Peephole::compile_replacement(RuleTable& table, RuleIndex& rule, const char* replacement) {
  rule.pieces = static_cast<std::uint32_t>(table.pieces.size());
  std::string text(1, '\t');
  std::size_t complete = table.pieces.size();  // the pieces up to here are written
  const auto add_text = [&] {
    if (text.empty()) return;
    table.pieces.push_back({ReplacementPiece::kText, 0, 0, static_cast<std::uint32_t>(table.texts.size()),
                            static_cast<std::uint32_t>(text.size())});
    table.texts += text;
    text.clear();
  };
  for (const char* r = replacement; *r != '\0'; ++r) {
    if (*r == '!') {
      text += '\n';
      add_text();
      complete = table.pieces.size();
      text.push_back('\t');
    } else if (*r == '%') {
      add_text();
      ++r;
      ReplacementPiece piece;
      if (*r == '+') {
        piece = {ReplacementPiece::kSum, static_cast<std::uint8_t>(r[1] - '1'),
                 static_cast<std::uint8_t>(r[2] - '1')};
        r += 2;
        rule.computes = true;
      } else if (*r == '-') {
        piece = {ReplacementPiece::kNegation, static_cast<std::uint8_t>(r[1] - '1')};
        r += 1;
        rule.computes = true;
      } else {
        piece = {ReplacementPiece::kBinding, static_cast<std::uint8_t>(*r - '1')};
      }
      assert(piece.a < _maxoptvars && piece.b < _maxoptvars);
      table.pieces.push_back(piece);
      complete = table.pieces.size();
    } else {
      text += *r;
    }
  }
  table.pieces.resize(complete);
  rule.piece_count = static_cast<std::uint16_t>(complete - rule.pieces);
  // The most that the replacement writes: its text, and bindings or numbers of at most _aliasmax characters.
  std::size_t most = 0;
  for (std::size_t i = rule.pieces; i < complete; ++i)
    most += table.pieces[i].kind == ReplacementPiece::kText ? table.pieces[i].text_length : _aliasmax;
  rule.most_written = static_cast<std::uint32_t>(most);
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

// Characters that go on a staged line's first word, in lower case; 0 for those that end it.
constexpr std::array<char, 256> kWordChars = [] {
  std::array<char, 256> chars{};
  for (int ch = 1; ch < 256; ++ch) chars[ch] = lower(static_cast<char>(ch));
  chars['\n'] = chars[' '] = chars['\t'] = 0;
  return chars;
}();

// Eight characters of a staged line as one word, the first in the lowest byte.
constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte that is zero; exact up to the lowest such byte.
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  return (v - kEachByte) & ~v & kHighBits;
}

// Where a mnemonic could end among eight characters: the lowest set bit is in the first byte that ends the
// word (a blank, a line feed or the zero at the end of the item), as kWordChars has it.
constexpr std::uint64_t word_ends(std::uint64_t v) {
  return zero_bytes(v) | zero_bytes(v ^ (kEachByte * ' ')) | zero_bytes(v ^ (kEachByte * '\t')) |
         zero_bytes(v ^ (kEachByte * '\n'));
}

// The eight characters with capital letters made small, as lower() does.
constexpr std::uint64_t lowered(std::uint64_t v) {
  const std::uint64_t seven_bits = v & ~kHighBits;
  const std::uint64_t from_a = seven_bits + kEachByte * (0x80 - 'A');
  const std::uint64_t beyond_z = seven_bits + kEachByte * (0x7f - 'Z');
  const std::uint64_t capitals = from_a & ~beyond_z & ~v & kHighBits;
  return v | (capitals >> 2);
}

// The first n bytes (n below 8).
constexpr std::uint64_t leading_bytes(std::size_t n) {
  return (std::uint64_t{1} << (8 * n)) - 1;
}

static_assert(lowered(0x5a41405b7a615a41u) == 0x7a61405b7a617a61u);  // "AZaz[@AZ" becomes "azaz[@az"
static_assert(std::countr_zero(word_ends(0x0000000a20097878u)) == 2 * 8 + 7);  // "xx\t \n": at the tab

struct Peephole::StagedLines {
  // A staged line split into the parts that patterns compare: its first word (the mnemonic), the letters and
  // digits after the blanks that follow it (the operand), and whether the line ends, its line feed ending the
  // item, right after either.
  struct Line {
    const char* item;
    const char* item_end;  // its terminating zero
    const char* word;
    const char* word_end;
    const char* operand;
    const char* operand_end;
    MnemonicId id;
    bool blank_after_word;
    bool ends_after_word;
    bool ends_after_operand;
  };

  const MnemonicIndex* mnemonics = nullptr;
  const char* end = nullptr;
  const char* next = nullptr;  // the item after the lines taken, or null where a pattern cannot go on
  int count = 0;               // lines taken
  int first = 0;               // where line 0 is in `lines`
  Line lines[kLinesAhead];

  const Line& line(int k) const { return lines[(first + k) & (kLinesAhead - 1)]; }

  // Starts at the staged item `start`; the lines already taken from there on are kept (the line after one
  // that no rule rewrote is the next first line, and so is the line after those a rule replaced).
  void restart(const char* start) {
    int from = 1;
    while (from < count && line(from).item != start) ++from;
    if (from >= count) {
      count = 0;
      first = 0;
      next = start;
      return;
    }
    first = (first + from) & (kLinesAhead - 1);
    count -= from;
  }

  // Takes the lines up to line k (from 0, below kLinesAhead); false when a pattern cannot reach it: the items
  // before it are not whole lines that follow each other.
  bool take(int k) { return k < count || take_more(k); }

  bool take_more(int k) {
    while (count <= k) {
      if (next == nullptr) return false;
      Line& taken = lines[(first + count) & (kLinesAhead - 1)];
      split(next, taken);
      ++count;
      next = taken.item_end + 1;
      // A pattern goes on to the next line only when this item is one whole line, and it cannot pass a
      // marker.
      if (taken.item_end == taken.item || taken.item_end[-1] != '\n' || next >= end ||
          is_staging_marker(*next))
        next = nullptr;
    }
    return true;
  }

  // The items of a run are zero-terminated, so a line is read up to its terminating zero.
  void split(const char* item, Line& line) const {
    line.item = item;
    const char* p = item;
    while (is_space_or_tab(*p)) ++p;
    line.word = p;
    // The mnemonic is compared in lower case (id 0 when no rule names it).
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t length = 0;
    if (std::endian::native == std::endian::little && end - p >= 16) {
      // Eight characters at a time.
      std::uint64_t first8;
      std::uint64_t second8;
      std::memcpy(&first8, p, sizeof first8);
      std::memcpy(&second8, p + 8, sizeof second8);
      if (const std::uint64_t ends = word_ends(first8); ends != 0) {
        length = static_cast<std::size_t>(std::countr_zero(ends)) / 8;
        low = lowered(first8) & leading_bytes(length);
      } else if (const std::uint64_t later = word_ends(second8); later != 0) {
        length = 8 + static_cast<std::size_t>(std::countr_zero(later)) / 8;
        low = lowered(first8);
        high = lowered(second8) & leading_bytes(length - 8);
      } else {
        // Sixteen characters or more: only a word of sixteen is looked up.
        length = kMnemonicMax;
        while (kWordChars[static_cast<unsigned char>(p[length])] != 0) ++length;
        low = lowered(first8);
        high = lowered(second8);
      }
      p += length;
    } else {
      char word[kMnemonicMax] = {};
      for (char ch; (ch = kWordChars[static_cast<unsigned char>(*p)]) != 0; ++p, ++length)
        word[length & (kMnemonicMax - 1)] = ch;
      std::memcpy(&low, word, sizeof low);
      std::memcpy(&high, word + 8, sizeof high);
    }
    line.word_end = p;
    line.id = length <= kMnemonicMax ? mnemonics->find(low, high) : MnemonicId{0};
    while (is_space_or_tab(*p)) ++p;
    line.blank_after_word = p != line.word_end;
    line.operand = p;
    while (is_alphanum(*p)) ++p;
    line.operand_end = p;
    while (is_space_or_tab(*p)) ++p;
    // Whether the line ends here, its line feed ending the item.
    const bool ends = p[0] == '\n' && p[1] == '\0';
    line.ends_after_operand = ends;
    line.ends_after_word = ends && line.operand_end == line.operand;
    line.item_end = ends ? p + 1 : p + std::strlen(p);
  }
};

namespace {

// Binds a variable to the operand text, or compares it with the text it is bound to: letters and digits, at
// most _aliasmax of them.
bool bind(std::array<char, _aliasmax + 1>& symbol, const char* text, const char* text_end) {
  const auto length = static_cast<std::size_t>(text_end - text);
  if (length == 0 || length > _aliasmax) return false;
  if (symbol[0] != '\0') return std::string_view(symbol.data()) == std::string_view(text, length);
  std::memcpy(symbol.data(), text, length);
  symbol[length] = '\0';
  return true;
}

// True when the text, in lower case, is `pattern_text`.
bool same_lower(const char* text, const char* pattern_text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (lower(text[i]) != pattern_text[i]) return false;
  return true;
}

}  // namespace

// Matches a compiled pattern against the staged lines ahead, whose mnemonics the candidate sets have already
// compared. Accepts exactly what matching the pattern's text would.
bool Peephole::match_compiled(const RuleIndex& rule, const StagedLines& staged,
                              PatternBindings& symbols) const {
  for (auto& symbol : symbols) symbol[0] = '\0';
  const PatternLine* pattern = table_->pattern_lines.data() + rule.pattern_lines;
  const char* texts = table_->texts.data();
  for (int k = 0; k < rule.lines; ++k) {
    const PatternLine& want = pattern[k];
    const StagedLines::Line& line = staged.line(k);
    if (want.word_variable >= 0) {
      // The word's text, then the variable up to the word's end.
      const std::size_t length = want.text_length;
      const char* rest = line.word + length;
      if (line.word_end <= rest || !same_lower(line.word, texts + want.text, length)) return false;
      if (!std::all_of(rest, line.word_end, is_alphanum)) return false;
      if (!bind(symbols[static_cast<std::size_t>(want.word_variable)], rest, line.word_end)) return false;
    }
    switch (want.operand) {
      case PatternLine::kNoOperand:
        if (!line.ends_after_word) return false;
        break;
      case PatternLine::kLiteral:
        if (!line.blank_after_word || !line.ends_after_operand ||
            line.operand_end - line.operand != want.text_length ||
            !same_lower(line.operand, texts + want.text, want.text_length))
          return false;
        break;
      case PatternLine::kVariable:
        if (!line.blank_after_word || !line.ends_after_operand ||
            !bind(symbols[want.operand_variable], line.operand, line.operand_end))
          return false;
        break;
    }
  }
  if (rule.ends_run) {
    // The run must end here: nothing but markers may follow.
    const char* pos = staged.line(rule.lines - 1).item_end + 1;
    while (pos < staged.end && is_space_or_tab(*pos)) ++pos;
    while (pos < staged.end && is_staging_marker(*pos)) ++pos;
    if (pos < staged.end) return false;
  }
  return true;
}

void Peephole::write_replacement(const RuleIndex& rule, const PatternBindings& symbols) {
  // Room for the whole replacement and a block copied beyond it.
  reserve_out(rule.most_written + kCopyBlock);
  char* out = out_.data() + out_used_;
  const ReplacementPiece* piece = table_->pieces.data() + rule.pieces;
  for (const ReplacementPiece* last = piece + rule.piece_count; piece != last; ++piece) {
    switch (piece->kind) {
      case ReplacementPiece::kText: {
        const char* text = table_->texts.data() + piece->text;
        if (piece->text_length <= kCopyBlock)
          std::memcpy(out, text, kCopyBlock);
        else
          std::memcpy(out, text, piece->text_length);
        out += piece->text_length;
        break;
      }
      case ReplacementPiece::kBinding: {
        const auto& symbol = symbols[piece->a];
        std::memcpy(out, symbol.data(), _aliasmax);
        std::size_t length = 0;
        while (length < _aliasmax && symbol[length] != '\0') ++length;
        out += length;
        break;
      }
      case ReplacementPiece::kSum:
      case ReplacementPiece::kNegation: {
        const ucell a = hex_binding(symbols[piece->a]).value_or(0);
        const ucell value =
            piece->kind == ReplacementPiece::kSum ? a + hex_binding(symbols[piece->b]).value_or(0) : 0u - a;
        const HexDigits digits(static_cast<cell>(value));
        std::memcpy(out, digits.view().data(), digits.view().size());
        out += digits.view().size();
        break;
      }
    }
  }
  out_used_ = static_cast<std::size_t>(out - out_.data());
}

// Applies the rule when it matches the staged lines ahead; returns the number of lines it replaced (0: none).
int Peephole::try_rule(std::uint32_t index, StagedLines& staged, PatternBindings& symbols) {
  const RuleIndex& rule = table_->index[index];
  int lines = rule.lines;
  if (rule.compiled) {
    if (!match_compiled(rule, staged, symbols)) return 0;
  } else {
    // Matched by its text; a rule found through its first mnemonic from the end of that mnemonic.
    const Sequence& sequence = table_->sequences[index];
    const StagedLines::Line& first = staged.line(0);
    if (rule.skip == 0) {
      if (!match_pattern(first.item, staged.end, sequence.find.get(), symbols, lines)) return 0;
    } else {
      for (auto& symbol : symbols) symbol[0] = '\0';
      lines = 0;
      if (!match_from(first.word_end, staged.end, sequence.find.get() + rule.skip, symbols, lines)) return 0;
    }
  }
  if (rule.computes) {
    // Computed operands need numbers.
    const ReplacementPiece* piece = table_->pieces.data() + rule.pieces;
    for (const ReplacementPiece* last = piece + rule.piece_count; piece != last; ++piece) {
      if (piece->kind == ReplacementPiece::kSum &&
          !(hex_binding(symbols[piece->a]) && hex_binding(symbols[piece->b])))
        return 0;
      if (piece->kind == ReplacementPiece::kNegation && !hex_binding(symbols[piece->a])) return 0;
    }
  }
  write_replacement(rule, symbols);
  c.codegen.code_idx -= table_->sequences[index].saving;
  if (counts_ != nullptr && index < counts_->applied.size()) ++counts_->applied[index];
  return std::max(lines, 1);
}

// Applies the first rule, in table order, that matches at the first staged line: the candidates are the rules
// that the mnemonics of the lines ahead allow, taken as far as some candidate still needs another line.
int Peephole::apply_first_rule(StagedLines& staged, PatternBindings& symbols) {
  const std::size_t set_words = table_->set_words;
  const std::size_t width = table_->width;
  const MnemonicId first = staged.line(0).id;
  // Only the words of the sets that hold rules for the first line are looked at.
  const auto [low, high] = table_->first_line_words[first];
  if (low == high) return 0;
  constexpr std::size_t kSmallSet = 8;  // words a set of rules holds without the heap
  std::uint64_t small[kSmallSet];
  std::vector<std::uint64_t> large;
  std::uint64_t* candidates = small;
  if (set_words > kSmallSet) {
    large.resize(set_words);
    candidates = large.data();
  }
  const std::uint64_t* within = table_->within.data();
  const std::uint64_t* allowed = table_->allowed_by.data() + first * set_words;
  for (std::size_t w = low; w < high; ++w) candidates[w] = allowed[w];
  // The candidates that need line k.
  std::uint64_t longer = 0;
  for (std::size_t w = low; w < high; ++w) longer |= candidates[w] & ~within[set_words + w];
  for (int k = 1; longer != 0 && k < kLinesAhead; ++k) {
    const std::uint64_t* done = within + static_cast<std::size_t>(k) * set_words;
    if (!staged.take(k)) {
      for (std::size_t w = low; w < high; ++w) candidates[w] &= done[w];
      break;
    }
    allowed =
        table_->allowed_by.data() + (static_cast<std::size_t>(k) * width + staged.line(k).id) * set_words;
    longer = 0;
    for (std::size_t w = low; w < high; ++w) {
      candidates[w] &= allowed[w];
      longer |= candidates[w] & ~done[set_words + w];
    }
  }
  for (std::size_t w = low; w < high; ++w) {
    for (std::uint64_t bits = candidates[w]; bits != 0; bits &= bits - 1) {
      const auto index =
          static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      if (const int lines = try_rule(index, staged, symbols); lines > 0) return lines;
    }
  }
  return 0;
}

void Peephole::optimize_run(const char* start, const char* end) {
  // The first pass writes nothing and keeps code_idx as the emitters left it; unused code is not written.
  if (c.sc_status != statGENERATE) return;
  const bool optimise = c.opt.optimising() && table_ != nullptr;
  PatternBindings symbols{};
  StagedLines staged;
  if (optimise) staged.mnemonics = &table_->mnemonics;
  staged.end = end;
  out_used_ = 0;
  while (start < end) {
    if (is_staging_marker(*start)) {
      ++start;
      continue;
    }
    if (!optimise) {
      const std::size_t length = std::strlen(start);
      put(start, length);
      start += length + 1;
      continue;
    }
    staged.restart(start);
    staged.take(0);
    const int lines = apply_first_rule(staged, symbols);
    if (lines == 0) {
      const StagedLines::Line& line = staged.line(0);
      put(line.item, static_cast<std::size_t>(line.item_end - line.item));
      start = line.item_end + 1;
      continue;
    }
    // Past the lines replaced (a pattern matched by its text may reach beyond those taken).
    const int taken = std::min(lines, staged.count);
    start = staged.line(taken - 1).item_end + 1;
    for (int k = taken; k < lines; ++k) start += std::strlen(start) + 1;
  }
  if (out_used_ > 0) c.staging.write_output(std::string_view(out_.data(), out_used_));
}

}  // namespace tessera
