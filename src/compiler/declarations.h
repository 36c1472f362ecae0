// The program parse loop and the global declarations.
#pragma once

#include "types.h"

namespace tessera {

struct Compilation;

class Parser {
 public:
  explicit Parser(Compilation& c) : c(c) {}
  // Parses declarations until the source ends.
  void parse_program();
  // Reads an expression whose value must be known now; true when it was constant. `tag` may be null.
  bool const_expression(cell& value, int* tag);

  // "#pragma align": the next global or static variable, local array or function is aligned first.
  bool data_align_pending = false;

 private:
  Compilation& c;
};

}  // namespace tessera
