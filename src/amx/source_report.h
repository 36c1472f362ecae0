// Where a stopped run was, in the script's terms: the source line and function of the instruction it stopped
// at, the call stack (innermost first) read from the frame chain, and the values of the stopped function's
// arguments and locals that the symbol records describe. Built from the machine's registers and memory as
// the run left them; every read is checked, so a damaged stack only shortens the report.
#pragma once

#include <string>
#include <vector>

#include "debug_info.h"
#include "machine.h"

namespace tessera::amx {

struct SourceReport {
  // What to append to the one-line message: " (scripts/be.sma:4, in g)"; empty without line or symbol records.
  std::string where;
  // The lines after it, each ready to print: "  at g (scripts/be.sma:4)" per frame, then the variables.
  std::vector<std::string> details;
};

// The report for a run of `m` stopped at code address `stop` (the faulting instruction, the "halt", or where
// the budget ran out). Empty when `info` holds neither lines nor symbols: the message stays as it was.
SourceReport source_report(const DebugInfo& info, const Machine& m, cell stop);

// "g (scripts/be.sma:4)", "main (line 9)" or "0x00000040": a code address in the script's terms.
std::string describe_address(const DebugInfo& info, cell address);

}  // namespace tessera::amx
