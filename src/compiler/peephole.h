// The peephole optimiser: staged runs of assembler lines are rewritten by rules on their way to the file.
#pragma once

namespace tessera {

struct Compilation;

class Peephole {
 public:
  explicit Peephole(Compilation& c) : c(c) {}
  void peephole_init();
  void peephole_free();
  // Writes a run of staged text items (each zero-terminated) from start to end with the rules applied.
  void optimize_run(const char* start, const char* end);

 private:
  Compilation& c;
};

}  // namespace tessera
