// What the fuzz targets share: compiling a script in memory, and loading and running an AMX file with a budget.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "compiler.h"
#include "fake_os.h"
#include "host.h"
#include "machine.h"
#include "natives.h"

namespace tessera::fuzz {

using amx::cell;

// Limits of one run: the programs are small, so a run that takes more is a loop.
inline constexpr std::uint64_t kRunBudget = 200'000;
inline constexpr std::uint64_t kMemoryLimit = 1u << 20;
// A printf may write at most this much per run before the run is stopped as a native failure.
inline constexpr std::size_t kOutputLimit = 1u << 16;

// The include files a compilation may use, read once from the project's include directory (TESSERA_INCLUDE_DIR
// at build time) and placed in each in-memory host as include/<name>.
inline const std::vector<std::pair<std::string, std::string>>& include_files() {
  static const std::vector<std::pair<std::string, std::string>> files = [] {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TESSERA_INCLUDE_DIR, ec)) {
      if (entry.path().extension() != ".inc") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      found.emplace_back("include/" + entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), {}));
    }
    if (found.empty()) {
      std::fprintf(stderr, "fuzz: no include files in %s\n", TESSERA_INCLUDE_DIR);
      std::abort();
    }
    return found;
  }();
  return files;
}

struct Compiled {
  int status = -1;
  std::optional<std::vector<std::uint8_t>> amx;
  std::string console;  // the compiler's messages, for a report
  std::string asm_text;  // with -a: the assembler file
};

// The room each output file of an in-memory compilation has.
constexpr std::size_t kMaxOutputFile = 16u << 20;

// Compiles `source` as prog.sma with the include files and the given options, entirely in memory.
inline Compiled compile_in_memory(std::string_view source, const std::vector<std::string>& options,
                                  const RunSettings& settings = {}) {
  MemoryHost host;
  test::FakeOs os;
  os.exe = "/nonexistent/bin/sc";  // no default include directory: include/ below is given with -i
  for (const auto& [name, text] : include_files()) host.set_file(name, text);
  host.set_file("prog.sma", std::string(source));
  // A script may declare arrays up to the largest image (2 GB), whose text and AMX file the in-memory host
  // would hold in full. The files get the room of a small disk: beyond it a write fails as on a full disk.
  host.limit_size("prog.asm", kMaxOutputFile);
  host.limit_size("prog.amx", kMaxOutputFile);
  std::vector<std::string> args = {"sc", "prog.sma", "-iinclude/", "-oprog.amx"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  Compiled result;
  result.status = compiler_run(static_cast<int>(argv.size()), argv.data(), host, os, settings);
  result.console = host.console();
  if (host.has_file("prog.amx")) {
    const std::string bytes = host.file("prog.amx");
    result.amx = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (host.has_file("prog.asm")) result.asm_text = host.file("prog.asm");
  return result;
}

// amxrun's natives and the streams they write and read: made once per process, since the table is the same
// for every run; each run empties the output and restarts the input first.
struct HostIo {
  std::ostringstream out;
  std::istringstream in;
  amx::NativeTable natives = amx::host_natives(out, in);

  static HostIo& for_run() {
    static HostIo io;
    io.out.str("");
    io.out.clear();
    io.in.str("input");
    io.in.clear();
    return io;
  }
};

// amxrun's natives for every native the file names, and for the others a stand-in that returns 0, so that
// any file loads. Output goes to `io.out` and stops the run once it passes kOutputLimit.
inline amx::NativeTable natives_for(const amx::AmxFile& file, HostIo& io) {
  const amx::NativeTable& host = io.natives;
  std::ostringstream& out = io.out;
  amx::NativeTable table;
  for (const amx::TableRecord& record : file.natives) {
    const auto found = host.find(record.name);
    if (found == host.end()) {
      table[record.name] = [](amx::Machine&, std::span<const amx::cell>) -> amx::cell { return 0; };
      continue;
    }
    table[record.name] = [&out, native = found->second](amx::Machine& m, std::span<const amx::cell> args) -> amx::cell {
      const amx::cell result = native(m, args);
      if (out.tellp() > static_cast<std::streamoff>(kOutputLimit)) throw amx::NativeError("output limit reached");
      return result;
    };
  }
  return table;
}

// How a run ended, in a form that compares across debug levels.
struct Outcome {
  bool loaded = false;
  std::string load_error;
  amx::RunErrorKind error = amx::RunErrorKind::none;
  cell halt_code = 0;
  std::uint64_t instructions = 0;
  std::string output;
  std::string message;
};

// Reads, loads and runs main with the budget and the memory limit.
inline Outcome run_file(std::span<const std::uint8_t> bytes, std::uint64_t budget = kRunBudget) {
  Outcome o;
  HostIo& io = HostIo::for_run();
  try {
    const amx::ReadAmx read = amx::read_amx(bytes);
    const amx::NativeTable natives = natives_for(read.file, io);
    amx::Machine machine(read.file, natives, kMemoryLimit);
    o.loaded = true;
    machine.set_instruction_budget(budget);
    const amx::RunResult r = machine.run_main();
    o.error = r.error;
    o.halt_code = r.halt_code;
    o.instructions = r.instructions;
    o.message = r.message;
  } catch (const amx::FormatError& e) {
    o.load_error = std::string("not a valid AMX file: ") + e.what();
  } catch (const amx::LoadError& e) {
    o.load_error = std::string("cannot load: ") + e.what();
  }
  o.output = io.out.str();
  return o;
}

// Stops the fuzzer with a report: a finding.
[[noreturn]] inline void finding(const std::string& what, std::string_view details) {
  std::fprintf(stderr, "\n*** fuzz finding: %s\n%.*s\n", what.c_str(), static_cast<int>(details.size()),
               details.data());
  std::abort();
}

}  // namespace tessera::fuzz
