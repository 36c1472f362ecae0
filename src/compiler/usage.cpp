#include "usage.h"

#include "context.h"

namespace tessera {

void Usage::write_xref_report(HostHandle) {}
void Usage::reduce_usage() {}
bool Usage::test_symbols() {
  return true;
}

}  // namespace tessera
