#include "peephole.h"

#include <cstring>

#include "context.h"

namespace tessera {

void Peephole::peephole_init() {}

void Peephole::peephole_free() {}

// No rules yet: every line is written as it stands. The first pass writes nothing, so it skips the work.
void Peephole::optimize_run(const char* start, const char* end) {
  if (c.sc_status != statGENERATE) return;
  while (start < end) {
    const std::size_t length = std::strlen(start);
    if (length > 0 && !is_staging_marker(*start)) c.staging.write_output(std::string_view(start, length));
    start += length > 0 && is_staging_marker(*start) ? 1 : length + 1;
  }
}

}  // namespace tessera
