// The strip left of the editor's text: line numbers, and an icon on each line that holds a diagnostic.
#pragma once

#include <QWidget>

namespace tessera::workbench {

class CodeEditor;

class LineNumberGutter : public QWidget {
  Q_OBJECT
 public:
  explicit LineNumberGutter(CodeEditor* editor);
  QSize sizeHint() const override;
  // The width that the document's highest line number and the icon column need.
  int needed_width() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CodeEditor* editor_;
};

}  // namespace tessera::workbench
