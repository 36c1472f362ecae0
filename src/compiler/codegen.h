// Segments, labels, debug directives and the stack frame of the generated assembler text.
#pragma once

#include <string>

#include "types.h"

namespace tessera {

struct Compilation;

class Codegen {
 public:
  explicit Codegen(Compilation& c) : c(c) {}
  void emit_exit_point();
  void emit_file_info(const std::string& name, int number);
  void emit_trailer();

  cell code_idx = 0;  // the running size of the code segment in bytes

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
