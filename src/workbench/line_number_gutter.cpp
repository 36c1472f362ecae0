/*
 * Draws the strip beside a CodeEditor: the number of each visible line, with the caret's line in
 * bold, and a warning or error icon where the editor reports a marker. The gutter's width comes
 * from needed_width, which sizeHint reports. Tooltips and clicks turn a y position into a line
 * through the editor's line_at_y, then ask the editor for that line's marker text or move its
 * caret there.
 */
#include "line_number_gutter.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QToolTip>

#include "code_editor.h"

namespace tessera::workbench {

// The editor is also the Qt parent, so the gutter is deleted with it and editor_ stays valid for
// the gutter's whole life.
LineNumberGutter::LineNumberGutter(CodeEditor* editor) : QWidget(editor), editor_(editor) {
  setObjectName(QStringLiteral("LineNumberGutter"));
}

QSize LineNumberGutter::sizeHint() const {
  return {needed_width(), 0};
}

int LineNumberGutter::needed_width() const {
  int digits = QString::number(std::max(1, editor_->blockCount())).size();
  int icon = editor_->fontMetrics().height();
  // The parts are a 6-pixel margin, an icon column as wide as a line is high, room for at least
  // three digits, and a 6-pixel margin. With a 14-pixel line and 8-pixel digits, 50 lines still
  // reserve 3 digits (6 + 14 + 24 + 6 = 50); 1000 lines take 4 digits and 58 pixels.
  return 6 + icon + editor_->fontMetrics().horizontalAdvance(u'9') * std::max(digits, 3) + 6;
}

void LineNumberGutter::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const ColourScheme& colours = editor_->scheme();
  painter.fillRect(event->rect(), colours.gutter_back);
  painter.setFont(editor_->font());
  const int icon = editor_->fontMetrics().height();
  const int current = editor_->textCursor().blockNumber();
  for (QTextBlock block = editor_->first_visible_block(); block.isValid(); block = block.next()) {
    QRectF box = editor_->block_box(block);
    // Boxes only move down as blocks go on, so once one starts below the repainted area, every
    // later block does too.
    if (box.top() > event->rect().bottom()) break;
    if (!block.isVisible() || box.bottom() < event->rect().top()) continue;
    const int top = int(box.top());
    const int line = block.blockNumber() + 1;
    if (std::optional<MarkerKind> kind = editor_->strongest_marker_on(line)) {
      // Any kind other than warning gets the critical icon.
      QStyle::StandardPixmap which =
          *kind == MarkerKind::warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
      style()->standardIcon(which).paint(&painter, QRect(3, top, icon, icon));
    }
    // The font is rebuilt for each block because the previous block may have left it bold.
    QFont font = editor_->font();
    font.setBold(block.blockNumber() == current);
    painter.setFont(font);
    painter.setPen(colours.gutter_text);
    // Right-aligned within width() - 6, which keeps the right margin that needed_width reserves.
    painter.drawText(QRect(0, top, width() - 6, int(box.height())), Qt::AlignRight | Qt::AlignTop,
                     QString::number(line));
  }
}

bool LineNumberGutter::event(QEvent* event) {
  // Returning true in both branches keeps QWidget from handling the tooltip again; an empty tip
  // also hides any tooltip already shown.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QString tip = editor_->marker_tooltip(editor_->line_at_y(help->pos().y()));
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void LineNumberGutter::mousePressEvent(QMouseEvent* event) {
  // A click on a line number puts the caret at the start of that line.
  int line = editor_->line_at_y(int(event->position().y()));
  // A y position that maps to no positive line leaves the caret where it is.
  if (line > 0) editor_->go_to_line(line);
}

}  // namespace tessera::workbench
