// Fuzz target: the AMX reader, the loader, the disassembler and the machine. The input is an AMX file; a file
// that loads runs its main with an instruction budget and a memory limit, with every native it names bound.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "debug_record_fuzz.h"
#include "disasm.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessera;
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const amx::ReadAmx read = amx::read_amx(bytes);
    // The listing costs more than the run: every fourth input (by length) is listed.
    if (size % 4 == 0) {
      std::ostringstream listing;
      amx::disassemble(listing, read, "fuzz.amx");
    }
  } catch (const amx::FormatError&) {
    return 0;
  }
  fuzz::fuzz_debug_records(bytes);
  // A small budget: the mutated programs loop often, and a loop needs no more to show what it does.
  const fuzz::Outcome run = fuzz::run_file(bytes, 20000);
  // A run that stopped must say why and where.
  if (run.loaded && run.error != amx::RunErrorKind::none && run.message.empty())
    fuzz::finding("a run stopped without a message", run.output);
  return 0;
}
