// Fuzz target: one whole compilation of the input as the main script, in memory, with the project's include
// files. A compilation that succeeds must leave an AMX file that loads; its main then runs with a budget. One
// whose second pass stepped over the bodies of unused functions must come out the same with them parsed again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxScript = 8192;

// The debug level by the input's length, so that the corpus covers every level without spending input bytes.
const char* level_for(std::size_t size) {
  static const char* const levels[] = {"-d0", "-d1", "-d3"};
  return levels[size % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessera::fuzz;
  if (size > kMaxScript) return -1;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  int stepped_over = 0;
  tessera::RunSettings settings;
  settings.bodies_stepped_over = &stepped_over;
  const Compiled compiled = compile_in_memory(source, {level_for(size)}, settings);
  if (stepped_over > 0) {
    // The second pass stepped over unused bodies: parsing them again must give the same compilation.
    tessera::RunSettings reparse;
    reparse.reparse_unused_bodies = true;
    const Compiled again = compile_in_memory(source, {level_for(size)}, reparse);
    if (again.status != compiled.status || again.console != compiled.console || again.amx != compiled.amx)
      finding("stepping over unused bodies changed the compilation", compiled.console + "\n--- parsed:\n" +
                                                                        again.console);
  }
  if (compiled.status > 1 || !compiled.amx) return 0;
  const Outcome run = run_file(*compiled.amx);
  // "#emit" writes any instruction the script names, so only its files may be refused.
  const bool emits = source.find("emit") != std::string_view::npos;
  if (!run.loaded && !emits && run.load_error.find("more than the limit") == std::string::npos)
    finding("a compiled program does not load: " + run.load_error, compiled.console);
  return 0;
}
