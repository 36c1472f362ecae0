// Types shared by every part of the compiler, and its limits (compiler_limits.h).
#pragma once

#include <cstdint>

#include "compiler_limits.h"

namespace tessera {

// The unit of all values, addresses and sizes of the abstract machine.
using cell = std::int32_t;
using ucell = std::uint32_t;

// The pass status.
enum : int {
  statIDLE = 0,      // outside the passes
  statCOLLECT = 1,   // first pass: collect declarations and usage, write nothing
  statGENERATE = 2,  // second pass: write code, report everything
  statDISCARD = 3,   // second pass, inside an unused declaration: parse, write nothing
};

// Storage classes of symbols.
enum StorageClass : std::int8_t {
  sGLOBAL = 0,       // the global table
  sLOCAL = 1,        // on the stack: arguments and local variables
  sLOCALSTATIC = 2,  // a static local: in the data segment, visible only in its block
};

// The limits that users can run into are in compiler_limits.h.
constexpr int sDEF_AMXSTACK = 4096;  // default stack and heap size in cells

// Where a name was written: the file's number in this pass, its line, and its byte columns counted from 1,
// `end_column` just past its last character; line 0 when unknown.
struct SourcePlace {
  int file = 0;
  int line = 0;
  int column = 0;
  int end_column = 0;
};

}  // namespace tessera
