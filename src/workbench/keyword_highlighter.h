// Bold keywords in the editor.
#pragma once

#include <QColor>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

namespace tessera::workbench {

// The keywords shown in bold, in the order in which a line is searched for them.
inline constexpr std::array<const char16_t*, 14> keywords = {
    u"for", u"int", u"while",  u"do",     u"switch", u"break", u"case",
    u"if",  u"new", u"native", u"public", u"const",  u"enum",  u"operator"};

// A whole-word hit of a keyword on a line: its position and length in the line.
struct KeywordHit {
  qsizetype position;
  qsizetype length;
  friend bool operator==(const KeywordHit&, const KeywordHit&) = default;
};

// Every whole-word hit of the keywords on one line, in keyword-table order, in any letter case. A word is a
// run of the script's name characters (letters, digits, "_" and "@"), so "whilex" and "for_each" hold no
// keyword.
QList<KeywordHit> find_keywords(QStringView line);

// Formats the keywords of every line in bold. The formats live in the layout of each line, not in the text,
// so highlighting neither changes the document nor raises its change signals (no undo steps, no flicker), and
// only the lines that an edit touches are looked at again.
class KeywordHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  KeywordHighlighter(QTextDocument* document, const QColor& colour);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat keyword_format_;
};

}  // namespace tessera::workbench
