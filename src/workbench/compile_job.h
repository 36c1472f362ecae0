// The compilations the window starts, run on its worker thread, with the diagnostics collected as records
// while the compiler also writes them to its error file.
#pragma once

#include <string>
#include <vector>

#include "diagnostic_markers.h"

namespace tessera::workbench {

// Compiles small-scripts/override.sma below the current directory, as the compile command does.
int compile_override_recording(std::vector<DiagnosticEntry>& diagnostics);
// Compiles `source` with the include directory ./small-scripts/include and the error file option given.
int compile_file_recording(const std::string& source, const std::string& error_option,
                           std::vector<DiagnosticEntry>& diagnostics);

}  // namespace tessera::workbench
