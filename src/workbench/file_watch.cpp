#include "file_watch.h"

#include <QFile>
#include <QFileInfo>

namespace tessera::workbench {

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileWatch::file_changed);
}

void FileWatch::watch(const QString& file, const QByteArray& bytes) {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  file_ = file;
  bytes_ = bytes;
  if (!file_.isEmpty() && QFileInfo::exists(file_)) watcher_.addPath(file_);
}

void FileWatch::file_changed(const QString& path) {
  if (path != file_) return;
  // A file replaced as a whole (as the editor's own saves do) is a new file: watch it again.
  if (!watcher_.files().contains(path) && QFileInfo::exists(path)) watcher_.addPath(path);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return;  // gone for now: nothing to offer
  QByteArray now = f.readAll();
  if (now == bytes_) return;  // our own save, or a touch that changed nothing
  bytes_ = now;               // offered once per change
  emit changed_on_disk(path);
}

}  // namespace tessera::workbench
