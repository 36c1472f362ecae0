/*
 * Finds whole-word, case-insensitive occurrences of the keyword table on one line, and a syntax
 * highlighter applies a bold, coloured format to each hit. The highlighter calls find_keywords on
 * each line it is given, so the word rules live in one function.
 */
#include "keyword_highlighter.h"

namespace tessera::workbench {

namespace {

bool is_word_char(QChar ch) {
  // The script's name characters; "@" counts, so "@if" holds no keyword.
  return ch.isLetterOrNumber() || ch == u'_' || ch == u'@';
}

bool is_whole_word(QStringView line, qsizetype position, qsizetype length) {
  // A line's start and end count as word boundaries.
  bool starts_word = position == 0 || !is_word_char(line[position - 1]);
  bool ends_word = position + length == line.size() || !is_word_char(line[position + length]);
  return starts_word && ends_word;
}

}  // namespace

// Hits are grouped by keyword, not sorted by position: "if int" gives {3,3} for "int" before {0,2}
// for "if", because "int" comes earlier in the table.
QList<KeywordHit> find_keywords(QStringView line) {
  QList<KeywordHit> hits;
  for (const char16_t* keyword : keywords) {
    QStringView word(keyword);
    // After a hit the search goes on behind it; after a miss inside a longer word, one character further.
    for (qsizetype p = line.indexOf(word, 0, Qt::CaseInsensitive); p >= 0;) {
      if (is_whole_word(line, p, word.size())) {
        hits.append({p, word.size()});
        p = line.indexOf(word, p + word.size(), Qt::CaseInsensitive);
      } else {
        p = line.indexOf(word, p + 1, Qt::CaseInsensitive);
      }
    }
  }
  return hits;
}

KeywordHighlighter::KeywordHighlighter(QTextDocument* document, const QColor& colour)
    : QSyntaxHighlighter(document) {
  // One shared format: bold in the colour given at construction.
  keyword_format_.setFontWeight(QFont::Bold);
  keyword_format_.setForeground(colour);
}

void KeywordHighlighter::highlightBlock(const QString& text) {
  // QSyntaxHighlighter passes one line per call, so find_keywords' per-line results map straight
  // onto setFormat positions.
  for (const KeywordHit& hit : find_keywords(text))
    setFormat(int(hit.position), int(hit.length), keyword_format_);
}

}  // namespace tessera::workbench
