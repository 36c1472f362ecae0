#include "peephole.h"

#include "context.h"

namespace tessera {

void Peephole::peephole_init() {}
void Peephole::peephole_free() {}

}  // namespace tessera
