// The compiler's limits. The table holds every limit that ends a compilation with fatal error 102 ("the %s is
// full"): its name as that message shows it, its largest allowed count and what it counts; check_limit is the
// one comparison against it. Below the table stand the limits that have a diagnostic of their own.
//
// (The file is not called limits.h: the compiler's directory is on the include path, and the name would hide
// the C library's header of that name.)
#pragma once

#include <climits>
#include <cstdint>
#include <iterator>

namespace tessera {

struct Compilation;

// The values of the limits that are fatal error 102.
constexpr int sMAX_STATEMENT_NESTING = 1000;  // statements open inside one another
constexpr int sMAX_CASES = 65536;             // case values of one switch, each value of a range counted
constexpr int sMAXLOOP = 23;                  // loops open inside one another in one function
constexpr int sMAX_RESPONSE_NESTING = 32;     // response files open inside one another
constexpr int sOPTION_SLOTS = 100;            // slots of a response file's option table (slot 0 unused)
constexpr int sSTKMAX = 80;                   // cells of the parser stack
constexpr int sSTG_MAX = 20480;               // bytes of the staging buffer
constexpr int sDEF_LITMAX = 500;              // initial cells of the literal pool, and its growth step
constexpr int sEXPR_NESTMAX = 200;            // expression levels open inside one another
constexpr int sMAX_INCLUDE_DEPTH = 11;        // included files open inside one another below the main file

// The limits that are fatal error 102, one enumerator per row of kLimits, in its order.
enum class Limit : int {
  StatementNesting,
  CaseTable,
  LoopTable,
  ResponseNesting,
  ResponseArguments,
  ParserStack,
  StagingBuffer,
  LiteralTable,
  ExpressionNesting,
  IncludeStack,
};

struct LimitRow {
  Limit limit;
  const char* name;  // the %s of "the %s is full"
  std::int64_t max;  // the largest count that fits
  const char* counts;
};

// Two rows share the name "option table": a response file's arguments and the response files nested inside
// one another fill the same table.
inline constexpr LimitRow kLimits[] = {
    {Limit::StatementNesting, "statement nesting", sMAX_STATEMENT_NESTING,
     "statements open inside one another: blocks and the bodies of if, else, loops and switch clauses "
     "(the parser recurses once per level, and a deeper nesting must end before the machine's stack does)"},
    {Limit::CaseTable, "case table", sMAX_CASES,
     "the case values of one switch, every value that a range covers counted"},
    {Limit::LoopTable, "loop table", sMAXLOOP, "loops open inside one another"},
    {Limit::ResponseNesting, "option table", sMAX_RESPONSE_NESTING,
     "response files read inside one another: a deeper chain is a cycle or a mistake, and ends here "
     "instead of recursing until the machine's stack runs out"},
    {Limit::ResponseArguments, "option table", sOPTION_SLOTS - 1, "the arguments of one response file"},
    {Limit::ParserStack, "parser stack", sSTKMAX,
     "cells saved by constructs open inside one another: two for each parenthesised expression and for each "
     "condition"},
    {Limit::StagingBuffer, "staging buffer", sSTG_MAX, "bytes of code staged at one time"},
    {Limit::LiteralTable, "literal table", INT_MAX - sDEF_LITMAX,
     "cells of the literal pool, stored or counted as runs of zeros (the margin keeps its growth by "
     "sDEF_LITMAX cells within an int)"},
    {Limit::ExpressionNesting, "expression nesting", sEXPR_NESTMAX,
     "expression levels open inside one another: operators, calls, indices, tag overrides, literal arrays"},
    {Limit::IncludeStack, "include stack", sMAX_INCLUDE_DEPTH,
     "included files open inside one another below the main file (a file that includes itself ends here)"},
};

constexpr const LimitRow& limit_row(Limit limit) {
  return kLimits[static_cast<int>(limit)];
}

constexpr bool rows_follow_the_enumerators() {
  for (int i = 0; i < static_cast<int>(std::size(kLimits)); ++i) {
    if (static_cast<int>(kLimits[i].limit) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_enumerators(), "kLimits must list the limits in the order of Limit");

// Fatal error 102 with the limit's name when `count` is above its largest value; `count` is what the table
// would hold once the new entry is in.
void check_limit(Compilation& c, Limit limit, std::int64_t count);
// Fatal error 102 with the limit's name when the table could not grow (memory ran out) below its value.
[[noreturn]] void report_limit_full(Compilation& c, Limit limit);

// Limits with a diagnostic of their own.
constexpr int sNAMEMAX = 31;     // characters of a name: a longer one is cut (warning 200)
constexpr int sEXPMAX = 19;      // characters of a name in the AMX tables: a longer one is cut (warning 220)
constexpr int sMAXARGS = 64;     // arguments of a function (error 45)
constexpr int sMAX_ERRORS = 25;  // errors after which the next one abandons the compilation
constexpr int sMAX_MESSAGE = 127;  // characters of an expanded message text: the rest is cut
// Others belong to one subsystem and stand beside it: sDIMEN_MAX (symbols.h), sMAX_DATA_CELLS (locals.h),
// sMAX_IMAGE (codegen.h), sMAX_DATAALIGN (options.h), sMNEMONIC_MAX (directives.h), sMAX_RATIONAL_DIGITS
// (tokenizer.h).

}  // namespace tessera
