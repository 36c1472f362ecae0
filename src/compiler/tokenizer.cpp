#include "tokenizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "context.h"

namespace tessera {

namespace {

constexpr const char* kTokenTexts[] = {
#define TESSERA_TOKEN_TEXT(id, text) text,
    TESSERA_TOKEN_TABLE(TESSERA_TOKEN_TEXT)
#undef TESSERA_TOKEN_TEXT
};

static_assert(tkMULASSIGN == 256 && tkRANGE == 279 && tkASSERT == 280 && tkWHILE == 306);
static_assert(tkDIRASSERT == 307 && tkDIRPRAGMA == 316 && tkSTATEMENTEND == 317 && tkSTRING == 323);
static_assert(std::size(kTokenTexts) == tLAST - tFIRST + 1);

// Rationals in floating point are IEEE 754 single precision.
static_assert(std::numeric_limits<float>::is_iec559);
static_assert(std::bit_cast<std::uint32_t>(0.0f) == 0x00000000u &&
              std::bit_cast<std::uint32_t>(50.0f) == 0x42480000u);

// Fraction digits that take part in the floating-point value; further ones cannot change it.
constexpr int kMaxFloatFractionDigits = 300;
// Exponent and scaling bounds: beyond them every result is the same (infinity, zero, or a wrapped 0).
constexpr int kMaxExponent = 100000;
constexpr int kMaxFixedScaling = 40;

// The lengths of the table texts, so that matching never measures a text.
constexpr auto kTokenLengths = [] {
  std::array<unsigned char, std::size(kTokenTexts)> lengths{};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    lengths[i] = static_cast<unsigned char>(std::char_traits<char>::length(kTokenTexts[i]));
  }
  return lengths;
}();

// The operators and words of the table grouped by their first character, each group in table order: a token
// is looked up among the few texts that begin with its first character instead of the whole table.
struct FirstCharIndex {
  std::array<unsigned char, 257> start{};  // group of character ch: ids[start[ch]] to ids[start[ch + 1]]
  std::array<short, tLAST_WORD - tFIRST + 1> ids{};
  // Bit n of word_lengths[ch]: a reserved word of n characters begins with ch (no word has 32 or more).
  std::array<std::uint32_t, 256> word_lengths{};
  // Bit c of second_chars[ch]: an operator begins with ch and c (operators are plain ASCII).
  std::array<std::array<std::uint64_t, 2>, 256> second_chars{};
};

// Every operator has two characters or more, so that the second one can rule most of them out.
constexpr bool kOperatorsHaveTwoCharacters = [] {
  for (int id = tFIRST; id <= tLAST_OPERATOR; ++id) {
    if (kTokenLengths[id - tFIRST] < 2) return false;
  }
  return true;
}();
static_assert(kOperatorsHaveTwoCharacters);

constexpr FirstCharIndex kByFirstChar = [] {
  FirstCharIndex index;
  std::array<int, 256> count{};
  for (int id = tFIRST; id <= tLAST_WORD; ++id) {
    ++count[static_cast<unsigned char>(kTokenTexts[id - tFIRST][0])];
  }
  int position = 0;
  for (int ch = 0; ch < 256; ++ch) {
    index.start[ch] = static_cast<unsigned char>(position);
    position += count[ch];
  }
  index.start[256] = static_cast<unsigned char>(position);
  std::array<int, 256> filled{};
  for (int id = tFIRST; id <= tLAST_WORD; ++id) {
    const auto ch = static_cast<unsigned char>(kTokenTexts[id - tFIRST][0]);
    index.ids[index.start[ch] + filled[ch]++] = static_cast<short>(id);
    if (id >= tFIRST_WORD) index.word_lengths[ch] |= std::uint32_t{1} << kTokenLengths[id - tFIRST];
    if (id <= tLAST_OPERATOR) {
      const auto second = static_cast<unsigned char>(kTokenTexts[id - tFIRST][1]);
      index.second_chars[ch][second >> 6] |= std::uint64_t{1} << (second & 63);
    }
  }
  return index;
}();

static_assert(kByFirstChar.start[256] == tLAST_WORD - tFIRST + 1);

// True when the table text of `id` stands at `pos`. A mismatch at the text's terminating zero stops the
// comparison, so nothing beyond the end of the text is read.
bool text_at(const char* pos, int id) {
  const char* text = kTokenTexts[id - tFIRST];
  const int length = kTokenLengths[id - tFIRST];
  for (int i = 0; i < length; ++i) {
    if (pos[i] != text[i]) return false;
  }
  return true;
}

float to_single(double value) {
  // Round to nearest; values beyond the largest single round to it or to infinity.
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(value) > static_cast<double>(FLT_MAX) && std::isfinite(value)) {
    const float big = std::fabs(value) >= limit ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return value < 0 ? -big : big;
  }
  return static_cast<float>(value);
}

// Strings and character constants are kept out of the tokenizer's main path, with their diagnostics: the path
// taken by every token then saves no registers and builds no diagnostic arguments.

// A string at `p` (its quote, or "!" and the quote): its characters go into the literal pool, `value` gets
// their index in it.
[[gnu::noinline]] int lex_string(Compilation& c, cell& value, const char* p) {
  bool packed = c.opt.pack_strings_default;
  if (*p == '!') {
    packed = !packed;
    ++p;
  }
  ++p;
  value = c.literals.litidx;
  p = packed ? c.literals.add_packed_string(p) : c.literals.add_unpacked_string(p);
  if (*p == '"') {
    ++p;
  } else {
    c.diag.report_error(Diag::UnterminatedString);
  }
  c.reader.line_cursor += p - c.reader.line_cursor;
  return tkSTRING;
}

// A character constant whose opening quote is before `p`.
[[gnu::noinline]] int lex_character_constant(Compilation& c, Tokenizer& t, const char* p) {
  t.token_value = t.read_char(p);
  if (*p == '\'') {
    ++p;
  } else {
    const char* end = p;
    while (*end != '\0' && *end != '\n') ++end;
    c.diag.report_error(Diag::ExpectedToken, {"'", std::string(p, end)});
  }
  c.reader.line_cursor += p - c.reader.line_cursor;
  return tkINTEGER;
}

// Kept out of read_number's path, as the strings are.
[[gnu::noinline]] void report_number_too_big(Compilation& c) {
  c.diag.report_error(Diag::NumberTruncated);
}

}  // namespace

const char* token_table_text(int id) {
  assert(id >= tFIRST && id <= tLAST);
  return kTokenTexts[id - tFIRST];
}

std::string token_display_text(int id) {
  if (id >= tFIRST && id <= tLAST) return kTokenTexts[id - tFIRST];
  return std::string(1, static_cast<char>(id));
}

int Tokenizer::match_table_token(const char* pos) {
  const auto first = static_cast<unsigned char>(*pos);
  const int begin = kByFirstChar.start[first];
  const int end = kByFirstChar.start[first + 1];
  if (begin == end) return 0;
  int word_length = 0;
  if (kByFirstChar.ids[begin] <= tLAST_OPERATOR) {
    // A character that begins operators mostly stands alone ("=", "+", "<").
    const auto second = static_cast<unsigned char>(pos[1]);
    const bool begins_operator =
        second < 128 && ((kByFirstChar.second_chars[first][second >> 6] >> (second & 63)) & 1) != 0;
    if (!begins_operator) return 0;
  } else {
    // A word matches only as a whole word: its text is exactly the run of name characters here ("#" words
    // count from the character after the "#").
    const char* q = first == '#' ? pos + 1 : pos;
    while (is_alphanum(*q)) ++q;
    word_length = static_cast<int>(q - pos);
  }
  for (int i = begin; i < end; ++i) {
    const int id = kByFirstChar.ids[i];
    const int length = kTokenLengths[id - tFIRST];
    if (id >= tFIRST_WORD && length != word_length) continue;
    if (!text_at(pos, id)) continue;
    c.reader.line_cursor += length;
    return id;
  }
  return 0;
}

int Tokenizer::match_reserved_word(const char* pos, int length) {
  const auto first = static_cast<unsigned char>(*pos);
  // Most names have no word of their length and first character.
  if (length >= 32 || ((kByFirstChar.word_lengths[first] >> length) & 1) == 0) return 0;
  const int end = kByFirstChar.start[first + 1];
  for (int i = kByFirstChar.start[first]; i < end; ++i) {
    const int id = kByFirstChar.ids[i];
    if (kTokenLengths[id - tFIRST] == length && text_at(pos, id)) return id;
  }
  return 0;
}

int Tokenizer::read_char(const char*& pos) {
  const auto ch = static_cast<unsigned char>(*pos);
  if (ch == 0) return 0;  // the end of the text is never passed
  const auto control = static_cast<unsigned char>(c.opt.control_char);
  if (ch != control) {
    ++pos;
    return ch;
  }
  const char* p = pos + 1;
  const auto escape = static_cast<unsigned char>(*p);
  int result = -1;
  if (escape == control && escape != 0) {
    result = control;
  } else {
    switch (escape) {
      case 'a':
        result = 7;
        break;
      case 'b':
        result = 8;
        break;
      case 'e':
        result = 27;
        break;
      case 'f':
        result = 12;
        break;
      case 'n':
        result = 10;
        break;
      case 'r':
        result = 13;
        break;
      case 't':
        result = 9;
        break;
      case 'v':
        result = 11;
        break;
      case '"':
        result = '"';
        break;
      case '\'':
        result = '\'';
        break;
      default:
        break;
    }
  }
  if (result >= 0) {
    pos = p + 1;
    return result;
  }
  if (is_digit(static_cast<char>(escape))) {
    std::uint64_t code = 0;
    while (is_digit(*p)) {
      if (code <= 0xffffffffu) code = code * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    if (*p == ';') ++p;
    pos = p;
    if (code > 255)
      c.diag.report_error(Diag::InvalidCharacterConstant);  // a character is a byte: the low byte is kept
    return static_cast<int>(code & 0xff);
  }
  c.diag.report_error(Diag::InvalidCharacterConstant);
  pos = p;  // the character is read again as an ordinary one
  return 0;
}

int Tokenizer::read_number(cell& value, const char* pos) {
  const char* p = pos;
  // Read wide, so that digits beyond a cell's 32 bits are seen: the cell keeps the low 32 bits of the value,
  // and a number that needs more is reported (0xFFFFFFFF fits, as the pattern of -1).
  std::uint64_t v = 0;
  bool too_big = false;
  const auto add_digit = [&v, &too_big](unsigned base, unsigned digit) {
    v = v * base + digit;
    if (v > 0xffffffffu) {
      too_big = true;
      v &= 0xffffffffu;
    }
  };
  if (p[0] == '0' && p[1] == 'b') {
    for (p += 2; *p == '0' || *p == '1' || *p == '_'; ++p) {
      if (*p != '_') add_digit(2, static_cast<unsigned>(*p - '0'));
    }
  } else if (p[0] == '0' && p[1] == 'x') {
    for (p += 2; is_hex(*p) || *p == '_'; ++p) {
      if (*p == '_') continue;
      add_digit(
          16, is_digit(*p) ? static_cast<unsigned>(*p - '0') : static_cast<unsigned>((*p | 0x20) - 'a' + 10));
    }
  } else if (is_digit(*p)) {
    for (; is_digit(*p) || *p == '_'; ++p) {
      if (*p != '_') add_digit(10, static_cast<unsigned>(*p - '0'));
    }
    if (*p == '.' && is_digit(p[1])) return 0;  // a rational number
  } else {
    return 0;
  }
  if (is_alphanum(*p)) return 0;
  if (too_big) report_number_too_big(c);
  value = static_cast<cell>(static_cast<ucell>(v));
  return static_cast<int>(p - pos);
}

int Tokenizer::read_rational(cell& value, const char* pos) {
  const char* p = pos;
  if (!is_digit(*p)) return 0;
  const int digits = rational_digits < 0                      ? 0
                     : rational_digits > sMAX_RATIONAL_DIGITS ? sMAX_RATIONAL_DIGITS
                                                              : rational_digits;
  ucell multiplier = 1;
  for (int i = 0; i < digits; ++i) multiplier *= 10;

  double ip = 0.0;
  ucell fixed = 0;
  for (; is_digit(*p) || *p == '_'; ++p) {
    if (*p == '_') continue;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    ip = ip * 10 + digit;
    fixed = fixed * 10 + digit * multiplier;
  }
  if (*p != '.' || !is_digit(p[1])) return 0;
  ++p;
  double fp = 0.0;
  double scale = 1.0;
  int fraction_digits = 0;
  bool too_many_decimals = false;
  for (; is_digit(*p) || *p == '_'; ++p) {
    if (*p == '_') continue;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (++fraction_digits <= kMaxFloatFractionDigits) {
      fp = fp * 10 + digit;
      scale *= 0.1;
    }
    multiplier /= 10;
    fixed += digit * multiplier;
    if (multiplier == 0) too_many_decimals = true;
  }
  int exponent = 0;
  bool has_exponent = false;
  if (*p == 'e') {
    const char* q = p + 1;
    const bool negative = *q == '-';
    if (negative) ++q;
    if (!is_digit(*q)) return 0;
    for (; is_digit(*q); ++q) {
      if (exponent < kMaxExponent) exponent = exponent * 10 + (*q - '0');
    }
    if (negative) exponent = -exponent;
    has_exponent = true;
    p = q;
  }

  double real = ip + fp * scale;
  cell fixed_value = static_cast<cell>(fixed);
  if (has_exponent) {
    real *= std::pow(10.0, exponent);
    if (exponent > 0) {
      for (int i = 0; i < exponent && i < kMaxFixedScaling; ++i) fixed *= 10;
      fixed_value = static_cast<cell>(fixed);
    } else {
      for (int i = 0; i < -exponent && i < kMaxFixedScaling; ++i) fixed_value /= 10;
    }
  }

  if (too_many_decimals && rational_tag != 0 && digits > 0) c.diag.report_error(Diag::TooManyDecimals);
  if (rational_tag == 0) {
    c.diag.report_error(Diag::RationalNotEnabled);
    value = 0;
  } else if (digits == 0) {
    value = static_cast<cell>(std::bit_cast<std::uint32_t>(to_single(real)));
  } else {
    value = fixed_value;
  }
  return static_cast<int>(p - pos);
}

int Tokenizer::read_token() {
  token_id = 0;
  token_value = 0;
  token_text.clear();
  token_on_new_line = false;
  token_line = -1;
  token_id = lex();
  if (token_line >= 0) token_end = static_cast<int>(c.reader.line_cursor - c.reader.line_buffer);
  if (c.index != nullptr && (token_id == tkSYMBOL || token_id == tkLABEL) && token_line >= 0)
    c.index->note_name(token_file, token_line, token_start, token_text);
  return token_id;
}

void Tokenizer::skip_line_start_blanks() {
  char*& cursor = c.reader.line_cursor;
  // The column is counted over the text before the cursor, the blanks skipped here included; counted wide, as
  // a tab size near the largest int (as "#pragma tabsize" allows) must not overflow.
  const long long tab = c.opt.tab_size;
  long long column = 0;
  const auto advance = [&column, tab](char ch) {
    if (ch == '\t' && tab > 0) {
      column = column + tab - (column + tab) % tab;
    } else {
      ++column;
    }
  };
  for (const char* p = c.reader.line_buffer; p < cursor; ++p) advance(*p);
  for (;; ++cursor) {
    if (*cursor == ' ') {
      ++column;  // the usual indentation, without the test for a tab
    } else if (is_blank(*cursor)) {
      advance(*cursor);
    } else {
      break;
    }
  }
  token_column = static_cast<int>(std::min<long long>(column, INT_MAX));
}

int Tokenizer::lex() {
  if (!c.reading_source) return 0;
  Reader& reader = c.reader;
  bool line_start = reader.line_cursor == reader.line_buffer;
  for (;;) {
    if (line_start) {
      skip_line_start_blanks();
    } else {
      char* cursor = reader.line_cursor;
      while (is_blank(*cursor)) ++cursor;
      reader.line_cursor = cursor;
    }
    if (*reader.line_cursor != '\0') break;
    reader.next_source_line();
    if (!c.reading_source) return 0;
    if (reader.at_forced_end()) return tkFORCEDEND;
    token_on_new_line = true;
    line_start = true;
  }

  const char* p = reader.line_cursor;
  token_line = c.current_line;
  token_file = c.file_number;
  token_start = static_cast<int>(p - reader.line_buffer);
  // No operator begins with a name character: a name is scanned once and then looked up among the words.
  if (is_name_start(*p)) {
    const char* end = p + 1;
    while (is_alphanum(*end)) ++end;
    return lex_name(p, static_cast<int>(end - p));
  }

  // Most punctuation begins no operator or word of the table.
  const auto first = static_cast<unsigned char>(*p);
  if (kByFirstChar.start[first] != kByFirstChar.start[first + 1]) {
    if (const int id = match_table_token(p); id != 0) {
      if (id >= tFIRST_WORD) c.diag.set_error_state(errENABLE);
      return id;
    }
  }
  // Numbers begin with a digit; neither reader takes anything else.
  if (is_digit(*p)) {
    if (int length = read_number(token_value, p); length > 0) {
      reader.line_cursor += length;
      return tkINTEGER;
    }
    if (int length = read_rational(token_value, p); length > 0) {
      reader.line_cursor += length;
      return tkRATIONAL;
    }
  }

  if (*p == '"' || (*p == '!' && p[1] == '"')) return lex_string(c, token_value, p);
  if (*p == '\'') return lex_character_constant(c, *this, p + 1);

  ++reader.line_cursor;
  if (*p == ';') c.diag.set_error_state(errENABLE);
  return static_cast<unsigned char>(*p);
}

int Tokenizer::lex_name(const char* p, int length) {
  Reader& reader = c.reader;
  if (const int id = match_reserved_word(p, length); id != 0) {
    reader.line_cursor += length;
    c.diag.set_error_state(errENABLE);
    return id;
  }
  token_text.assign(p, static_cast<std::size_t>(length < sNAMEMAX ? length : sNAMEMAX));
  reader.line_cursor += length;
  if (length > sNAMEMAX) c.diag.report_error(Diag::NameTruncated, {token_text, sNAMEMAX});
  int id = tkSYMBOL;
  if (length == 1 && (*p == '@' || *p == '_')) id = *p;
  if (*reader.line_cursor == ':' && allow_label_token && id != '@') {
    ++reader.line_cursor;
    return tkLABEL;
  }
  if (id != tkSYMBOL) token_text.clear();
  return id;
}

bool Tokenizer::match_next_token(int token) {
  const int found = next_token();
  if (found == token || (token == tkSTATEMENTEND && (found == ';' || found == tkFORCEDEND))) return true;
  push_back_token();
  // While semicolons are optional, a statement also ends at the end of a line or of the input.
  return token == tkSTATEMENTEND && !c.opt.require_semicolon && (token_on_new_line || !c.reading_source);
}

TokenizerPosition Tokenizer::position() const {
  return {c.reader.position(), token_on_new_line, token_column, allow_label_token};
}

void Tokenizer::resume_at(const TokenizerPosition& at, std::string_view line_text, int token) {
  c.reader.resume_at(at.reader, line_text);
  resume_after(token);
  token_on_new_line = at.token_on_new_line;
  token_column = at.token_column;
  allow_label_token = at.allow_label_token;
}

bool Tokenizer::need_token(int token) {
  if (match_token(token)) return true;
  const std::string found = c.reading_source ? token_display_text(token_id) : "-end of file-";
  c.diag.report_error(Diag::ExpectedToken, {token_display_text(token), found});
  return false;
}

int Tokenizer::current_token(cell& value, const std::string*& text) const {
  assert(!pushed_);
  value = token_value;
  text = &token_text;
  return token_id;
}

bool Tokenizer::match_token_list(int& index, std::initializer_list<int> tokens) {
  index = 0;
  for (int token : tokens) {
    if (match_token(token)) return true;
    ++index;
  }
  return false;
}

}  // namespace tessera
