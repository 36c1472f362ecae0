#include "text_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace tessera::workbench {

namespace {

constexpr char utf8_bom[] = "\xEF\xBB\xBF";

// The characters that end a line in the editor: the editor makes a new line of each, so each is kept as the
// line end it was. U+FDD0 and U+FDD1 are noncharacters that the editor also takes as line breaks.
qsizetype line_end_length(const QString& text, qsizetype at) {
  switch (text[at].unicode()) {
    case u'\r':
      return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case QChar::ParagraphSeparator:
    case 0xFDD0:
    case 0xFDD1:
      return 1;
    default:
      return 0;
  }
}

QList<TextLine> split_lines(const QString& text) {
  QList<TextLine> lines;
  qsizetype start = 0;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end_length = line_end_length(text, at);
    if (end_length == 0) {
      ++at;
      continue;
    }
    lines.append({text.sliced(start, at - start), text.sliced(at, end_length)});
    at += end_length;
    start = at;
  }
  lines.append({text.sliced(start), QString()});
  return lines;
}

// The most frequent of LF, CR LF and CR; a tie goes to the one that comes first, a file without line ends
// gets LF.
QString dominant_line_end(const QList<TextLine>& lines) {
  QStringList styles;
  QList<int> counts;
  for (const TextLine& line : lines) {
    if (line.end != u"\n" && line.end != u"\r\n" && line.end != u"\r") continue;
    qsizetype style = styles.indexOf(line.end);
    if (style < 0) {
      styles.append(line.end);
      counts.append(0);
      style = styles.size() - 1;
    }
    ++counts[style];
  }
  QString dominant = QStringLiteral("\n");
  int most = 0;
  for (qsizetype style = 0; style < styles.size(); ++style) {
    if (counts[style] > most) {
      most = counts[style];
      dominant = styles[style];
    }
  }
  return dominant;
}

QString joined(const TextFile& file) {
  QString text;
  for (const TextLine& line : file.lines) text += line.text + line.end;
  return text;
}

}  // namespace

QString TextFile::text() const {
  QStringList texts;
  for (const TextLine& line : lines) texts.append(line.text);
  return texts.join(u'\n');
}

TextFile decode_text(const QByteArray& bytes) {
  TextFile file;
  bool bom = bytes.startsWith(utf8_bom);
  // A second mark after the first is text, kept as the character it is.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
  if (utf8.hasError()) {
    file.format.utf8 = false;
    text = QString::fromLatin1(bytes);
  } else {
    file.format.bom = bom;
  }
  file.lines = split_lines(text);
  file.format.line_end = dominant_line_end(file.lines);
  return file;
}

QByteArray encode_text(const TextFile& file) {
  QString text = joined(file);
  if (!file.format.utf8) return text.toLatin1();
  return (file.format.bom ? QByteArray(utf8_bom) : QByteArray()) + text.toUtf8();
}

TextFile lay_out_lines(const TextFile& original, const QStringList& lines) {
  TextFile file;
  file.format = original.format;
  if (lines.isEmpty()) return file;
  const qsizetype old_count = original.lines.size();
  const qsizetype new_count = lines.size();
  qsizetype unchanged = 0;
  while (unchanged < old_count && unchanged < new_count &&
         original.lines[unchanged].text == lines[unchanged]) {
    ++unchanged;
  }
  file.lines.clear();
  for (qsizetype i = 0; i < new_count; ++i) {
    TextLine line{lines[i], QString()};
    if (i + 1 < new_count) {
      qsizetype partner = i < unchanged ? i : i - new_count + old_count;
      bool paired = partner >= 0 && (i < unchanged || partner >= unchanged);
      // The file's last line had no line end: a line that now follows it gets the usual one.
      if (paired && !original.lines[partner].end.isEmpty()) {
        line.end = original.lines[partner].end;
      } else {
        line.end = original.format.line_end;
      }
    }
    file.lines.append(line);
  }
  return file;
}

std::optional<UnencodableCharacter> first_unencodable(const TextFile& file) {
  if (file.format.utf8) return std::nullopt;
  for (qsizetype line = 0; line < file.lines.size(); ++line) {
    const QString text = file.lines[line].text + file.lines[line].end;
    for (qsizetype at = 0; at < text.size(); ++at) {
      char32_t ch = text[at].unicode();
      if (ch < 0x100) continue;
      if (QChar::isHighSurrogate(ch) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        ch = QChar::surrogateToUcs4(text[at], text[at + 1]);
      }
      return UnencodableCharacter{ch, line + 1, at + 1};
    }
  }
  return std::nullopt;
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

bool write_text_file(const QString& name, const TextFile& file, QString& error) {
  QSaveFile out(name);
  if (!out.open(QIODevice::WriteOnly) || out.write(encode_text(file)) < 0 || !out.commit()) {
    error = QStringLiteral("Cannot write file \"%1\": %2").arg(name, out.errorString());
    return false;
  }
  return true;
}

}  // namespace tessera::workbench
