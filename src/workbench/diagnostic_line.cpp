/*
 * Recognises the compiler's diagnostic line format with one static regular expression and returns
 * the named file and line.
 */
#include "diagnostic_line.h"

#include <QRegularExpression>

namespace tessera::workbench {

std::optional<DiagnosticPlace> parse_diagnostic_line(const QString& text) {
  static const QRegularExpression form(QStringLiteral(R"(^(.+)\((\d+)(?: -- (\d+))?\) : [a-z ]+ \d{3}: )"));
  QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  // When the " -- " form is present, group 3 (the later line) wins over group 2; a number that
  // does not fit an int or is below 1 yields none.
  int line = (m.hasCaptured(3) ? m.captured(3) : m.captured(2)).toInt(&ok);
  if (!ok || line < 1) return std::nullopt;
  return DiagnosticPlace{m.captured(1), line};
}

}  // namespace tessera::workbench
