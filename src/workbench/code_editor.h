// The script editor: plain text with a line-number gutter, the caret's line and matching brackets shown, a
// tab width, go to line, comment toggling, and the diagnostics of the last compile marked in the text.
#pragma once

#include <QPlainTextEdit>
#include <optional>

#include "diagnostic_markers.h"
#include "syntax_highlighter.h"

namespace tessera::workbench {

class LineNumberGutter;

class CodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeEditor(QWidget* parent = nullptr);

  const ColourScheme& scheme() const { return scheme_; }
  // Takes the colours of the scheme (the highlighter is told by its owner).
  void set_scheme(const ColourScheme& scheme);

  int tab_width() const { return tab_width_; }
  // A TAB advances to the next multiple of `spaces` space widths.
  void set_tab_width(int spaces);

  // Puts the caret at the start of the line (from 1) and shows it. False, and nothing moves, when there is no
  // such line.
  bool go_to_line(int line);

  // Comments out the lines of the selection (the caret's line without one) with "//" at their start, or, when
  // every line that holds more than blanks is commented already, takes the first "//" of each away. One undo
  // step.
  void toggle_comment();

  // The position of the bracket that matches the one at the caret (the one after it, else the one before),
  // or none.
  std::optional<int> matching_bracket() const;

  // The diagnostics' markers; replaced by each compile, cleared when another file is loaded.
  void set_markers(QList<DiagnosticMarker> markers);
  void clear_markers();
  const QList<DiagnosticMarker>& markers() const { return markers_; }
  // Moves the caret to the next (or previous) marker after (before) the caret, going round at the end. False
  // when there is none.
  bool go_to_marker(bool forward);
  // The most serious kind among the markers on the line (from 1), if any.
  std::optional<MarkerKind> strongest_marker_on(int line) const;
  // The messages of the markers on the line, one a line; empty when it has none.
  QString marker_tooltip(int line) const;

  // For the gutter.
  LineNumberGutter* gutter() const { return gutter_; }
  QTextBlock first_visible_block() const { return firstVisibleBlock(); }
  QRectF block_box(const QTextBlock& block) const;
  int line_at_y(int y) const;  // the line (from 1) shown at the height y of the viewport, or 0

 signals:
  void markers_changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void update_gutter_width();
  void update_gutter(const QRect& rect, int dy);
  void update_extra_selections();

  LineNumberGutter* gutter_;
  ColourScheme scheme_;
  int tab_width_ = 4;
  QList<DiagnosticMarker> markers_;
};

}  // namespace tessera::workbench
