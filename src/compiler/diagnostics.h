// Diagnostics: every problem is reported through report_error with a number whose class (error, fatal error,
// warning) decides whether it is counted, whether it stops the compilation and whether it is shown in this
// pass.
#pragma once

#include <initializer_list>
#include <vector>

#include "diag_arg.h"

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

// The class word of a diagnostic number: "error", "fatal error" or "warning".
const char* diagnostic_class_word(int number);

class Diagnostics {
 public:
  explicit Diagnostics(Compilation& c) : c(c) {}

  // Returns 0 when it returns at all: a fatal error, the error after the limit and an abort asked for by the
  // console end the compilation with a CompilationAbort.
  int report_error(int number, std::initializer_list<DiagArg> args = {});
  int report_error_args(int number, const std::vector<DiagArg>& args);
  void set_error_state(int mode);

  int error_count = 0;
  int warning_count = 0;
  bool error_suppressed = false;
  int error_range_start = -1;
  // Diagnostics not shown (of the first pass, or of a suppressed statement): a function body that had one is
  // parsed again in the second pass rather than stepped over.
  int diagnostics_dropped = 0;

 private:
  // Whether a diagnostic is reported at all: fatal errors always, the others only in the generating pass and
  // while errors are not suppressed.
  bool is_shown(int number) const;
  [[noreturn]] void abandon(int jmpcode);
  void discard_asm_file();
  Compilation& c;
};

}  // namespace tessera
