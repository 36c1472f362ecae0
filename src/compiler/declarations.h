// The program parse loop and the global declarations.
#pragma once

namespace tessera {

struct Compilation;

class Parser {
 public:
  explicit Parser(Compilation& c) : c(c) {}
  // Parses declarations until the source ends.
  void parse_program();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
