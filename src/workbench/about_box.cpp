/*
 * Builds the About box from plain child widgets: Shape paints one figure with its pen and brush,
 * and TForm2 lays out a fixed 459 by 128 white dialog of five shapes and six labels at absolute
 * geometry. The make_ helpers create each child with the dialog as its Qt parent, which deletes
 * them with it, then set their look and place. centre_on only moves the box, reading the window's
 * frame geometry at the moment of the call.
 */
#include "about_box.h"

#include <QPainter>

namespace tessera::workbench {

Shape::Shape(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

// The rectangle is shrunk by one pixel on the right and bottom so that the pen's outline drawn
// along those edges stays inside the widget.
void Shape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(pen_);
  painter.setBrush(brush_);
  QRect r = rect().adjusted(0, 0, -1, -1);
  switch (kind_) {
    case Kind::Square:
      // The side is the widget's height, anchored top-left: a 24 by 24 widget gives r of 23 by 23
      // and a square of side 23.
      painter.drawRect(QRect(r.topLeft(), QSize(r.height(), r.height())));
      break;
    case Kind::RoundRect:
      // Antialiasing only for the rounded corners; straight figures keep sharp one-pixel edges.
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawRoundedRect(r, 8, 8);
      break;
    case Kind::Rectangle:
      // For Shape7, one pixel wide, r has width 0 and the figure draws as a vertical line.
      painter.drawRect(r);
      break;
  }
}

namespace {

// The translucent background lets the hatched plate show through around the label text.
QLabel* make_label(QWidget* parent, const QString& text, const QRect& place, int pixel_size, bool bold) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  label->setFont(font);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setGeometry(place);
  return label;
}

Shape* make_shape(QWidget* parent, Shape::Kind kind, const QRect& place, const QColor& pen,
                  const QBrush& brush) {
  auto* shape = new Shape(kind, parent);
  shape->set_pen(pen);
  shape->set_brush(brush);
  shape->setGeometry(place);
  return shape;
}

}  // namespace

// CustomizeWindowHint drops the default title buttons, so the window has only the title, system
// menu and close button, stays on top and has a fixed size.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("About Tessera"));
  setFixedSize(459, 128);
  // Not modal: the main window keeps taking input while the box is shown.
  setModal(false);
  // A white window colour with autofill gives a white background whatever the style's palette.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);

  // Three squares down the left edge, the title on a cross-hatched rounded plate, a rule before the credits.
  Shape1 = make_shape(this, Shape::Kind::Square, {12, 12, 24, 24}, QColor(0, 0, 128), QColor(0, 0, 128));
  Shape2 = make_shape(this, Shape::Kind::Square, {12, 52, 24, 24}, QColor(0, 128, 128), QColor(0, 128, 128));
  Shape3 = make_shape(this, Shape::Kind::Square, {12, 92, 24, 24}, QColor(128, 0, 0), QColor(128, 0, 0));
  Shape4 = make_shape(this, Shape::Kind::RoundRect, {48, 12, 170, 72}, QColor(192, 192, 192),
                      QBrush(QColor(220, 220, 220), Qt::DiagCrossPattern));
  Shape7 = make_shape(this, Shape::Kind::Rectangle, {232, 12, 1, 104}, Qt::gray, Qt::gray);
  Label1 = make_label(this, QStringLiteral("Tessera"), {60, 20, 150, 30}, 23, true);
  Label2 = make_label(this, QStringLiteral("version " TESSERA_VERSION), {60, 52, 150, 20}, 13, false);
  Label3 =
      make_label(this, QStringLiteral("Written by the Tessera developers."), {244, 12, 210, 20}, 11, false);
  Label4 = make_label(this, QStringLiteral("Free software: use, change and share it."), {244, 36, 210, 20},
                      11, false);
  Label5 = make_label(this, QStringLiteral(TESSERA_HOMEPAGE), {244, 68, 210, 20}, 11, false);
  Label6 = make_label(this, QStringLiteral(TESSERA_HOMEPAGE "/docs"), {244, 92, 210, 20}, 11, false);
  // Puts each label at the top of the sibling stacking order, above the shapes.
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6}) label->raise();
  // The object names match the member names, so each child can be found by its name.
  const char* names[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6"};
  int i = 0;
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6}) label->setObjectName(names[i++]);
}

void TForm2::centre_on(const QWidget* window) {
  // Centre of the window's frame minus half the box; a frame centred at (800, 450) puts the box's
  // top-left at (571, 386).
  QPoint centre = window->frameGeometry().center();
  move(centre.x() - width() / 2, centre.y() - height() / 2);
}

}  // namespace tessera::workbench
