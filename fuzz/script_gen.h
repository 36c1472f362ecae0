// A generator of valid scripts, driven by the fuzzer's bytes: globals (cells and arrays), functions with
// value, reference and array arguments, locals, loops, if, switch, expressions with every operator, calls and
// printf output. Every program it writes compiles and ends: loops count to a small bound with a counter the
// body never writes, a function calls only functions written before it, array indices are masked into range
// and divisors are made odd, so that nothing depends on the debug level or on undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessera::fuzz {

// Hands out choices from the fuzzer's bytes; once they run out every choice is 0, the smallest production.
class ByteSource {
 public:
  explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // A number from 0 to n - 1 (n above 0).
  unsigned below(unsigned n);
  bool chance(unsigned one_in) { return below(one_in) == 0; }
  bool exhausted() const { return at_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The script the bytes choose. Its opaque twin makes the same choices but writes every literal of an
// expression as (literal + zero), with zero a global the program never writes, so that nothing is folded at
// compile time: both must print the same.
std::string generate_script(std::span<const std::uint8_t> bytes, bool opaque = false);

}  // namespace tessera::fuzz
