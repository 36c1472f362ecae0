#include "declarations.h"

#include "context.h"

namespace tessera {

void Parser::parse_program() {
  while (c.reading_source) c.reader.next_source_line();
}

}  // namespace tessera
