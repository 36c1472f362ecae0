// amxrun: runs or disassembles an AMX file.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "bounded_input.h"
#include "checked_output.h"
#include "disasm.h"
#include "machine.h"
#include "native_bridge.h"
#include "natives.h"
#include "tessera/amx.hpp"

namespace {

using namespace tessera::amx;

constexpr int kStatusHaltZero = 0;
constexpr int kStatusHaltOther = 1;
constexpr int kStatusFailure = 2;

constexpr const char* kUsage = R"(usage: amxrun [options] file.amx

Runs the program in an AMX file on Tessera's abstract machine: its function main, or a public function
named with --entry. Both encodings of the file are read; every header field is checked before anything runs.

options:
  --entry NAME   run the public function NAME instead of main
  --max-instructions N
                 stop the program with a run-time error once it has executed more than N
                 instructions (checked at every jump, call and return); fill, movs, cmps and
                 push.r count one more for each cell they fill, move, compare or push, and one
                 that would pass N stops the program before it starts
  --disasm       print the file as assembler text instead of running it: the header and the
                 tables, then one instruction per line with its code address, labels at jump
                 and call targets, and the data as "dump" lines; operands are hexadecimal,
                 as in the compiler's assembler text
  --help         show this text

natives (declared in include/amxrun.inc), writing to standard output and reading standard input:
  print(const text[])            writes a packed or unpacked string
  printf(const format[], ...)    writes formatted text: %d %i %c %s %x %f (a cell as a float) and %%,
                                 with flags, width and precision as in C
  getchar()                      reads one byte, -1 at the end of the input

exit status:
  0  the program halted with code 0 (main returned)
  1  the program halted with another code; a line on standard error gives the code and PRI
  2  the file cannot be read or loaded, it needs a native amxrun does not provide, the
     program stopped with a run-time error (the message names the error and its code address),
     standard output could not be written, or memory ran out

limits: a file may have at most 64 MB of code and 64 MB of data, heap and stack; a header
that declares a larger file is refused before the rest is read, and so is an input (a pipe,
a device) that goes on beyond the length its header declares
)";

struct Options {
  std::string file;
  std::optional<std::string> entry;
  std::optional<std::uint64_t> max_instructions;
  bool disasm = false;
  bool help = false;
};

// A decimal count above 0, or none.
std::optional<std::uint64_t> parse_count(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::uint64_t value = std::stoull(text);
  if (value == 0) return std::nullopt;
  return value;
}

// Reads the argument vector; an error message, or none.
std::optional<std::string> parse_options(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      opt.help = true;
    } else if (arg == "--disasm") {
      opt.disasm = true;
    } else if (arg == "--entry") {
      if (i + 1 >= argc) return "--entry needs the name of a public function";
      opt.entry = argv[++i];
    } else if (arg.starts_with("--entry=")) {
      opt.entry = arg.substr(8);
    } else if (arg == "--max-instructions" || arg.starts_with("--max-instructions=")) {
      std::string value;
      if (arg.size() > 18) {
        value = arg.substr(19);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      opt.max_instructions = parse_count(value);
      if (!opt.max_instructions) return "--max-instructions needs a positive number, not '" + value + "'";
    } else if (arg.starts_with("-") && arg != "-") {
      return "unknown option " + arg;
    } else if (!opt.file.empty()) {
      return "more than one file: " + opt.file + " and " + arg;
    } else {
      opt.file = arg;
    }
  }
  if (!opt.help && opt.file.empty()) return "no AMX file given";
  if (opt.entry && opt.entry->empty()) return "--entry needs the name of a public function";
  return std::nullopt;
}

// Standard output, through a buffer that reports failed writes.
tessera::amxrun::CheckedOutput stdout_buffer(STDOUT_FILENO);
std::ostream out(&stdout_buffer);

// Flushes standard output; the reason when a write has failed, none when all went out.
std::optional<std::string> output_failure() {
  out.flush();
  if (stdout_buffer.error() == 0) return std::nullopt;
  return std::string("cannot write standard output: ") + std::strerror(stdout_buffer.error());
}

int fail(const std::string& file, const std::string& message) {
  out.flush();
  std::cerr << "amxrun: " << file << ": " << message << "\n";
  return kStatusFailure;
}

// A failure no check foresaw, such as memory running out; written without building strings, which could fail
// again.
void report_unexpected(const std::string& file, const char* what) {
  out.flush();
  std::cerr << "amxrun: ";
  if (!file.empty()) std::cerr << file << ": ";
  std::cerr << what << "\n";
}

int run(const Options& opt) {
  if (opt.disasm) {
    ReadAmx amx;
    try {
      // The bytes are dropped once read: a large file's image is held once, not twice.
      amx = read_amx(read_bounded(opt.file, ReadLimits{}));
    } catch (const InputError& e) {
      return fail(opt.file, std::string("cannot read the file: ") + e.what());
    } catch (const FormatError& e) {
      return fail(opt.file, std::string("not a valid AMX file: ") + e.what());
    }
    disassemble(out, amx, opt.file);
    const auto failure = output_failure();
    return failure ? fail(opt.file, *failure) : kStatusHaltZero;
  }
  // amxrun is a host like any other: its natives go through the API for hosts.
  tessera::Machine machine;
  register_native_table(machine, host_natives(out, std::cin));
  if (const auto error = machine.load_file(opt.file)) {
    if (error->kind == tessera::LoadErrorKind::out_of_memory) {
      report_unexpected(opt.file, "out of memory");
      return kStatusFailure;
    }
    return fail(opt.file, error->message);
  }
  tessera::CallOptions options;
  if (opt.max_instructions) options.budget = *opt.max_instructions;
  const tessera::CallResult r =
      opt.entry ? machine.call(*opt.entry, {}, options) : machine.call_main(options);
  const bool lost_during_run = stdout_buffer.error() != 0;
  const auto failure = output_failure();
  // A print that found its output gone stopped the run: the write failure is the whole story.
  if (lost_during_run && !r.ok() && r.error->kind == tessera::RunErrorKind::native_failure)
    return fail(opt.file, *failure);
  int status = kStatusHaltZero;
  if (!r.ok()) {
    status = fail(opt.file, r.error->kind == tessera::RunErrorKind::no_entry
                                ? r.error->message
                                : "run-time error: " + r.error->message);
  } else if (r.halt_code != 0) {
    std::cerr << "amxrun: " << opt.file << ": halted with code " << r.halt_code << ", PRI = " << r.value
              << "\n";
    status = kStatusHaltOther;
  }
  return failure ? fail(opt.file, *failure) : status;
}

}  // namespace

int main(int argc, char** argv) {
  // On a terminal each print shows at once; elsewhere output is written in large blocks.
  if (isatty(STDOUT_FILENO)) out.setf(std::ios::unitbuf);
  Options opt;
  try {
    if (const auto error = parse_options(argc, argv, opt)) {
      std::cerr
          << "amxrun: " << *error << "\n"
          << "usage: amxrun [--entry NAME] [--max-instructions N] [--disasm] file.amx (--help for more)\n";
      return kStatusFailure;
    }
    if (opt.help) {
      out << kUsage;
      const auto failure = output_failure();
      if (failure) std::cerr << "amxrun: " << *failure << "\n";
      return failure ? kStatusFailure : kStatusHaltZero;
    }
    return run(opt);
  } catch (const std::bad_alloc&) {
    // Every size a file declares is checked against the limits first; this is a machine short of memory.
    report_unexpected(opt.file, "out of memory");
  } catch (const std::exception& e) {
    report_unexpected(opt.file, e.what());
  }
  return kStatusFailure;
}
