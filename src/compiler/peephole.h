// The peephole optimiser.
#pragma once

namespace tessera {

struct Compilation;

class Peephole {
 public:
  explicit Peephole(Compilation& c) : c(c) {}
  void peephole_init();
  void peephole_free();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
