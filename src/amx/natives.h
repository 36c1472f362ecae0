// The natives that amxrun provides to every program, as declared in include/amxrun.inc.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "machine.h"

namespace tessera::amx {

// print, printf and getchar, writing to `out` and reading from `in` (both must outlive the table's use).
NativeTable host_natives(std::ostream& out, std::istream& in);

// The text printf writes for a format and its arguments, each argument being the data address of its value.
// Conversions: %d %i %c %s %x %f (the cell as a single-precision float) and %%, each with optional flags
// ("-", "+", " ", "0", "#"), width and precision.
std::string format_text(const Machine& amx, const std::string& format, std::span<const cell> args);

}  // namespace tessera::amx
