// The natives that amxrun provides to every program, as declared in include/amxrun.inc.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "machine.h"

namespace tessera::amx {

// print, printf and getchar, writing to `out` and reading from `in` (both must outlive the table's use), and
// the single-precision natives of add_float_natives. Once `out` has failed, print, printf and getchar stop
// the run with a NativeError ("cannot write the output").
NativeTable host_natives(std::ostream& out, std::istream& in);

// The natives of include/float.inc, on IEEE 754 single-precision values held in cells (the tag Float): float
// (an integer to Float), floatstr (a string to Float), floatadd, floatsub, floatmul, floatdiv (x/0 is an
// infinity, 0/0 a NaN: never a fault), floatneg, floatabs, floatfract, floatsqroot, floatcmp (-1, 0 or 1; 1
// when either side is NaN) and floatround (to a cell, by mode: 0 nearest with halves away from zero, 1 floor,
// 2 ceil, 3 toward zero, 4 nearest with halves to even; NaN is 0, values beyond a cell its nearest end). A
// NaN result is always the quiet NaN 0x7FC00000.
void add_float_natives(NativeTable& table);

// The text printf writes for a format and its arguments, each argument being the data address of its value.
// Conversions: %d %i %c %s %x %f (the cell as a single-precision float) and %%, each with optional flags
// ("-", "+", " ", "0", "#"), width and precision.
std::string format_text(const Machine& amx, const std::string& format, std::span<const cell> args);

}  // namespace tessera::amx
