// Reading and writing the editor's files so that saving gives back the bytes that were read: the encoding,
// the byte-order mark and every line's own line end.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessera::workbench {

// How a file's text is stored. A file that is valid UTF-8 (with or without a byte-order mark) is read as
// UTF-8; any other file is taken to be in a single-byte code page and read as Latin-1, which gives each byte
// the character of the same number, so that every byte comes back unchanged whatever the code page was.
struct TextFormat {
  bool utf8 = true;
  bool bom = false;                         // a UTF-8 byte-order mark begins the file
  QString line_end = QStringLiteral("\n");  // the file's most frequent line end, given to lines that are new
};

// One line and the line end that follows it (LF, CR LF, a lone CR, or a Unicode paragraph separator, as
// read); the last line of a file has none.
struct TextLine {
  QString text;
  QString end;
};

struct TextFile {
  QList<TextLine> lines{TextLine{}};  // never empty
  TextFormat format;

  // The lines as the editor holds them, one per line, separated by LF.
  QString text() const;
};

TextFile decode_text(const QByteArray& bytes);
QByteArray encode_text(const TextFile& file);

// The editor's lines laid over the file they came from: the lines at the start that are unchanged keep their
// line ends, the others are paired with the file's lines from the end (so an edited line, and the lines
// after an insertion or a deletion, keep theirs too), and a line that has no partner gets the file's most
// frequent line end.
TextFile lay_out_lines(const TextFile& original, const QStringList& lines);

// A character that the file's encoding cannot hold, and where it is (line and column from 1).
struct UnencodableCharacter {
  char32_t character = 0;
  qsizetype line = 0;
  qsizetype column = 0;
};
std::optional<UnencodableCharacter> first_unencodable(const TextFile& file);

// The file's text, or an error message in `error`.
bool read_text_file(const QString& name, TextFile& file, QString& error);
// Replaces the file as a whole, so a failed write leaves the old file.
bool write_text_file(const QString& name, const TextFile& file, QString& error);

}  // namespace tessera::workbench
