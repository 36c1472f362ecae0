#include "declarations.h"

#include "context.h"

namespace tessera {

// Until declarations are parsed, the program is read token by token to its end, so that both passes read the
// whole source; the literals of each token are dropped at once.
void Parser::parse_program() {
  while (c.tokenizer.next_token() != 0) c.literals.litidx = 0;
}

}  // namespace tessera
