// The assembler: assembler text in, AMX file out.
#pragma once

namespace tessera {

struct Compilation;

class Assembler {
 public:
  explicit Assembler(Compilation& c) : c(c) {}
  // Assembles the text of the assembler file into the AMX file.
  void assemble();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
