// File > Open Recent: the files opened last, newest first, kept in the workbench's settings.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSettings>
#include <QStringList>

namespace tessera::workbench {

// The workbench's settings (window size, splitters, last directory, recent files, tab width).
QSettings workbench_settings();

class RecentFiles : public QObject {
  Q_OBJECT
 public:
  static constexpr int limit = 10;
  // Fills `menu` (the Open Recent submenu) from the settings.
  explicit RecentFiles(QMenu* menu);

  QStringList files() const { return files_; }
  // Puts the file first (moving it when it is there already) and saves the list.
  void add(const QString& file);
  // Takes a file that can no longer be opened off the list.
  void remove(const QString& file);

 signals:
  void open_requested(const QString& file);

 private:
  void save_and_refill();

  QMenu* menu_;
  QStringList files_;
};

}  // namespace tessera::workbench
