/*
 * Converts diagnostic records into text markers: a record's line and byte columns are mapped to a
 * cursor selection in the document, which then follows later edits. Byte columns are translated to
 * character indexes by walking the line and counting each character's UTF-8 length, or one byte
 * per character for other encodings.
 */
#include "diagnostic_markers.h"

#include <QTextBlock>
#include <QTextDocument>

namespace tessera::workbench {

// Falls through to an empty string for a value outside the three enumerators.
QString kind_word(MarkerKind kind) {
  switch (kind) {
    case MarkerKind::error:
      return QStringLiteral("error");
    case MarkerKind::fatal:
      return QStringLiteral("fatal error");
    case MarkerKind::warning:
      return QStringLiteral("warning");
  }
  return QString();
}

// Reads the block under the selection's start each time, so the line follows edits; 0 when the
// cursor has no document.
int DiagnosticMarker::line() const {
  return range.document() ? range.document()->findBlock(range.selectionStart()).blockNumber() + 1 : 0;
}

QString DiagnosticMarker::tooltip() const {
  // The number is zero-padded to three digits: kind error, number 26, text "x" gives "error 026:
  // x".
  return QStringLiteral("%1 %2: %3")
      .arg(kind_word(entry.kind))
      .arg(entry.number, 3, 10, QLatin1Char('0'))
      .arg(entry.text);
}

// Byte column 1 is character 0. Example in UTF-8: line "é=1", column 3 gives bytes 2; "é" (U+00E9)
// costs 2, so the result is 1. A column that falls inside a multi-byte character lands just after
// it.
qsizetype character_of_byte_column(const QString& line, int byte_column, bool utf8) {
  qsizetype bytes = byte_column - 1;
  if (bytes <= 0) return 0;
  if (!utf8) return std::min<qsizetype>(bytes, line.size());
  qsizetype i = 0;
  while (i < line.size() && bytes > 0) {
    char32_t c = line[i].unicode();
    qsizetype width = 1;
    if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(line[i], line[i + 1]);
      width = 2;
    }
    // UTF-8 lengths: 1 byte below U+0080, 2 below U+0800, 3 below U+10000, 4 for a surrogate
    // pair's code point.
    bytes -= c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    i += width;
  }
  return i;
}

// Without usable columns (none, or end not past start) the whole line is selected; otherwise at
// least one character is selected, with the end kept within the line.
std::optional<DiagnosticMarker> place_marker(QTextDocument* document, const DiagnosticEntry& entry,
                                             bool utf8) {
  QTextBlock block = document->findBlockByNumber(entry.line - 1);
  if (entry.line < 1 || !block.isValid()) return std::nullopt;
  QTextCursor range(block);
  const QString text = block.text();
  qsizetype start = 0;
  qsizetype end = text.size();
  if (entry.column > 0 && entry.end_column > entry.column) {
    start = character_of_byte_column(text, entry.column, utf8);
    end = std::max(start + 1, character_of_byte_column(text, entry.end_column, utf8));
    end = std::min(end, text.size());
  }
  range.setPosition(block.position() + int(start));
  range.setPosition(block.position() + int(end), QTextCursor::KeepAnchor);
  return DiagnosticMarker{entry, range};
}

}  // namespace tessera::workbench
