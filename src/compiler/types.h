// Types and limits shared by every part of the compiler.
#pragma once

#include <cstdint>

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

// Limits that users can run into; each has its diagnostic.
constexpr int sNAMEMAX = 31;         // characters of a name
constexpr int sEXPMAX = 19;          // characters of a name in the AMX tables
constexpr int sMAXARGS = 64;         // arguments of a function
constexpr int sMAXLOOP = 23;         // nested loops
constexpr int sSTKMAX = 80;          // cells of the parser stack
constexpr int sSTG_MAX = 20480;      // bytes of the staging buffer
constexpr int sMAX_ERRORS = 25;      // errors after which the next one abandons the compilation
constexpr int sMAX_MESSAGE = 127;    // characters of an expanded message text
constexpr int sOPTION_SLOTS = 100;   // slots of a response file's option table (slot 0 unused)
constexpr int sDEF_LITMAX = 500;     // initial cells of the literal pool, and its growth step
constexpr int sDEF_AMXSTACK = 4096;  // default stack and heap size in cells

}  // namespace tessera
