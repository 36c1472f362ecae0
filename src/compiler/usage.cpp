#include "usage.h"

#include "context.h"

namespace tessera {

// Not built yet.
int Usage::count_referrers(const Symbol*) {
  return 0;
}
void Usage::write_xref_report(HostHandle) {}
void Usage::reduce_usage() {}
bool Usage::test_symbols(SymbolTable&, int, bool, bool) {
  return true;
}

}  // namespace tessera
