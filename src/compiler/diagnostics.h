// Diagnostics: every problem is reported by name (report_error, or report_fatal for those that end the
// compilation); the class of its number (error, fatal error, warning) decides whether it is counted, whether
// it stops the compilation and whether it is shown in this pass. A shown diagnostic becomes a record, which
// the error file or the host is given.
#pragma once

#include <initializer_list>
#include <vector>

#include "diagnostic_record.h"
#include "messages.h"
#include "types.h"

namespace tessera {

struct Compilation;

enum : int {
  errENABLE = 0,    // report errors again
  errSUPPRESS = 1,  // suppress errors until the next statement
  errMARKLINE = 2,  // a construct that may span lines starts at the current line
  errNOMARK = 3,    // no construct is open
};

// The non-local exit to the clean-up of compiler_run, carrying the jump code (2 abandoned, 3 usage exit).
struct CompilationAbort {
  int jmpcode;
};

class Diagnostics {
 public:
  explicit Diagnostics(Compilation& c) : c(c) {}

  // An error or a warning. Returns 0 when it returns at all: the error after the limit and an abort asked for
  // by the console end the compilation with a CompilationAbort.
  int report_error(Diag d, std::initializer_list<DiagArg> args = {});
  // A fatal error: always shown, and the compilation ends with a CompilationAbort.
  [[noreturn]] void report_fatal(Diag d, std::initializer_list<DiagArg> args = {});
  // The record of a diagnostic at the place being read: file, line (and the line a construct began on),
  // the columns of the last token read when it is on that line.
  Diagnostic make_record(Diag d, const std::vector<DiagArg>& args) const;
  void set_error_state(int mode);

  int error_count = 0;
  int warning_count = 0;
  bool error_suppressed = false;
  int error_range_start = -1;
  // Diagnostics not shown (of the first pass, or of a suppressed statement): a function body that had one is
  // parsed again in the second pass rather than stepped over.
  int diagnostics_dropped = 0;
  // Diagnostics inside a declaration that nothing uses are shown too (see RunSettings).
  bool report_unused_declarations = false;
  // The symbol the next diagnostics are about (set while the unused symbols are reported), or none.
  const SourcePlace* symbol_place = nullptr;

 private:
  // Whether a diagnostic is reported at all: fatal errors always, the others only in the generating pass (and
  // in its unused declarations when asked to) and while errors are not suppressed.
  bool is_shown(Diag d) const;
  // Counts, records and passes on a shown diagnostic; returns only for an error within the limit or a
  // warning.
  void report(Diag d, const std::vector<DiagArg>& args);
  [[noreturn]] void abandon(int jmpcode);
  void discard_asm_file();
  Compilation& c;
};

}  // namespace tessera
