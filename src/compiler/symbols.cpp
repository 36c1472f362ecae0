#include "symbols.h"

#include "context.h"

namespace tessera {

void Symbols::delete_global_symbols(int, bool, bool) {}
void Symbols::delete_local_symbols(int, bool, bool) {}

}  // namespace tessera
