#include "directives.h"

#include "context.h"

namespace tessera {

// Until the directives are carried out, empty lines are consumed and every other line is source.
int Directives::handle_directive() {
  const char* p = c.reader.line_cursor;
  while (is_blank(*p)) ++p;
  if (*p == '\0') return 1;
  return skiplevel;
}

}  // namespace tessera
