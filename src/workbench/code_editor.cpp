/*
 * Implements a plain-text code editor with a line-number gutter, comment toggling, bracket
 * matching and diagnostic markers. The gutter is a child widget laid over a left viewport margin,
 * and the block-count, update-request and resize handlers keep its width and painting in step with
 * the text. Everything drawn over the text, the current-line band, the markers' wavy underlines
 * and a matched bracket pair, is one list rebuilt by update_extra_selections on each caret move,
 * text change, scheme change or marker change, because setExtraSelections replaces the whole list.
 * Markers hold text cursors, so their ranges move as the text is edited.
 */
#include "code_editor.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextBlock>
#include <QToolTip>

#include "line_number_gutter.h"

namespace tessera::workbench {

namespace {

// Paired by index: the opener at index i matches the closer at the same index.
constexpr QStringView openers = u"([{";
constexpr QStringView closers = u")]}";

}  // namespace

CodeEditor::CodeEditor(QWidget* parent)
    : QPlainTextEdit(parent),
      gutter_(new LineNumberGutter(this)),
      scheme_(ColourScheme::for_palette(palette())) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::update_gutter_width);
  connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::update_gutter);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::update_extra_selections);
  // Markers move with the text; the underlines follow at once.
  connect(this, &QPlainTextEdit::textChanged, this, &CodeEditor::update_extra_selections);
  // Sets the margin and the current-line band once, before any signal has fired.
  update_gutter_width();
  update_extra_selections();
}

void CodeEditor::set_scheme(const ColourScheme& scheme) {
  scheme_ = scheme;
  update_extra_selections();
  gutter_->update();
}

void CodeEditor::set_tab_width(int spaces) {
  // Clamped to 1..16; the stop is that many space advances of the current font, so 4 spaces at 8
  // px each make 32 px.
  tab_width_ = std::clamp(spaces, 1, 16);
  setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(u' ') * tab_width_);
}

bool CodeEditor::go_to_line(int line) {
  // Lines count from 1; a line below 1 or past the end returns false and leaves the caret where it
  // was.
  QTextBlock block = document()->findBlockByNumber(line - 1);
  if (line < 1 || !block.isValid()) return false;
  setTextCursor(QTextCursor(block));
  centerCursor();
  return true;
}

void CodeEditor::toggle_comment() {
  QTextCursor cursor = textCursor();
  QTextDocument* doc = document();
  int first = doc->findBlock(cursor.selectionStart()).blockNumber();
  int last = doc->findBlock(cursor.selectionEnd()).blockNumber();
  // A selection that ends at the start of a line does not take that line in.
  if (last > first && cursor.selectionEnd() == doc->findBlockByNumber(last).position()) --last;

  // Uncommenting happens only when every non-blank line starts with // after its indentation; one
  // uncommented line makes the whole range get another //.
  bool all_commented = true;
  bool any_text = false;
  for (int n = first; n <= last; ++n) {
    QString text = doc->findBlockByNumber(n).text().trimmed();
    if (text.isEmpty()) continue;
    any_text = true;
    if (!text.startsWith(u"//")) all_commented = false;
  }
  bool uncomment = any_text && all_commented;

  // One edit block, so a single undo reverts the whole toggle.
  QTextCursor edit(doc);
  edit.beginEditBlock();
  for (int n = first; n <= last; ++n) {
    QTextBlock block = doc->findBlockByNumber(n);
    if (uncomment) {
      // Removes the first // on the line, wherever the indentation puts it.
      qsizetype at = block.text().indexOf(u"//");
      if (at < 0) continue;
      edit.setPosition(block.position() + int(at));
      edit.setPosition(block.position() + int(at) + 2, QTextCursor::KeepAnchor);
      edit.removeSelectedText();
    } else if (!any_text || !block.text().trimmed().isEmpty()) {
      edit.setPosition(block.position());
      edit.insertText(QStringLiteral("//"));
    }
  }
  edit.endEditBlock();
}

std::optional<int> CodeEditor::matching_bracket() const {
  const QTextDocument* doc = document();
  const int caret = textCursor().position();
  // The bracket after the caret first, then the one before it.
  for (int at : {caret, caret - 1}) {
    // characterCount includes the closing paragraph separator, so the last real character is at
    // count minus 2; at the end of the text only the character before the caret is tried.
    if (at < 0 || at >= doc->characterCount() - 1) continue;
    QChar c = doc->characterAt(at);
    qsizetype open = openers.indexOf(c);
    qsizetype close = closers.indexOf(c);
    if (open < 0 && close < 0) continue;
    // An opener scans right and a closer scans left; depth counts only this bracket's own kind, so
    // in "(a(b))" the first ( reaches depth 2 and returns at index 5.
    const bool forward = open >= 0;
    const QChar self = c;
    const QChar partner = forward ? closers[open] : openers[close];
    int depth = 0;
    const int end = doc->characterCount() - 1;
    for (int p = at; forward ? p < end : p >= 0; p += forward ? 1 : -1) {
      QChar d = doc->characterAt(p);
      if (d == self) ++depth;
      if (d == partner && --depth == 0) return p;
    }
    // Once a bracket is found, an unmatched one gives no partner and the character before the
    // caret is not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

// markers_changed is emitted after the underlines and gutter have been redrawn.
void CodeEditor::set_markers(QList<DiagnosticMarker> markers) {
  markers_ = std::move(markers);
  update_extra_selections();
  gutter_->update();
  emit markers_changed();
}

void CodeEditor::clear_markers() {
  set_markers({});
}

// Jumps to marker starts in text order, wrapping round: with starts 10, 40, 90 and the caret at
// 40, forward goes to 90 and back to 10; from 95, forward wraps to 10.
bool CodeEditor::go_to_marker(bool forward) {
  if (markers_.isEmpty()) return false;
  QList<int> starts;
  for (const DiagnosticMarker& m : markers_) starts.append(m.range.selectionStart());
  std::sort(starts.begin(), starts.end());
  const int caret = textCursor().position();
  int target = forward ? starts.front() : starts.back();  // going round
  if (forward) {
    for (int s : starts)
      if (s > caret) {
        target = s;
        break;
      }
  } else {
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
      if (*it < caret) {
        target = *it;
        break;
      }
  }
  QTextCursor c(document());
  c.setPosition(target);
  setTextCursor(c);
  ensureCursorVisible();
  return true;
}

std::optional<MarkerKind> CodeEditor::strongest_marker_on(int line) const {
  std::optional<MarkerKind> strongest;
  for (const DiagnosticMarker& m : markers_) {
    if (m.line() != line) continue;
    // A non-warning marker replaces whatever was found; a warning only fills an empty result, so
    // an error and a warning on one line give the error.
    if (!strongest || m.entry.kind != MarkerKind::warning) strongest = m.entry.kind;
  }
  return strongest;
}

// Tooltips of all markers on the line, one per text line; empty when there are none.
QString CodeEditor::marker_tooltip(int line) const {
  QStringList tips;
  for (const DiagnosticMarker& m : markers_)
    if (m.line() == line) tips.append(m.tooltip());
  return tips.join(u'\n');
}

QRectF CodeEditor::block_box(const QTextBlock& block) const {
  // The block's box in viewport coordinates after scrolling.
  return blockBoundingGeometry(block).translated(contentOffset());
}

// Returns the line, from 1, whose box holds y, stopping at the first block below it; 0 when y
// falls on no visible line.
int CodeEditor::line_at_y(int y) const {
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    QRectF box = block_box(block);
    if (box.top() > y) break;
    if (y < box.bottom()) return block.blockNumber() + 1;
  }
  return 0;
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  QRect inside = contentsRect();
  // The gutter covers the left strip of the contents at full height; the viewport margin set in
  // update_gutter_width leaves room for it.
  gutter_->setGeometry(QRect(inside.left(), inside.top(), gutter_->needed_width(), inside.height()));
}

bool CodeEditor::viewportEvent(QEvent* event) {
  // Lists the markers whose range holds the text position under the mouse, both ends included;
  // returning true keeps the default tooltip from showing, and hideText removes a stale one.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    int position = cursorForPosition(help->pos()).position();
    QStringList tips;
    for (const DiagnosticMarker& m : markers_)
      if (position >= m.range.selectionStart() && position <= m.range.selectionEnd())
        tips.append(m.tooltip());
    if (tips.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), tips.join(u'\n'), viewport());
    }
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void CodeEditor::update_gutter_width() {
  setViewportMargins(gutter_->needed_width(), 0, 0, 0);
}

void CodeEditor::update_gutter(const QRect& rect, int dy) {
  // A scroll moves the gutter's pixels with the text; any other update repaints only the changed
  // strip, and a whole-viewport update also recomputes the width.
  if (dy != 0) {
    gutter_->scroll(0, dy);
  } else {
    gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  }
  if (rect.contains(viewport()->rect())) update_gutter_width();
}

// Order sets the drawing: the current-line band first, then underlines, then the brackets over
// them.
void CodeEditor::update_extra_selections() {
  QList<QTextEdit::ExtraSelection> selections;
  QTextEdit::ExtraSelection line;
  line.format.setBackground(scheme_.current_line);
  line.format.setProperty(QTextFormat::FullWidthSelection, true);
  line.cursor = textCursor();
  line.cursor.clearSelection();
  selections.append(line);

  for (const DiagnosticMarker& m : markers_) {
    QTextEdit::ExtraSelection underline;
    underline.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    underline.format.setUnderlineColor(m.entry.kind == MarkerKind::warning ? scheme_.warning : scheme_.error);
    underline.cursor = m.range;
    selections.append(underline);
  }

  if (std::optional<int> partner = matching_bracket()) {
    const int caret = textCursor().position();
    int self = caret;
    QChar c = document()->characterAt(caret);
    // Follows matching_bracket's choice: the character after the caret if it is a bracket,
    // otherwise the one before it.
    if (!openers.contains(c) && !closers.contains(c)) self = caret - 1;
    for (int at : {self, *partner}) {
      QTextEdit::ExtraSelection bracket;
      bracket.format.setBackground(scheme_.bracket_match);
      bracket.cursor = QTextCursor(document());
      bracket.cursor.setPosition(at);
      // Each highlight covers exactly one character, the bracket itself.
      bracket.cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
      selections.append(bracket);
    }
  }
  setExtraSelections(selections);
}

}  // namespace tessera::workbench
