#include "staging.h"

#include "context.h"

namespace tessera {

void Staging::reset_pass() {}
void Staging::free_staging() {}

}  // namespace tessera
