// tessera [directory | file]: the workbench, showing the directory (the current one by default) or opening
// the file.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <exception>

#include "main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tessera"));
  QApplication::setApplicationVersion(QStringLiteral(TESSERA_VERSION));
  try {
    tessera::workbench::TForm1 Form1;
    QStringList arguments = QApplication::arguments();
    Form1.start_at(arguments.size() > 1 ? arguments[1] : QDir::currentPath());
    Form1.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Tessera"), QString::fromLocal8Bit(e.what()));
    return 1;
  }
}
