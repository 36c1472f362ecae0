// Finding the file and line that a line of the error file names.
#pragma once

#include <QString>
#include <optional>

namespace tessera::workbench {

struct DiagnosticPlace {
  QString file;
  int line;  // 1-based
};

// "name(12) : error 026: ..." names line 12 of name; "name(3 -- 12) : ..." names line 12, where the compiler
// was when it found the problem in a construct that began on line 3. Other lines name no place.
std::optional<DiagnosticPlace> parse_diagnostic_line(const QString& text);

}  // namespace tessera::workbench
