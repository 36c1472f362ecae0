/*
 * Keeps the files opened last, newest first and at most `limit` of them, in the workbench settings
 * and mirrors them into the Open Recent menu; every change writes the list back and rebuilds the
 * menu, whose entries emit open_requested with their file.
 */
#include "recent_files.h"

#include <QDir>
#include <QFileInfo>

namespace tessera::workbench {

namespace {
const QString recent_key = QStringLiteral("recentFiles");
}

QSettings workbench_settings() {
  return QSettings(QStringLiteral("Tessera"), QStringLiteral("workbench"));
}

RecentFiles::RecentFiles(QMenu* menu) : QObject(menu), menu_(menu) {
  files_ = workbench_settings().value(recent_key).toStringList().mid(0, limit);
  save_and_refill();
}

void RecentFiles::add(const QString& file) {
  // Absolute, cleaned names make one file reached by different paths count once.
  QString name = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  files_.removeAll(name);
  files_.prepend(name);
  while (files_.size() > limit) files_.removeLast();
  save_and_refill();
}

void RecentFiles::remove(const QString& file) {
  // Matches exact strings only, so the name must be given as stored, as open_requested gives it.
  files_.removeAll(file);
  save_and_refill();
}

void RecentFiles::save_and_refill() {
  workbench_settings().setValue(recent_key, files_);
  menu_->clear();
  for (qsizetype i = 0; i < files_.size(); ++i) {
    // "&1 name" gives the first nine an accelerator key.
    QString caption = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(files_[i]) : files_[i];
    QAction* item = menu_->addAction(caption);
    const QString file = files_[i];
    connect(item, &QAction::triggered, this, [this, file] { emit open_requested(file); });
  }
  menu_->setEnabled(!files_.isEmpty());
}

}  // namespace tessera::workbench
