// Notices when the file open in the editor is changed on disk by another program.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>

namespace tessera::workbench {

class FileWatch : public QObject {
  Q_OBJECT
 public:
  explicit FileWatch(QObject* parent = nullptr);
  // Watches the file, whose bytes are now `bytes` (as the editor read or wrote them). Empty name: none.
  void watch(const QString& file, const QByteArray& bytes);
  const QString& file() const { return file_; }

 signals:
  // The file's bytes differ from those the editor last read or wrote.
  void changed_on_disk(const QString& file);

 private:
  void file_changed(const QString& path);

  QFileSystemWatcher watcher_;
  QString file_;
  QByteArray bytes_;
};

}  // namespace tessera::workbench
