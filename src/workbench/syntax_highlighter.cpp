/*
 * Colours one editor line at a time. classify_line scans the line once from left to right and
 * gives each character a TokenClass; a bool carries the open block comment from one line to the
 * next. highlightBlock keeps that bool as block state 1 or 0, so the following block starts inside
 * the comment. It then colours each run of equal class and lays bold over the keyword hits of
 * find_keywords. set_scheme swaps the colours and rehighlights the whole document.
 */
#include "syntax_highlighter.h"

#include <array>

#include "keyword_highlighter.h"

namespace tessera::workbench {

namespace {

// The reserved words that the keyword table does not show in bold: they get the reserved colour.
constexpr std::array<const char16_t*, 15> reserved_words = {
    u"assert", u"char",   u"continue", u"default", u"defined", u"else",  u"exit", u"forward",
    u"goto",   u"return", u"sizeof",   u"sleep",   u"static",  u"stock", u"tagof"};

// These characters make up ordinary words, numbers and the name after a leading '#'.
bool is_name_char(QChar ch) {
  return ch.isLetterOrNumber() || ch == u'_' || ch == u'@';
}

bool is_reserved(QStringView word) {
  for (const char16_t* r : reserved_words)
    if (word == QStringView(r)) return true;
  return false;
}

// The end of a quoted constant that starts at `start` with `quote`: just past the closing quote, or the
// line's end.
qsizetype quoted_end(const QString& line, qsizetype start, QChar quote) {
  qsizetype i = start + 1;
  while (i < line.size()) {
    QChar c = line[i];
    // An escape skips two characters, so an escaped quote does not close the constant: for "a^"b"
    // from 0, i goes 1, 2, 4 (over the inner quote), 5, then 6 at the closing quote.
    if (c == u'^' || c == u'\\') {
      i += 2;
      continue;
    }
    ++i;
    if (c == quote) break;
  }
  // An escape as the last character pushes i one past the line's size, so the result is clamped.
  return std::min(i, line.size());
}

}  // namespace

ColourScheme ColourScheme::light() {
  return {QColor(0x00, 0x80, 0x00), QColor(0xa3, 0x15, 0x15), QColor(0x8b, 0x00, 0x8b),
          QColor(0x09, 0x86, 0x58), QColor(0x80, 0x50, 0x00), QColor(0x00, 0x00, 0xc0),
          QColor(0x00, 0x00, 0x00), QColor(0xff, 0xfb, 0xd6), QColor(0xb4, 0xe6, 0xb4),
          QColor(0xe0, 0x00, 0x00), QColor(0xd0, 0x8c, 0x00), QColor(0x80, 0x80, 0x80),
          QColor(0xf0, 0xf0, 0xf0)};
}

ColourScheme ColourScheme::dark() {
  return {QColor(0x6a, 0x99, 0x55), QColor(0xce, 0x91, 0x78), QColor(0xd7, 0xba, 0x7d),
          QColor(0xb5, 0xce, 0xa8), QColor(0xc5, 0x86, 0xc0), QColor(0x56, 0x9c, 0xd6),
          QColor(0xff, 0xff, 0xff), QColor(0x2a, 0x2d, 0x2e), QColor(0x3a, 0x5a, 0x3a),
          QColor(0xf4, 0x47, 0x47), QColor(0xcc, 0xa7, 0x00), QColor(0x85, 0x85, 0x85),
          QColor(0x25, 0x25, 0x26)};
}

ColourScheme ColourScheme::for_palette(const QPalette& palette) {
  // QColor lightness runs from 0 to 255; a base below the midpoint counts as a dark window.
  return palette.color(QPalette::Base).lightness() < 128 ? dark() : light();
}

QList<TokenClass> classify_line(const QString& line, bool& inside_comment) {
  QList<TokenClass> classes(line.size(), TokenClass::plain);
  auto mark = [&](qsizetype from, qsizetype to, TokenClass c) {
    for (qsizetype k = from; k < to; ++k) classes[k] = c;
  };
  // first is the index of the first non-blank character; a '#' counts as a directive only there.
  qsizetype first = 0;
  while (first < line.size() && line[first].isSpace()) ++first;
  qsizetype i = 0;
  while (i < line.size()) {
    if (inside_comment) {
      qsizetype close = line.indexOf(QStringLiteral("*/"), i);
      qsizetype end = close < 0 ? line.size() : close + 2;
      mark(i, end, TokenClass::comment);
      if (close >= 0) inside_comment = false;
      i = end;
      continue;
    }
    QChar c = line[i];
    QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
    if (c == u'/' && next == u'/') {
      mark(i, line.size(), TokenClass::comment);
      break;
    }
    if (c == u'/' && next == u'*') {
      inside_comment = true;
      mark(i, i + 2, TokenClass::comment);
      i += 2;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      qsizetype end = quoted_end(line, i, c);
      mark(i, end, c == u'"' ? TokenClass::string : TokenClass::character);
      i = end;
      continue;
    }
    // A '#' anywhere else is not matched by any branch and stays plain.
    if (c == u'#' && i == first) {
      qsizetype end = i + 1;
      while (end < line.size() && is_name_char(line[end])) ++end;
      mark(i, end, TokenClass::directive);
      i = end;
      continue;
    }
    if (is_name_char(c)) {
      qsizetype end = i;
      while (end < line.size() && is_name_char(line[end])) ++end;
      // A word that starts with a digit is a number (1000, 0x1F, 0b101, 3.5 joins below).
      if (c.isDigit()) {
        // A dot joins the number only when a digit follows it: "3.5" grows from end 1 to end 3,
        // while "1.x" stops at the dot.
        while (end + 1 < line.size() && line[end] == u'.' && line[end + 1].isDigit()) {
          ++end;
          while (end < line.size() && is_name_char(line[end])) ++end;
        }
        mark(i, end, TokenClass::number);
      } else if (is_reserved(QStringView(line).mid(i, end - i))) {
        mark(i, end, TokenClass::reserved);
      }
      i = end;
      continue;
    }
    ++i;
  }
  return classes;
}

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document, const ColourScheme& scheme)
    : QSyntaxHighlighter(document), scheme_(scheme) {}

void SyntaxHighlighter::set_scheme(const ColourScheme& scheme) {
  scheme_ = scheme;
  rehighlight();
}

void SyntaxHighlighter::highlightBlock(const QString& text) {
  // Only state 1 means inside a comment, so the initial state -1 of a new block reads as outside.
  bool inside = previousBlockState() == 1;
  const QList<TokenClass> classes = classify_line(text, inside);
  setCurrentBlockState(inside ? 1 : 0);
  auto colour_of = [this](TokenClass c) {
    switch (c) {
      case TokenClass::comment:
        return scheme_.comment;
      case TokenClass::string:
        return scheme_.string;
      case TokenClass::character:
        return scheme_.character;
      case TokenClass::number:
        return scheme_.number;
      case TokenClass::directive:
        return scheme_.directive;
      case TokenClass::reserved:
        return scheme_.reserved;
      case TokenClass::plain:
        break;
    }
    return QColor();
  };
  // Each run of one class gets a single setFormat call; plain runs keep the default format.
  for (qsizetype i = 0; i < classes.size();) {
    qsizetype end = i;
    while (end < classes.size() && classes[end] == classes[i]) ++end;
    if (classes[i] != TokenClass::plain) {
      QTextCharFormat f;
      f.setForeground(colour_of(classes[i]));
      setFormat(int(i), int(end - i), f);
    }
    i = end;
  }
  // The keywords of the table are bold wherever they stand, as they always were; outside other tokens they
  // also take the keyword colour.
  for (const KeywordHit& hit : find_keywords(text)) {
    for (qsizetype k = hit.position; k < hit.position + hit.length; ++k) {
      // Reading the current format keeps the token colour set above, so bold is added on top of
      // strings or comments.
      QTextCharFormat f = format(int(k));
      f.setFontWeight(QFont::Bold);
      // classes is indexed by the hit's positions, so every hit must lie within the text.
      if (classes[k] == TokenClass::plain) f.setForeground(scheme_.keyword);
      setFormat(int(k), 1, f);
    }
  }
}

}  // namespace tessera::workbench
