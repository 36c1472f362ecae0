// Usage analysis, the cross-reference report and the entry check.
#pragma once

#include "host.h"

namespace tessera {

struct Compilation;

class Usage {
 public:
  explicit Usage(Compilation& c) : c(c) {}
  void write_xref_report(HostHandle report);  // NO_HANDLE: the console
  void reduce_usage();
  // Reports unused symbols; returns true when the program has an entry point.
  bool test_symbols();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
