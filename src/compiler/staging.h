// The staging buffer through which every line of assembler text passes.
#pragma once

namespace tessera {

struct Compilation;

class Staging {
 public:
  explicit Staging(Compilation& c) : c(c) {}
  void reset_pass();
  void free_staging();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
