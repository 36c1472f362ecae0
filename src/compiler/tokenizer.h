// The tokenizer: cuts the reader's logical lines into tokens, with one token of push-back.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "reader.h"
#include "types.h"

namespace tessera {

struct Compilation;

// The token table: ids 256 and up, with the text the tokenizer matches (or, for the classes at the end, the
// text diagnostics show). Operators come first, every longer one before the shorter ones it begins with.
#define TESSERA_TOKEN_TABLE(TOKEN)                                                            \
  TOKEN(tkMULASSIGN, "*=")                                                                    \
  TOKEN(tkDIVASSIGN, "/=")                                                                    \
  TOKEN(tkMODASSIGN, "%=")                                                                    \
  TOKEN(tkADDASSIGN, "+=")                                                                    \
  TOKEN(tkSUBASSIGN, "-=")                                                                    \
  TOKEN(tkSHLASSIGN, "<<=")                                                                   \
  TOKEN(tkUSHRASSIGN, ">>>=")                                                                 \
  TOKEN(tkSHRASSIGN, ">>=")                                                                   \
  TOKEN(tkANDASSIGN, "&=")                                                                    \
  TOKEN(tkXORASSIGN, "^=")                                                                    \
  TOKEN(tkORASSIGN, "|=")                                                                     \
  TOKEN(tkLOGOR, "||")                                                                        \
  TOKEN(tkLOGAND, "&&")                                                                       \
  TOKEN(tkEQUAL, "==")                                                                        \
  TOKEN(tkNOTEQUAL, "!=")                                                                     \
  TOKEN(tkLESSEQ, "<=")                                                                       \
  TOKEN(tkGREATEREQ, ">=")                                                                    \
  TOKEN(tkSHL, "<<")                                                                          \
  TOKEN(tkUSHR, ">>>")                                                                        \
  TOKEN(tkSHR, ">>")                                                                          \
  TOKEN(tkINCREMENT, "++")                                                                    \
  TOKEN(tkDECREMENT, "--")                                                                    \
  TOKEN(tkELLIPSIS, "...")                                                                    \
  TOKEN(tkRANGE, "..")                                                                        \
  TOKEN(tkASSERT, "assert")                                                                   \
  TOKEN(tkBREAK, "break")                                                                     \
  TOKEN(tkCASE, "case")                                                                       \
  TOKEN(tkCHAR, "char")                                                                       \
  TOKEN(tkCONST, "const")                                                                     \
  TOKEN(tkCONTINUE, "continue")                                                               \
  TOKEN(tkDEFAULT, "default")                                                                 \
  TOKEN(tkDEFINED, "defined")                                                                 \
  TOKEN(tkDO, "do")                                                                           \
  TOKEN(tkELSE, "else")                                                                       \
  TOKEN(tkENUM, "enum")                                                                       \
  TOKEN(tkEXIT, "exit")                                                                       \
  TOKEN(tkFOR, "for")                                                                         \
  TOKEN(tkFORWARD, "forward")                                                                 \
  TOKEN(tkGOTO, "goto")                                                                       \
  TOKEN(tkIF, "if")                                                                           \
  TOKEN(tkNATIVE, "native")                                                                   \
  TOKEN(tkNEW, "new")                                                                         \
  TOKEN(tkOPERATOR, "operator")                                                               \
  TOKEN(tkPUBLIC, "public")                                                                   \
  TOKEN(tkRETURN, "return")                                                                   \
  TOKEN(tkSIZEOF, "sizeof")                                                                   \
  TOKEN(tkSLEEP, "sleep")                                                                     \
  TOKEN(tkSTATIC, "static")                                                                   \
  TOKEN(tkSTOCK, "stock")                                                                     \
  TOKEN(tkSWITCH, "switch")                                                                   \
  TOKEN(tkWHILE, "while")                                                                     \
  TOKEN(tkDIRASSERT, "#assert")                                                               \
  TOKEN(tkDIRDEFINE, "#define")                                                               \
  TOKEN(tkDIRELSE, "#else")                                                                   \
  TOKEN(tkDIREMIT, "#emit")                                                                   \
  TOKEN(tkDIRENDIF, "#endif")                                                                 \
  TOKEN(tkDIRENDINPUT, "#endinput")                                                           \
  TOKEN(tkDIRENDSCRIPT, "#endscript")                                                         \
  TOKEN(tkDIRIF, "#if")                                                                       \
  TOKEN(tkDIRINCLUDE, "#include")                                                             \
  TOKEN(tkDIRPRAGMA, "#pragma")                                                               \
  TOKEN(tkSTATEMENTEND, ";") /* asked for by match_token/need_token; never returned */        \
  TOKEN(tkFORCEDEND, ";")    /* a directive line ended the statement (semicolons optional) */ \
  TOKEN(tkINTEGER, "-integer value-")                                                         \
  TOKEN(tkRATIONAL, "-rational value-")                                                       \
  TOKEN(tkSYMBOL, "-identifier-")                                                             \
  TOKEN(tkLABEL, "-label-")                                                                   \
  TOKEN(tkSTRING, "-string-")

enum : int {
  tFIRST_TABLE_MINUS_1 = 255,
#define TESSERA_TOKEN_ID(id, text) id,
  TESSERA_TOKEN_TABLE(TESSERA_TOKEN_ID)
#undef TESSERA_TOKEN_ID
};

// Ranges of the table.
constexpr int tFIRST = tkMULASSIGN;      // 256
constexpr int tLAST_OPERATOR = tkRANGE;  // 279
constexpr int tFIRST_WORD = tkASSERT;    // 280
constexpr int tLAST_WORD = tkDIRPRAGMA;  // 316
constexpr int tLAST = tkSTRING;          // 323

// The table text of a token id from 256 on.
const char* token_table_text(int id);
// What diagnostics show for a token: its table text, or the character itself for ids below 256.
std::string token_display_text(int id);

// Character classes of names and numbers, one table lookup each (names are scanned character by character).
namespace char_class {
constexpr unsigned char kNameStart = 1;
constexpr unsigned char kDigit = 2;
constexpr std::array<unsigned char, 256> kTable = [] {
  std::array<unsigned char, 256> table{};
  for (int ch = 'a'; ch <= 'z'; ++ch) table[static_cast<std::size_t>(ch)] = kNameStart;
  for (int ch = 'A'; ch <= 'Z'; ++ch) table[static_cast<std::size_t>(ch)] = kNameStart;
  table['_'] = table['@'] = kNameStart;
  for (int ch = '0'; ch <= '9'; ++ch) table[static_cast<std::size_t>(ch)] = kDigit;
  return table;
}();
}  // namespace char_class

inline bool is_name_start(char ch) {
  return (char_class::kTable[static_cast<unsigned char>(ch)] & char_class::kNameStart) != 0;
}
inline bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}
inline bool is_alphanum(char ch) {
  return char_class::kTable[static_cast<unsigned char>(ch)] != 0;
}
inline bool is_hex(char ch) {
  return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Decimals a fixed-point rational format can have: 10 to the 9th still fits a cell.
constexpr int sMAX_RATIONAL_DIGITS = 9;

// Where the tokenizer stands after a token: the reader's position, and what the tokenizer keeps of the lines
// read, apart from the token itself.
struct TokenizerPosition {
  ReaderPosition reader;
  bool token_on_new_line = false;
  int token_column = 0;
  bool allow_label_token = true;
};

class Tokenizer {
 public:
  explicit Tokenizer(Compilation& c) : c(c) { token_text.reserve(sNAMEMAX + 1); }

  // The next token id; `value` gets its value (numbers, character constants, strings) and `text` points at
  // token_text (names and labels).
  int next_token(cell& value, const std::string*& text) {
    text = &token_text;
    const int id = next_token();
    value = token_value;
    return id;
  }
  int next_token() {
    if (pushed_) {
      pushed_ = false;
      return token_id;
    }
    return read_token();
  }
  // The next next_token returns the same token again. Only one token can be pushed back.
  void push_back_token() {
    assert(!pushed_ && "only one token can be pushed back");
    pushed_ = true;
  }
  void clear_pushed_token() { pushed_ = false; }
  bool has_pushed_token() const { return pushed_; }
  // The state after reading `token`, a token without a value or text, when the reader has been moved to just
  // after it instead of reading it.
  void resume_after(int token) {
    pushed_ = false;
    token_id = token;
    token_value = 0;
    token_text.clear();
  }
  // Where the tokenizer stands, and the return there (in the same file) with `line_text` as the current line,
  // as resume_after(`token`) leaves it.
  TokenizerPosition position() const;
  void resume_at(const TokenizerPosition& at, std::string_view line_text, int token);
  // True (the token consumed) when the next token is `token`; tkSTATEMENTEND also accepts ";", a forced end
  // and, while semicolons are optional, a line end or the end of the input (nothing consumed).
  bool match_token(int token) {
    // The parser tries one operator after the other against the same pushed-back token: a mismatch leaves
    // it pushed back without a call.
    if (pushed_ && token != token_id && token != tkSTATEMENTEND) return false;
    return match_next_token(token);
  }
  // As match_token; a mismatch is error 1.
  bool need_token(int token);
  // The last token, without reading.
  int current_token(cell& value, const std::string*& text) const;
  // Tries match_token with each id; `index` is the position of the one that matched, or the list's length.
  bool match_token_list(int& index, std::initializer_list<int> tokens);

  // One character of a literal, escapes decoded (0 to 255); advances `pos`.
  int read_char(const char*& pos);
  // The characters of an integer at `pos`, 0 when there is none.
  int read_number(cell& value, const char* pos);
  // The characters of a rational number at `pos`, 0 when there is none.
  int read_rational(cell& value, const char* pos);

  int token_id = 0;
  cell token_value = 0;
  std::string token_text;
  bool token_on_new_line = false;  // a new line was read while looking for the last token
  int token_column = 0;            // column of the first token of the latest line, tabs expanded
  // Where the last token read lies, for the diagnostics: the line (-1: none), the file, and its first and
  // just-past-last byte offsets in that line.
  int token_line = -1;
  int token_file = 0;
  int token_start = 0;
  int token_end = 0;
  // The place of the last token read (a name being declared): nothing when it was not on a line.
  SourcePlace token_place() const {
    if (token_line < 0 || token_end <= token_start) return {};
    return {token_file, token_line, token_start + 1, token_end + 1};
  }
  bool allow_label_token = true;
  // The rational format of "#pragma rational": its tag (0: none declared) and decimals (0: floating point).
  int rational_tag = 0;
  int rational_digits = 0;

 private:
  // next_token without a pushed-back token: clears the token's fields and reads the next one.
  int read_token();
  int lex();
  // Skips the blanks at the start of a line and computes the column of its first token on the way.
  void skip_line_start_blanks();
  // match_token for every case but a pushed-back mismatch.
  bool match_next_token(int token);
  // The operator or "#" word of the table at `pos` (the cursor), moving the cursor past it; 0 for none.
  // Operators take the longest match, words must be whole words.
  int match_table_token(const char* pos);
  // The reserved word that is exactly the name of `length` characters at `pos`, or 0.
  static int match_reserved_word(const char* pos, int length);
  // A name (or reserved word, label, "@" or "_") at the cursor, whose first `length` characters are name
  // characters.
  int lex_name(const char* pos, int length);

  Compilation& c;
  bool pushed_ = false;
};

}  // namespace tessera
