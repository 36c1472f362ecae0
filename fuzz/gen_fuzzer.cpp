// Fuzz target: the generator of valid scripts feeding the compiler, and a differential check on what the
// programs print. Each generated program must compile at -d0, -d1 and -d3 and print the same at each level;
// its opaque twin (no literal that the compiler could fold) must print the same again. The programs are built
// so that no run faults, so a fault is a finding too. Runs that reach the budget prove nothing and are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "script_gen.h"

namespace {

using namespace tessera;
using namespace tessera::fuzz;

constexpr std::uint64_t kDiffBudget = 2'000'000;

std::string describe(const Outcome& o) {
  if (!o.loaded) return "not loaded: " + o.load_error;
  std::string s = o.error == amx::RunErrorKind::none ? "halt " + std::to_string(o.halt_code) : o.message;
  return s + "\n--- output ---\n" + o.output;
}

// Compiles and runs at one level; a script the generator wrote must compile.
Outcome compile_and_run(const std::string& source, const char* level) {
  const Compiled compiled = compile_in_memory(source, {level});
  if (compiled.status > 1 || !compiled.amx)
    finding(std::string("a generated script does not compile at ") + level, source + "\n--- compiler ---\n" +
                                                                                 compiled.console);
  Outcome o = run_file(*compiled.amx, kDiffBudget);
  if (!o.loaded) finding(std::string("a generated program does not load at ") + level, source + describe(o));
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.halt_code == b.halt_code && a.output == b.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  const std::string source = generate_script({data, size});
  const char* const levels[] = {"-d0", "-d1", "-d3"};
  Outcome runs[3];
  for (int i = 0; i < 3; ++i) {
    runs[i] = compile_and_run(source, levels[i]);
    if (runs[i].error == amx::RunErrorKind::budget_exhausted) return 0;
  }
  for (int i = 0; i < 3; ++i) {
    if (runs[i].error != amx::RunErrorKind::none)
      finding(std::string("a generated program faulted at ") + levels[i], source + "\n" + describe(runs[i]));
    if (!same(runs[i], runs[1]))
      finding(std::string("the output at ") + levels[i] + " differs from the output at -d1",
              source + "\n=== " + levels[i] + "\n" + describe(runs[i]) + "\n=== -d1\n" + describe(runs[1]));
  }
  const std::string twin = generate_script({data, size}, true);
  const Outcome opaque = compile_and_run(twin, "-d1");
  if (opaque.error == amx::RunErrorKind::budget_exhausted) return 0;
  if (!same(opaque, runs[1]))
    finding("the opaque twin prints otherwise than the program (constant folding)",
            source + "\n=== program -d1\n" + describe(runs[1]) + "\n=== twin\n" + twin + "\n" + describe(opaque));
  return 0;
}
