// The abstract machine's speed on a tight loop: instructions per second.
//
//   amx_bench [iterations] [runs]
//
// The loop sums a counter into a local variable, the way compiled code does: frame-relative loads and stores,
// arithmetic and a conditional jump, seven instructions an iteration.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "amx_builder.h"
#include "machine.h"
#include "natives.h"

namespace {

using namespace tessera::amx;
using tessera::test::AmxBuilder;

constexpr long long kInstructionsPerIteration = 7;
constexpr long long kInstructionsOutsideTheLoop = 11;  // main's entry (7) and exit (3), the exit point's halt

AmxFile loop_program(cell iterations) {
  AmxBuilder b;
  b.label("main").main("main")
      .op(OP_PROC)
      .op(OP_STACK, -8)  // i at FRM-4, sum at FRM-8
      .op(OP_CONST_PRI, iterations).op(OP_STOR_S_PRI, -4)
      .op(OP_ZERO_S, -8)
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_JZER, "done")
      .label("loop")
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_LOAD_S_ALT, -8)
      .op(OP_ADD)
      .op(OP_STOR_S_PRI, -8)
      .op(OP_DEC_S, -4)
      .op(OP_LOAD_S_PRI, -4)
      .op(OP_JNZ, "loop")
      .label("done")
      .op(OP_LOAD_S_PRI, -8)
      .op(OP_STACK, 8)
      .op(OP_RETN);
  return b.build();
}

}  // namespace

int main(int argc, char** argv) {
  const long long iterations = argc > 1 ? std::atoll(argv[1]) : 50'000'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (iterations <= 0 || iterations > 0x7FFFFFFF || runs <= 0) {
    std::fprintf(stderr, "usage: amx_bench [iterations, 1 to 2147483647] [runs]\n");
    return 2;
  }
  std::ostringstream out;
  std::istringstream in;
  Machine machine(loop_program(static_cast<cell>(iterations)), host_natives(out, in));
  // The sum of 1 .. n, modulo 2 to the 32nd, proves the loop ran to its end.
  const auto n = static_cast<unsigned long long>(iterations);
  const auto expected = static_cast<cell>(static_cast<std::uint32_t>(n * (n + 1) / 2));
  const long long instructions = iterations * kInstructionsPerIteration + kInstructionsOutsideTheLoop;

  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = machine.run_main();
    const auto stop = std::chrono::steady_clock::now();
    if (!r.ok() || r.pri != expected) {
      std::fprintf(stderr, "amx_bench: wrong result %d (expected %d): %s\n", r.pri, expected, r.message.c_str());
      return 1;
    }
    if (r.instructions != static_cast<std::uint64_t>(instructions)) {
      std::fprintf(stderr, "amx_bench: the machine counted %llu instructions, the loop has %lld\n",
                   static_cast<unsigned long long>(r.instructions), instructions);
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("%lld instructions per run (%lld iterations of %lld), %d runs\n", instructions, iterations,
              kInstructionsPerIteration, runs);
  std::printf("median %.3f s, best %.3f s\n", median, seconds.front());
  std::printf("%.0f million instructions per second (median), %.0f (best)\n", instructions / median / 1e6,
              instructions / seconds.front() / 1e6);
  return 0;
}
