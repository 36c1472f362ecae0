// The diagnostics of the last compile as the window shows them: rows of the diagnostics list and markers in
// the editor's text, made from the compiler's diagnostic records.
#pragma once

#include <QList>
#include <QString>
#include <QTextCursor>
#include <optional>

class QTextDocument;

namespace tessera::workbench {

enum class MarkerKind { error, fatal, warning };

// A diagnostic record in the window's own terms.
struct DiagnosticEntry {
  MarkerKind kind = MarkerKind::error;
  int number = 0;
  QString file;  // as the compiler named it: relative to the directory compiled from, or absolute
  int line = 0;  // 1-based
  // The token's byte columns in the line (from 1, end just past it); 0 when the record has none.
  int column = 0;
  int end_column = 0;
  QString text;  // the message, without its line end
};

// "error", "fatal error" or "warning".
QString kind_word(MarkerKind kind);

// A diagnostic placed in the editor: `range` selects its token (or its whole line when the record has no
// columns). The cursor belongs to the document, so the marker moves with the edits made after the compile.
struct DiagnosticMarker {
  DiagnosticEntry entry;
  QTextCursor range;
  int line() const;  // the line the marker is on now, 1-based
  QString tooltip() const;
};

// The character index in `line` of a byte column counted in the file's encoding (UTF-8, or one byte per
// character), clamped to the line.
qsizetype character_of_byte_column(const QString& line, int byte_column, bool utf8);

// Places the entry in `document`, whose lines were read from a file in UTF-8 or not; none when its line is
// beyond the document.
std::optional<DiagnosticMarker> place_marker(QTextDocument* document, const DiagnosticEntry& entry,
                                             bool utf8);

}  // namespace tessera::workbench
