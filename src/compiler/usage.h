// Usage analysis between the passes, the unused-symbol warnings, the entry check and the cross-reference
// report.
#pragma once

#include "host.h"

namespace tessera {

struct Compilation;
struct Symbol;
class SymbolTable;

class Usage {
 public:
  explicit Usage(Compilation& c) : c(c) {}

  static int count_referrers(const Symbol* sym);
  // Clears the usage of functions that no used function refers to, and of what only they used.
  void reduce_usage();
  // The kinds of unused symbols test_symbols reports besides variables and functions.
  struct Reported {
    bool labels = false;
    bool constants = false;
  };
  // Reports unused symbols of `level` and deeper; true when the table holds an entry point (public or main).
  bool test_symbols(SymbolTable& root, int level, Reported also);
  void write_xref_report(HostHandle report);  // NO_HANDLE: the console

 private:
  Compilation& c;
};

}  // namespace tessera
