// Reading and writing the editor's files so that saving gives back the bytes that were read.
#pragma once

#include <QByteArray>
#include <QString>

namespace tessera::workbench {

// How a file's text was stored: scripts are UTF-8 or a single-byte code page (kept byte for byte through
// Latin-1), with LF or CR LF line ends.
struct TextFormat {
  bool utf8 = true;
  bool crlf = false;
};

struct TextFile {
  QString text;  // line ends as LF
  TextFormat format;
};

TextFile decode_text(const QByteArray& bytes);
// Text that a single-byte file cannot hold is written as UTF-8 rather than lost.
QByteArray encode_text(const QString& text, TextFormat format);

// The file's text, or an error message in `error`.
bool read_text_file(const QString& name, TextFile& file, QString& error);
// Replaces the file as a whole, so a failed write leaves the old file.
bool write_text_file(const QString& name, const QString& text, TextFormat format, QString& error);

}  // namespace tessera::workbench
