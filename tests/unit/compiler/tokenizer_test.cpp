/*
 * Checks the tokenizer of a Compilation that reads an in-memory source from a MemoryHost: open
 * loads the first line, next calls next_token once, and lex calls it until it returns 0.
 * take_diagnostics reduces the errors file to "(line) : class number" entries, then clears the
 * file and enables reporting again so cases stay apart. Options such as the rational tag and
 * digits, the escape character, pack_strings_default and the tab size are set on the compilation
 * before lexing, and several are restored where later cases rely on their defaults. The last two
 * tests run whole compilations through CompileTest and check the reported warnings and the exit
 * status.
 */
#include "tokenizer.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "context.h"
#include "fake_os.h"
#include "host.h"

namespace tessera {
namespace {

// One token as next_token reports it, compared field by field: symbols and labels carry text,
// while numbers, characters and strings carry a value.
struct Tok {
  int id;
  cell value;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// Lets gtest print a token when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Tok& t) {
  return out << "{" << t.id << ", " << t.value << ", \"" << t.text << "\"}";
}

// A compilation in its second pass, tokenizing a main file from memory; diagnostics go to "errors.txt".
class TokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.sc_status = statGENERATE;
    c.error_file_name = "errors.txt";
    c.literals.allocate_pool();
  }
  // The reader is reset after the source is installed, then the first line is read so next_token
  // has text at once; current_line starts at 0, which makes the first line's diagnostics read
  // "(1)".
  void open(const std::string& text) {
    host.set_file("t.sma", text);
    c.current_source_name = "t.sma";
    c.inpf = c.main_source = host.open_source("t.sma");
    c.reading_source = true;
    c.current_line = 0;
    c.reader.reset_reader();
    c.reader.next_source_line();
  }
  // value starts at -1, so the 0 expected for a symbol or an operator shows that next_token wrote
  // it.
  Tok next() {
    cell value = -1;
    const std::string* text = nullptr;
    const int id = c.tokenizer.next_token(value, text);
    return {id, value, *text};
  }
  // Every token of a source up to the end of the input.
  std::vector<Tok> lex(const std::string& text) {
    open(text);
    std::vector<Tok> out;
    for (Tok t = next(); t.id != 0; t = next()) out.push_back(t);
    return out;
  }
  std::vector<int> ids(const std::string& text) {
    std::vector<int> out;
    for (const Tok& t : lex(text)) out.push_back(t.id);
    return out;
  }
  // Each diagnostic as "(line) : class number", then cleared for the next case.
  std::vector<std::string> take_diagnostics() {
    std::vector<std::string> out;
    std::istringstream in(host.file("errors.txt"));
    for (std::string line; std::getline(in, line);) {
      const std::size_t start = line.find('(');
      // For "t.sma(1) : warning 226: text", start lands on "(1)" and end on the ": " after the
      // number, which gives "(1) : warning 226".
      const std::size_t end = line.find(": ", line.find(" : ") + 3);
      out.push_back(line.substr(start, end - start));
    }
    // Deleting the file and enabling reporting keeps one case's errors, and any suppression they
    // caused, out of the next case.
    host.delete_file("errors.txt");
    c.diag.set_error_state(errENABLE);
    return out;
  }
  std::vector<cell> literal_cells(int from) const { return c.literals.cells_from(from); }

  test::FakeOs os;
  MemoryHost host;
  Compilation c{host, os};
};

// Token ids are fixed numbers taken from one table, and the display text falls back to a class
// name or a character: a symbol shows as "-identifier-", both statement-end tokens as ";", and a
// single character as itself.
TEST(TokenTable, IdsAndTextsComeFromOneList) {
  EXPECT_STREQ(token_table_text(tkUSHRASSIGN), ">>>=");
  EXPECT_EQ(tkUSHRASSIGN, 262);
  EXPECT_STREQ(token_table_text(tkIF), "if");
  EXPECT_EQ(tkIF, 295);
  EXPECT_STREQ(token_table_text(tkDIRINCLUDE), "#include");
  EXPECT_EQ(tkDIRINCLUDE, 315);
  EXPECT_EQ(token_display_text(tkSYMBOL), "-identifier-");
  EXPECT_EQ(token_display_text(tkSTATEMENTEND), ";");
  EXPECT_EQ(token_display_text(tkFORCEDEND), ";");
  EXPECT_EQ(token_display_text('('), "(");
  EXPECT_EQ(tkSTRING, 323);
}

// The tokenizer takes the longest operator at each position, so "...." is an ellipsis followed by
// '.', and a blank splits ">>> =" into two tokens; any other byte, 127 included, comes back as a
// token whose id is that byte.
TEST_F(TokenizerTest, OperatorsTakeTheLongestMatch) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {">>>=", {tkUSHRASSIGN}},
      {">>> =", {tkUSHR, '='}},
      {">>= >> > >=", {tkSHRASSIGN, tkSHR, '>', tkGREATEREQ}},
      {"<<= << <= <", {tkSHLASSIGN, tkSHL, tkLESSEQ, '<'}},
      {"... .. .", {tkELLIPSIS, tkRANGE, '.'}},
      {"....", {tkELLIPSIS, '.'}},
      {"a+=b++", {tkSYMBOL, tkADDASSIGN, tkSYMBOL, tkINCREMENT}},
      {"!= ! == = || | && & ^= ^",
       {tkNOTEQUAL, '!', tkEQUAL, '=', tkLOGOR, '|', tkLOGAND, '&', tkXORASSIGN, '^'}},
      {"*= /= %= -= &= |= --",
       {tkMULASSIGN, tkDIVASSIGN, tkMODASSIGN, tkSUBASSIGN, tkANDASSIGN, tkORASSIGN, tkDECREMENT}},
      {"{}[](),:;?~#$`\x7f", {'{', '}', '[', ']', '(', ')', ',', ':', ';', '?', '~', '#', '$', '`', 127}},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(ids(source), expected) << source;
}

// Reserved words match only whole words in their exact case, so "iffy", "If", "while2" and "_if"
// are symbols. A directive word needs its "#" joined to it: "# if" yields '#' then tkIF, and
// "#iff" yields '#' then a symbol.
TEST_F(TokenizerTest, ReservedAndDirectiveWordsAreWholeWords) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"iffy", {tkSYMBOL}},
      {"if(", {tkIF, '('}},
      {"assert break case char const continue default defined do else enum exit for forward goto",
       {tkASSERT, tkBREAK, tkCASE, tkCHAR, tkCONST, tkCONTINUE, tkDEFAULT, tkDEFINED, tkDO, tkELSE, tkENUM,
        tkEXIT, tkFOR, tkFORWARD, tkGOTO}},
      {"native new operator public return sizeof sleep static stock switch while",
       {tkNATIVE, tkNEW, tkOPERATOR, tkPUBLIC, tkRETURN, tkSIZEOF, tkSLEEP, tkSTATIC, tkSTOCK, tkSWITCH,
        tkWHILE}},
      // A line that begins with "#" is the directive handler's; these lines do not.
      {"x #assert #define #else #emit #endif #endinput #endscript #if #include #pragma",
       {tkSYMBOL, tkDIRASSERT, tkDIRDEFINE, tkDIRELSE, tkDIREMIT, tkDIRENDIF, tkDIRENDINPUT, tkDIRENDSCRIPT,
        tkDIRIF, tkDIRINCLUDE, tkDIRPRAGMA}},
      {"x #iff # if If while2 _if", {tkSYMBOL, '#', tkSYMBOL, '#', tkIF, tkSYMBOL, tkSYMBOL, tkSYMBOL}},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(ids(source), expected) << source;
}

// Only a lowercase "x" or "b" starts a hex or binary number, underscores separate digits anywhere
// after the first, and a leading zero still means decimal. A digit run followed by a letter is no
// number: "12ab" comes out as the characters '1' and '2' and then the symbol "ab". A prefix with
// no digits, as in "0b" or "0x;", gives the integer 0.
TEST_F(TokenizerTest, IntegersInThreeBasesWithSeparators) {
  const std::pair<const char*, std::vector<Tok>> cases[] = {
      {"0x1F", {{tkINTEGER, 31, ""}}},
      {"0xabCD_ef01", {{tkINTEGER, static_cast<cell>(0xabcdef01u), ""}}},
      {"0X1F", {{'0', 0, ""}, {tkSYMBOL, 0, "X1F"}}},
      {"1_000", {{tkINTEGER, 1000, ""}}},
      {"1_", {{tkINTEGER, 1, ""}}},
      {"0b1010", {{tkINTEGER, 10, ""}}},
      {"0b_1_0", {{tkINTEGER, 2, ""}}},
      {"0b", {{tkINTEGER, 0, ""}}},
      {"0x;", {{tkINTEGER, 0, ""}, {';', 0, ""}}},
      {"0b12", {{'0', 0, ""}, {tkSYMBOL, 0, "b12"}}},
      {"12ab", {{'1', 0, ""}, {'2', 0, ""}, {tkSYMBOL, 0, "ab"}}},
      {"0xffffffff", {{tkINTEGER, -1, ""}}},
      {"1..5", {{tkINTEGER, 1, ""}, {tkRANGE, 0, ""}, {tkINTEGER, 5, ""}}},
      {"-7", {{'-', 0, ""}, {tkINTEGER, 7, ""}}},
      {"07", {{tkINTEGER, 7, ""}}},  // no octal
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(lex(source), expected) << source;
  EXPECT_TRUE(take_diagnostics().empty());
}

struct WideNumberCase {
  const char* source;
  cell value;  // the low 32 bits
  std::vector<std::string> diagnostics;
};

// A number that needs more than a cell's 32 bits is warning 226 and keeps its low 32 bits; every 32-bit
// pattern fits, as do leading zeros. A negative number is the "-" operator on a positive one: 2147483648 fits
// for cellmin.
TEST_F(TokenizerTest, NumbersThatDoNotFitACellAreReported) {
  // For example, 1_000_000_000_000 is 232 * 4294967296 + 3567587328, and those low 32 bits read as
  // a signed cell give 3567587328 - 4294967296 = -727379968.
  const WideNumberCase cases[] = {
      {"4294967295", -1, {}},
      {"2147483648", INT_MIN, {}},
      {"0xffffffff", -1, {}},
      {"0x0000_0000_ffff_ffff", -1, {}},
      {"0b11111111111111111111111111111111", -1, {}},
      {"4294967296", 0, {"(1) : warning 226"}},
      {"4294967297", 1, {"(1) : warning 226"}},
      {"99999999999999999999999999999", -1610612737, {"(1) : warning 226"}},
      {"1_000_000_000_000", -727379968, {"(1) : warning 226"}},
      {"0xFFFFFFFFFF", -1, {"(1) : warning 226"}},
      {"0x1_0000_0000", 0, {"(1) : warning 226"}},
      {"0b100000000000000000000000000000000", 0, {"(1) : warning 226"}},
  };
  for (const WideNumberCase& tc : cases) {
    EXPECT_EQ(lex(tc.source), (std::vector<Tok>{{tkINTEGER, tc.value, ""}})) << tc.source;
    EXPECT_EQ(take_diagnostics(), tc.diagnostics) << tc.source;
  }
  // Rationals keep their own rules: a fixed-point value wraps as it did.
  c.tokenizer.rational_tag = 4;
  c.tokenizer.rational_digits = 3;
  // With 3 digits, 5000000.5 scales to 5000000500, which wraps to 5000000500 - 4294967296 =
  // 705033204 and draws no warning.
  EXPECT_EQ(lex("5000000.5"), (std::vector<Tok>{{tkRATIONAL, 705033204, ""}}));
  EXPECT_TRUE(take_diagnostics().empty());
  c.tokenizer.rational_tag = 0;
}

struct RationalCase {
  const char* source;
  int digits;
  std::vector<Tok> tokens;
  std::vector<std::string> diagnostics;
};

// A positive digit count gives a fixed-point value scaled by ten to that power, so "1.5" with 3
// digits is 1500, and fraction digits beyond the count are cut with warning 222; zero digits gives
// the bit pattern of a single-precision float. "E" simply ends a number, but an "e" that is not
// followed by digits or by "-" and digits makes the whole number fall back to single characters.
// Both exponents of eleven digits give 0.
TEST_F(TokenizerTest, RationalsInFixedAndFloatingPoint) {
  const RationalCase cases[] = {
      {"1.5", 3, {{tkRATIONAL, 1500, ""}}, {}},
      {"1.2345", 3, {{tkRATIONAL, 1234, ""}}, {"(1) : warning 222"}},
      {"1.5e2", 3, {{tkRATIONAL, 150000, ""}}, {}},
      {"1.5e-1", 3, {{tkRATIONAL, 150, ""}}, {}},
      {"1_0.2_5", 3, {{tkRATIONAL, 10250, ""}}, {}},
      {"0.001", 3, {{tkRATIONAL, 1, ""}}, {}},
      {"0.5", 9, {{tkRATIONAL, 500000000, ""}}, {}},
      {"2.147483647", 9, {{tkRATIONAL, 2147483647, ""}}, {}},
      {"1.0000000001", 9, {{tkRATIONAL, 1000000000, ""}}, {"(1) : warning 222"}},
      {"1.5", 0, {{tkRATIONAL, 0x3FC00000, ""}}, {}},
      {"50.0", 0, {{tkRATIONAL, 0x42480000, ""}}, {}},
      {"0.1", 0, {{tkRATIONAL, 0x3DCCCCCD, ""}}, {}},
      {"0.0", 0, {{tkRATIONAL, 0, ""}}, {}},
      {"2.5e-3", 0, {{tkRATIONAL, 0x3B23D70A, ""}}, {}},
      {"1.0e50", 0, {{tkRATIONAL, 0x7F800000, ""}}, {}},
      {"1.5E2", 0, {{tkRATIONAL, 0x3FC00000, ""}, {tkSYMBOL, 0, "E2"}}, {}},
      {"1e5", 0, {{'1', 0, ""}, {tkSYMBOL, 0, "e5"}}, {}},
      {"1.5e+2",
       0,
       {{'1', 0, ""}, {'.', 0, ""}, {'5', 0, ""}, {tkSYMBOL, 0, "e"}, {'+', 0, ""}, {tkINTEGER, 2, ""}},
       {}},
      {"1.2345e",
       3,
       {{'1', 0, ""},
        {'.', 0, ""},
        {'2', 0, ""},
        {'3', 0, ""},
        {'4', 0, ""},
        {'5', 0, ""},
        {tkSYMBOL, 0, "e"}},
       {}},
      {"1.", 3, {{tkINTEGER, 1, ""}, {'.', 0, ""}}, {}},
      {"1.5x", 3, {{tkRATIONAL, 1500, ""}, {tkSYMBOL, 0, "x"}}, {}},
      {"1.5e99999999999", 3, {{tkRATIONAL, 0, ""}}, {}},
      {"1.5e-99999999999", 0, {{tkRATIONAL, 0, ""}}, {}},
  };
  for (const RationalCase& tc : cases) {
    c.tokenizer.rational_tag = 4;
    c.tokenizer.rational_digits = tc.digits;
    EXPECT_EQ(lex(tc.source), tc.tokens) << tc.source << " with " << tc.digits;
    EXPECT_EQ(take_diagnostics(), tc.diagnostics) << tc.source;
  }
  // Without a rational tag, a rational literal is error 070 and its value is 0.
  c.tokenizer.rational_tag = 0;
  EXPECT_EQ(lex("1.5"), (std::vector<Tok>{{tkRATIONAL, 0, ""}}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : error 070"}));
}

struct CharCase {
  const char* source;
  cell value;
  std::vector<std::string> diagnostics;
};

// The default escape character is '^', and a decimal code after it may end with ';'. A backslash
// is an ordinary character, so '\n' is a backslash followed by an "n" where the closing quote was
// expected. An unknown escape or a code that does not fit is error 027, and '^300' keeps 300 & 255
// = 44.
TEST_F(TokenizerTest, CharacterConstantsAndEscapes) {
  const CharCase cases[] = {
      {"'a'", 'a', {}},
      {"'^n'", 10, {}},
      {"'^^'", '^', {}},
      {"'^65;'", 65, {}},
      {"'^65'", 65, {}},
      {"'^a'", 7, {}},
      {"'^b'", 8, {}},
      {"'^e'", 27, {}},
      {"'^f'", 12, {}},
      {"'^r'", 13, {}},
      {"'^t'", 9, {}},
      {"'^v'", 11, {}},
      {"'^''", '\'', {}},
      {"'^\"'", '"', {}},
      {"'\\n'", '\\', {"(1) : error 001"}},
      {"'^0'", 0, {}},
      {"'\xe9'", 0xe9, {}},
      {"' '", ' ', {}},
      {"'^q'", 0, {"(1) : error 027"}},             // the closing-quote error is suppressed after it
      {"'^300'", 300 & 0xff, {"(1) : error 027"}},  // a character is a byte: the low byte stays
      {"'^4294967296'", 0, {"(1) : error 027"}},    // no wrap-around back into the byte range
      {"'a", 'a', {"(1) : error 001"}},
      {"'", 0, {"(1) : error 001"}},
  };
  for (const CharCase& tc : cases) {
    const std::vector<Tok> tokens = lex(tc.source);
    ASSERT_FALSE(tokens.empty()) << tc.source;
    EXPECT_EQ(tokens[0].id, tkINTEGER) << tc.source;
    EXPECT_EQ(tokens[0].value, tc.value) << tc.source;
    EXPECT_EQ(take_diagnostics(), tc.diagnostics) << tc.source;
  }
  // The error 001 message quotes the rest of the line from the unexpected character on.
  lex("'ab'");
  EXPECT_NE(host.file("errors.txt").find("expected \"'\" here, but found \"b'\""), std::string::npos);
  take_diagnostics();

  // With '\\' as the escape character, '\n' is 10, while '^n' is the plain character '^' followed
  // by the symbol "n" and a lone quote, which reads as the value 0.
  c.opt.control_char = '\\';
  EXPECT_EQ(
      lex("'\\n' '^n'"),
      (std::vector<Tok>{{tkINTEGER, 10, ""}, {tkINTEGER, '^', ""}, {tkSYMBOL, 0, "n"}, {tkINTEGER, 0, ""}}));
}

// '@' and '_' standing alone are single-character tokens, but a "_" joined to ':' is a label, and
// a blank before ':' keeps a name a symbol. A name is cut to 31 characters with warning 200, and
// the rest of it is dropped, not read as a second token.
TEST_F(TokenizerTest, NamesLabelsAndTheSingleCharacterNames) {
  const std::pair<const char*, std::vector<Tok>> cases[] = {
      {"abc_1 @abc", {{tkSYMBOL, 0, "abc_1"}, {tkSYMBOL, 0, "@abc"}}},
      {"@ _", {{'@', 0, ""}, {'_', 0, ""}}},
      {"@:", {{'@', 0, ""}, {':', 0, ""}}},
      {"_:", {{tkLABEL, 0, "_"}}},
      {"Float:x", {{tkLABEL, 0, "Float"}, {tkSYMBOL, 0, "x"}}},
      {"a :", {{tkSYMBOL, 0, "a"}, {':', 0, ""}}},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(lex(source), expected) << source;

  // With label tokens turned off, a name and its colon come back as two tokens.
  c.tokenizer.allow_label_token = false;
  EXPECT_EQ(lex("name:"), (std::vector<Tok>{{tkSYMBOL, 0, "name"}, {':', 0, ""}}));
  c.tokenizer.allow_label_token = true;
  EXPECT_TRUE(take_diagnostics().empty());

  const std::string forty = "a234567890123456789012345678901234567890";
  EXPECT_EQ(lex(forty + " next"),
            (std::vector<Tok>{{tkSYMBOL, 0, forty.substr(0, 31)}, {tkSYMBOL, 0, "next"}}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : warning 200"}));
  EXPECT_NE(std::string(forty.substr(0, 31)), forty);

  const std::string huge(500, 'n');
  EXPECT_EQ(lex(huge + ":"), (std::vector<Tok>{{tkLABEL, 0, std::string(31, 'n')}}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : warning 200"}));
  // A long line is read whole: a long name on it is one name, cut once.
  EXPECT_EQ(lex(std::string(600, 'm')), (std::vector<Tok>{{tkSYMBOL, 0, std::string(31, 'm')}}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : warning 200"}));
}

// A string's token value is the literal-pool index where the string starts. An unpacked string
// takes one cell per character plus a 0 cell. A packed string, chosen by a leading "!" or by
// pack_strings_default (which the "!" then inverts), holds four characters per cell from the high
// byte down, so "abc" is 0x61626300 and "abcd" needs an extra 0 cell.
TEST_F(TokenizerTest, StringsAreStoredInTheLiteralPoolInBothLayouts) {
  c.literals.literal_add(77);  // the token's value is the index where the string starts
  EXPECT_EQ(lex("\"ab\""), (std::vector<Tok>{{tkSTRING, 1, ""}}));
  EXPECT_EQ(literal_cells(1), (std::vector<cell>{'a', 'b', 0}));

  // litidx is reset between cases so each string starts at index 0 again.
  c.literals.litidx = 0;
  EXPECT_EQ(lex("!\"abc\""), (std::vector<Tok>{{tkSTRING, 0, ""}}));
  EXPECT_EQ(literal_cells(0), (std::vector<cell>{0x61626300}));

  c.opt.pack_strings_default = true;
  c.literals.litidx = 0;
  EXPECT_EQ(lex("\"abcd\" !\"x\""), (std::vector<Tok>{{tkSTRING, 0, ""}, {tkSTRING, 2, ""}}));
  EXPECT_EQ(literal_cells(0), (std::vector<cell>{0x61626364, 0, 'x', 0}));
  c.opt.pack_strings_default = false;

  c.literals.litidx = 0;
  EXPECT_EQ(ids("\"a^\"b\" != \"\""), (std::vector<int>{tkSTRING, tkNOTEQUAL, tkSTRING}));
  EXPECT_EQ(literal_cells(0), (std::vector<cell>{'a', '"', 'b', 0, 0}));

  c.literals.litidx = 0;
  // A backslash at the end of a line continues the string on the next line, and the blanks that
  // begin that line are skipped.
  EXPECT_EQ(ids("s = \"ab\\\n   cd\";"), (std::vector<int>{tkSYMBOL, '=', tkSTRING, ';'}));
  EXPECT_EQ(literal_cells(0), (std::vector<cell>{'a', 'b', 'c', 'd', 0}));
  EXPECT_TRUE(take_diagnostics().empty());

  c.literals.litidx = 0;
  // A string cut off by the end of its line is error 037, and the next line is tokenized as usual.
  EXPECT_EQ(ids("\"open\nx"), (std::vector<int>{tkSTRING, tkSYMBOL}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : error 037"}));
  c.literals.litidx = 0;
  // An unknown escape stores 0 in its place, and the "q" after it is kept as an ordinary
  // character.
  EXPECT_EQ(ids("\"^q\""), (std::vector<int>{tkSTRING}));
  EXPECT_EQ(literal_cells(0), (std::vector<cell>{0, 'q', 0}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : error 027"}));
}

// push_back_token makes the next call return the last token again, with its value, its text and
// its new-line flag; at the end of input reading_source turns off and every further call returns
// 0.
TEST_F(TokenizerTest, PushedBackTokenIsReturnedAgainWithItsValueAndText) {
  open("name 42\n+");
  EXPECT_EQ(next(), (Tok{tkSYMBOL, 0, "name"}));
  c.tokenizer.push_back_token();
  EXPECT_EQ(next(), (Tok{tkSYMBOL, 0, "name"}));
  EXPECT_EQ(next(), (Tok{tkINTEGER, 42, ""}));
  c.tokenizer.push_back_token();
  EXPECT_EQ(next(), (Tok{tkINTEGER, 42, ""}));
  EXPECT_EQ(next(), (Tok{'+', 0, ""}));
  EXPECT_TRUE(c.tokenizer.token_on_new_line);
  c.tokenizer.push_back_token();
  EXPECT_EQ(next().id, '+');
  EXPECT_TRUE(c.tokenizer.token_on_new_line) << "a pushed-back token keeps its line flag";
  cell value;
  const std::string* text;
  // current_token reports the last token again without reading on.
  EXPECT_EQ(c.tokenizer.current_token(value, text), '+');
  EXPECT_EQ(next().id, 0);
  EXPECT_FALSE(c.reading_source);
  EXPECT_EQ(next().id, 0) << "the end of the input stays the end";
}

// tkSTATEMENTEND matches a ';', which is consumed. Unless require_semicolon is set, it also
// matches a following token on a new line or the end of input, and neither of those is consumed.
// need_token reports error 001 with the display text of the token it found.
TEST_F(TokenizerTest, StatementEndsAtASemicolonOrWhileOptionalAtALineEnd) {
  Tokenizer& t = c.tokenizer;
  open("a; b\nc d");
  EXPECT_EQ(next().id, tkSYMBOL);
  EXPECT_TRUE(t.match_token(tkSTATEMENTEND)) << "';'";
  EXPECT_EQ(next().text, "b");
  EXPECT_TRUE(t.match_token(tkSTATEMENTEND)) << "the next token stands on a new line";
  EXPECT_EQ(next().text, "c") << "nothing was consumed";
  EXPECT_FALSE(t.match_token(tkSTATEMENTEND)) << "the same line goes on";
  EXPECT_EQ(next().text, "d");
  EXPECT_TRUE(t.match_token(tkSTATEMENTEND)) << "the end of the input";

  c.opt.require_semicolon = true;
  open("a\nb");
  EXPECT_EQ(next().id, tkSYMBOL);
  EXPECT_FALSE(t.match_token(tkSTATEMENTEND));
  EXPECT_FALSE(t.need_token(tkSTATEMENTEND));
  EXPECT_EQ(next().text, "b") << "the token found stays pushed back";
  EXPECT_FALSE(t.need_token(')'));
  EXPECT_EQ(host.file("errors.txt"),
            "t.sma(2) : error 001: expected \";\" here, but found \"-identifier-\"\n"
            "t.sma(2) : error 001: expected \")\" here, but found \"-end of file-\"\n");

  open("( x ) ;");
  int index = -1;
  EXPECT_TRUE(t.need_token('('));
  // match_token_list gives the 0-based position of the token it matched; when nothing matches it
  // gives the list's size, here 3, and pushes the token back.
  EXPECT_FALSE(t.match_token_list(index, {'(', ')', tkINTEGER}));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(next().text, "x");
  EXPECT_TRUE(t.match_token_list(index, {'(', ')', tkINTEGER}));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(t.match_token(tkSTATEMENTEND));
}

// The column of a line's first token counts a blank as one column and moves a tab to the next
// multiple of the tab size: for "  \t x" with size 8, the two blanks give 2, the tab gives 8 and
// the last blank 9. A tab size of 0 counts a tab as one column, and with several lines the last
// line's first token sets the value.
TEST_F(TokenizerTest, ColumnOfTheFirstTokenOfALineExpandsTabs) {
  struct Case {
    const char* line;
    int tab_size;
    int column;
  };
  const Case cases[] = {{"x", 8, 0},
                        {"  x", 8, 2},
                        {"\tx", 8, 8},
                        {"  \t x", 8, 9},
                        {"\t\tx", 4, 8},
                        {"   \tx", 4, 4},
                        {"\tx", 0, 1},
                        {"a\n\t b", 8, 9},
                        {"  \t\n x", 8, 1},  // a line of blanks only counts for nothing
                        {"a\n \t \n\t b", 8, 9},
                        {" \t\tx", INT_MAX, INT_MAX}};  // a huge tab size does not overflow the count
  for (const Case& tc : cases) {
    c.opt.tab_size = tc.tab_size;
    lex(tc.line);
    EXPECT_EQ(c.tokenizer.token_column, tc.column) << tc.line << " " << tc.tab_size;
  }
  c.opt.tab_size = 8;
  open("  a\tb");
  next();
  next();
  EXPECT_EQ(c.tokenizer.token_column, 2) << "only the first token of a line sets the column";
}

// Suppressed diagnostics are enabled again when the tokenizer reads a reserved word or a ';', but
// not when it reads an ordinary name.
TEST_F(TokenizerTest, KeywordsAndSemicolonsEnableDiagnosticsAgain) {
  open("x if y ; z");
  c.diag.set_error_state(errSUPPRESS);
  next();
  EXPECT_TRUE(c.diag.error_suppressed);
  next();
  EXPECT_FALSE(c.diag.error_suppressed) << "a reserved word";
  c.diag.set_error_state(errSUPPRESS);
  next();
  next();
  EXPECT_FALSE(c.diag.error_suppressed) << "a semicolon";
}

TEST_F(TokenizerTest, BadBytesNeverStopTheTokenizer) {
  // A NUL byte reads as a blank (warning 225); bytes with the high bit set and control bytes are blanks.
  const std::string source = std::string("a\0b\n", 4) + "\x01\x80\xff" + "c\n";
  EXPECT_EQ(lex(source), (std::vector<Tok>{{tkSYMBOL, 0, "a"}, {tkSYMBOL, 0, "b"}, {tkSYMBOL, 0, "c"}}));
  EXPECT_EQ(take_diagnostics(), (std::vector<std::string>{"(1) : warning 225"}));
}

// --- whole compilations ---

using TokenizerCompileTest = test::CompileTest;

// The name is tokenized in both passes, yet err.txt holds warning 200 only once, and a compilation
// whose only diagnostic is this warning ends with status 1.
TEST_F(TokenizerCompileTest, WarningsOfTheTokenizerAreReportedOnceInTheSecondPass) {
  host.set_file("main.sma", "main() {}\nconst " + std::string(40, 'q') + " = 1;\n");
  EXPECT_EQ(compile({"main.sma", "-eerr.txt"}), 1);
  EXPECT_EQ(host.file("err.txt"),
            "main.sma(2) : warning 200: the name \"" + std::string(31, 'q') + "\" is cut to 31 characters\n");
}

// The fixed seed makes the 200 rounds repeat exactly. About one byte in eight is fully random and
// the rest come from a fixed alphabet, and any status other than 0, 1 or 2 fails the round.
TEST_F(TokenizerCompileTest, RandomBytesCompileWithoutCrashing) {
  std::mt19937 rng(1234);
  const std::string alphabet = "ab_@09xXe.'\"^\\/*!;:#<>=-+ \t\n\r\x07\x7f\x80";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i) {
      text += rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    host.set_file("fuzz.sma", text);
    const int status = compile({"fuzz.sma", "-efuzz.txt"});
    ASSERT_TRUE(status == 0 || status == 1 || status == 2) << status;
  }
}

}  // namespace
}  // namespace tessera
