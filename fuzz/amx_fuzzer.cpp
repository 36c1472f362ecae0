// Fuzz target: the AMX reader, the loader, the disassembler and the machine. The input is an AMX file; a file
// that loads runs its main with an instruction budget and a memory limit, with every native it names bound.
// The same bytes then go through the API for hosts: loaded, natives bound to stubs, and main (or the first
// public, with arguments on the heap) called under a budget and a memory cap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "debug_record_fuzz.h"
#include "disasm.h"
#include "fuzz_support.h"
#include "tessera/amx.hpp"

namespace {

// A stub native: reads its arguments as cells, as a host's native would, and returns their sum.
tessera::Cell stub(tessera::NativeCall& call) {
  tessera::Cell sum = 0;
  for (std::size_t i = 0; i < call.count(); ++i) sum = static_cast<tessera::Cell>(sum + 0u + call.cell(i));
  return sum;
}

void call_through_api(std::span<const std::uint8_t> bytes, const tessera::amx::AmxFile& file) {
  using namespace tessera;
  Machine machine;
  machine.set_load_limits({.max_memory = fuzz::kMemoryLimit});
  for (const amx::TableRecord& native : file.natives) machine.register_native(native.name, stub);
  if (machine.load(bytes)) return;
  const CallOptions options{.budget = 20000, .max_memory = 4096};
  const Argument args[] = {Cell{3}, Argument::string("fuzz")};
  const std::vector<std::string> publics = machine.publics();
  const CallResult r = file.main_address >= 0 || publics.empty() ? machine.call_main(options)
                                                                  : machine.call(publics.front(), args, options);
  if (r.error && r.error->message.empty()) fuzz::finding("a call stopped without a message", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessera;
  const std::span<const std::uint8_t> bytes(data, size);
  amx::ReadAmx read;
  try {
    read = amx::read_amx(bytes);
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
  if (run.loaded) call_through_api(bytes, read.file);
  return 0;
}
