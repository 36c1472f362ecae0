// The editor's colours: comments, strings, character constants, numbers, directives and reserved words, with
// the keywords of the keyword table in bold on top of them.
#pragma once

#include <QColor>
#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace tessera::workbench {

// The colours of one scheme. The light scheme suits a light window, the dark one a dark window.
struct ColourScheme {
  QColor comment, string, character, number, directive, reserved, keyword;
  QColor current_line, bracket_match, error, warning, gutter_text, gutter_back;
  static ColourScheme light();
  static ColourScheme dark();
  // The scheme that suits the palette: dark when the editor's background is dark.
  static ColourScheme for_palette(const QPalette& palette);
};

// What a stretch of a line is, for the tests and for the colours.
enum class TokenClass { plain, comment, string, character, number, directive, reserved };

// The classes of every character of a line, given whether the line starts inside a block comment; `inside`
// is set to whether the line ends inside one. Strings and character constants end at the line's end when
// their closing quote is missing; "^" and "\" escape the character after them.
QList<TokenClass> classify_line(const QString& line, bool& inside_comment);

class SyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  SyntaxHighlighter(QTextDocument* document, const ColourScheme& scheme);
  void set_scheme(const ColourScheme& scheme);
  const ColourScheme& scheme() const { return scheme_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  ColourScheme scheme_;
};

}  // namespace tessera::workbench
