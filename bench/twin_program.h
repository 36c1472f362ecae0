// Twin programs: one generated program written both in C and in the language, line for line, for the compile
// benchmark and the differential tests. The same options give the same program, byte for byte, in each
// language. With `print`, main prints its running result after every call and the program state at its end,
// so that the C twin built by a C compiler and the script twin run on the abstract machine must print exactly
// the same lines.
//
// The programs avoid everything the two languages define differently: every value is a 32-bit cell that
// wraps; division and remainder only see a non-negative left operand and a positive divisor; shifts are by
// literals of 1 to 12; a statement that calls a function reads no global and no array besides the call, so
// that C's unspecified evaluation order cannot matter; no "break" or "continue" inside a switch; every array
// index is in range; every local is initialised; comparisons and "!" (which the language tags "bool") are
// used only as tests, operands of "&&" and "||", or values to store, never as operands of arithmetic.
#pragma once

#include <cstdint>
#include <string>

namespace tessera::twins {

enum class Lang { c, script };

struct TwinOptions {
  Lang lang = Lang::script;
  long lines = 10000;  // about this many lines are written
  std::uint64_t seed = 1;
  bool print = false;  // define the string function and print main's running result
};

// What a program holds, for the benchmark's and the tests' summaries.
struct TwinStats {
  long lines = 0;
  long functions = 0;
  long globals = 0;   // scalars and arrays
  long uncalled = 0;  // functions no other function calls
  long called_by_main = 0;
  long max_cost = 0;  // the largest estimated number of statements one call of a function runs
};

std::string generate_twin(const TwinOptions& options, TwinStats* stats = nullptr);

}  // namespace tessera::twins
