// The About box.
#pragma once

#include <QDialog>
#include <QLabel>

namespace tessera::workbench {

// A drawn figure of the About box: a square, a rounded rectangle or a rule, with a pen and a brush.
class Shape : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Square, RoundRect, Rectangle };
  Shape(Kind kind, QWidget* parent);
  void set_pen(const QColor& colour) { pen_ = colour; }
  void set_brush(const QBrush& brush) { brush_ = brush; }
  Kind kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Kind kind_;
  QColor pen_ = Qt::black;
  QBrush brush_ = Qt::white;
};

// Shown without blocking the main window, always on top of it, and hidden again when closed.
class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  // Places the box over the middle of the main window.
  void centre_on(const QWidget* window);

  Shape* Shape1;
  Shape* Shape2;
  Shape* Shape3;
  Shape* Shape4;
  Shape* Shape7;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
};

}  // namespace tessera::workbench
