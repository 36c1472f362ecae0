// Fuzz target: the peephole optimiser with its built-in rules on one staged run. The input is the run as the
// staging buffer holds it: text items, each ended by a zero byte, with marker bytes between them. The code
// generator's items are lines, so an item longer than 255 bytes is not an input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "context.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessera;
  if (size > 16384) return -1;
  std::string run(reinterpret_cast<const char*>(data), size);
  run.push_back('\0');
  for (std::size_t start = 0; start < run.size();) {
    if (is_staging_marker(run[start])) {
      ++start;
      continue;
    }
    const std::size_t end = run.find('\0', start);
    if (end - start > 255) return -1;
    start = end + 1;
  }

  MemoryHost host;
  test::FakeOs os;
  Compilation c{host, os};
  c.sc_status = statGENERATE;
  c.asm_name = "prog.asm";
  c.asm_file = host.open_asm("prog.asm");
  constexpr cell kCodeSize = 1 << 20;
  c.codegen.code_idx = kCodeSize;
  if (!c.peephole.peephole_init()) return 0;
  c.peephole.optimize_run(run.data(), run.data() + run.size());
  // Every rule saves code: the count can only go down, and by no more than the run's text could hold.
  if (c.codegen.code_idx > kCodeSize || kCodeSize - c.codegen.code_idx > static_cast<cell>(4 * run.size()))
    fuzz::finding("the optimiser's savings do not fit the run: code_idx " + std::to_string(c.codegen.code_idx),
                  run);
  return 0;
}
