#include "text_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace tessera::workbench {

TextFile decode_text(const QByteArray& bytes) {
  TextFile file;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  file.text = utf8.decode(bytes);
  if (utf8.hasError()) {
    file.format.utf8 = false;
    file.text = QString::fromLatin1(bytes);
  }
  file.format.crlf = file.text.contains(QLatin1String("\r\n"));
  if (file.format.crlf) file.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return file;
}

QByteArray encode_text(const QString& text, TextFormat format) {
  QString out = format.crlf ? QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n")) : text;
  bool fits_latin1 = std::all_of(out.begin(), out.end(), [](QChar ch) { return ch.unicode() < 256; });
  return format.utf8 || !fits_latin1 ? out.toUtf8() : out.toLatin1();
}

bool read_text_file(const QString& name, TextFile& file, QString& error) {
  QFile in(name);
  if (!in.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot open file \"%1\": %2").arg(name, in.errorString());
    return false;
  }
  file = decode_text(in.readAll());
  return true;
}

bool write_text_file(const QString& name, const QString& text, TextFormat format, QString& error) {
  QSaveFile out(name);
  if (!out.open(QIODevice::WriteOnly) || out.write(encode_text(text, format)) < 0 || !out.commit()) {
    error = QStringLiteral("Cannot write file \"%1\": %2").arg(name, out.errorString());
    return false;
  }
  return true;
}

}  // namespace tessera::workbench
