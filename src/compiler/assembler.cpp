#include "assembler.h"

#include "context.h"

namespace tessera {

void Assembler::assemble() {}

}  // namespace tessera
