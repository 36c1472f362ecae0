// amxrun: runs or disassembles an AMX file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <exception>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "bounded_input.h"
#include "checked_output.h"
#include "debug_info.h"
#include "disasm.h"
#include "flame_graph.h"
#include "machine.h"
#include "native_bridge.h"
#include "native_stubs.h"
#include "natives.h"
#include "profiler.h"
#include "source_report.h"
#include "tessera/amx.hpp"
#include "trace.h"

namespace {

using namespace tessera::amx;

// The statuses the usage text lists: 0 for a halt with code 0, 1 for any other halt code, 2 for
// every failure.
constexpr int kStatusHaltZero = 0;
constexpr int kStatusHaltOther = 1;
constexpr int kStatusFailure = 2;

constexpr const char* kUsage = R"(usage: amxrun [options] file.amx

Runs the program in an AMX file on Tessera's abstract machine: its function main, or a public function
named with --entry. Both encodings of the file are read; every header field is checked before anything runs.

options:
  --entry NAME   run the public function NAME instead of main
  --arg VALUE    an argument for the --entry function, one per --arg in order: a whole number
                 (decimal, or hexadecimal after 0x) is passed as a cell, any other text as a
                 string copied onto the heap
  --max-instructions N
                 stop the program with a run-time error once it has executed more than N
                 instructions (checked at every jump, call and return); fill, movs, cmps and
                 push.r count one more for each cell they fill, move, compare or push, and one
                 that would pass N stops the program before it starts
  --trace        write each source line as it executes ("line" records, -d1 and up) and each
                 function entry with its arguments and return with its value, indented by
                 call depth, to standard error
  --trace=calls  the same, the calls and returns only
  --trace-file FILE
                 write the trace to FILE instead of standard error
  --profile      count the instructions each function executes (self and with its callees),
                 its calls, and the instructions of each source line; the table goes to standard
                 error at the end of the run
  --profile=FILE the table to FILE, the call stacks in the folded format of flame-graph tools to
                 FILE.folded and a flame graph to FILE.svg
  --stub-natives load a file that needs natives amxrun lacks (a plugin for a game server):
                 each of them returns 0 and logs its calls with their arguments to standard error
  --native NAME=VALUE
                 stub the native NAME (even one amxrun provides): it returns VALUE and logs its calls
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
     program stopped with a run-time error (the message names the error and its code address;
     with line records also the source line, with symbolic records (-d2, -d3) the file and
     function, then the call stack, innermost first, and the stopped function's arguments
     and locals; a halt with another code and the end of the budget are reported alike),
     standard output could not be written, or memory ran out

limits: a file may have at most 64 MB of code and 64 MB of data, heap and stack; a header
that declares a larger file is refused before the rest is read, and so is an input (a pipe,
a device) that goes on beyond the length its header declares
)";

// Filled by parse_options; run only reads it.
struct Options {
  std::string file;
  std::optional<std::string> entry;
  std::vector<std::string> args;
  // off writes no trace; lines writes line records as well as calls and returns; calls writes
  // entries and returns only.
  enum class Trace { off, lines, calls } trace = Trace::off;
  std::optional<std::string> trace_file;
  bool profile = false;
  std::optional<std::string> profile_file;
  bool stub_natives = false;
  std::map<std::string, tessera::Cell, std::less<>> native_values;
  std::optional<std::uint64_t> max_instructions;
  bool disasm = false;
  bool help = false;
};

// A decimal count above 0, or none.
std::optional<std::uint64_t> parse_count(const std::string& text) {
  // Allowing at most 19 digits keeps the value below 2^64, so stoull cannot go out of range; "0",
  // an empty text and anything with a sign are refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::uint64_t value = std::stoull(text);
  if (value == 0) return std::nullopt;
  return value;
}

// A whole number: decimal with an optional sign, or hexadecimal after 0x; it must fit a cell (as signed
// or as unsigned).
std::optional<tessera::Cell> parse_cell(const std::string& text) {
  // No accepted spelling of a 32-bit value is longer than 12 characters ("-0x80000000" has 11),
  // and the limit keeps stoll well away from overflow.
  if (text.empty() || text.size() > 12) return std::nullopt;
  const bool negative = text[0] == '-';
  std::string digits = text.substr(negative || text[0] == '+' ? 1 : 0);
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits = digits.substr(2);
  }
  const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return std::nullopt;
  const long long value = std::stoll(digits, nullptr, base);
  // Accepts 0..0xffffffff, or down to -0x80000000 with a minus sign. The uint32 cast wraps a
  // negative, so "-1" and "0xffffffff" give the same 32 bits.
  if (value > 0xffffffffLL || (negative && value > 0x80000000LL)) return std::nullopt;
  return static_cast<tessera::Cell>(static_cast<std::uint32_t>(negative ? -value : value));
}

// The value of an option written "--name VALUE" or "--name=VALUE"; none when missing.
std::optional<std::string> option_value(const std::string& arg, const std::string& name, int argc, char** argv, int& i) {
  // The "=" form is recognised by an '=' right after the name. Otherwise the next argument is
  // taken and `i` moves past it, so the loop does not read it again as a file name.
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i + 1 < argc) return std::string(argv[++i]);
  return std::nullopt;
}

// Reads the argument vector; an error message, or none.
std::optional<std::string> parse_options(int argc, char** argv, Options& opt) {
  // Options may come in any order and mix with the file name. A later --entry, --trace or
  // --profile replaces an earlier one, --arg appends, and --native adds or replaces per name.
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
    } else if (arg == "--arg" || arg.starts_with("--arg=")) {
      const auto value = option_value(arg, "--arg", argc, argv, i);
      if (!value) return "--arg needs a value";
      opt.args.push_back(*value);
    } else if (arg == "--trace") {
      opt.trace = Options::Trace::lines;
    } else if (arg == "--trace=calls") {
      opt.trace = Options::Trace::calls;
    } else if (arg == "--trace-file" || arg.starts_with("--trace-file=")) {
      const auto value = option_value(arg, "--trace-file", argc, argv, i);
      if (!value || value->empty()) return "--trace-file needs a file name";
      opt.trace_file = *value;
    } else if (arg == "--profile") {
      opt.profile = true;
    } else if (arg.starts_with("--profile=")) {
      opt.profile = true;
      opt.profile_file = arg.substr(10);
      if (opt.profile_file->empty()) return "--profile= needs a file name";
    } else if (arg == "--stub-natives") {
      opt.stub_natives = true;
    } else if (arg == "--native" || arg.starts_with("--native=")) {
      const auto value = option_value(arg, "--native", argc, argv, i);
      const auto equals = value ? value->find('=') : std::string::npos;
      const auto number = equals != std::string::npos ? parse_cell(value->substr(equals + 1)) : std::nullopt;
      // Ends up here for an empty name (the value starts with '='), a missing '=', or a number
      // parse_cell refuses; with no value at all, the message quotes an empty text.
      if (equals == 0 || !number) return "--native needs NAME=VALUE with a whole number, not '" + value.value_or("") + "'";
      // A name given twice keeps its last value.
      opt.native_values[value->substr(0, equals)] = *number;
    } else if (arg == "--max-instructions" || arg.starts_with("--max-instructions=")) {
      std::string value;
      // "--max-instructions" is 18 characters, so anything longer is the "=" form and the count
      // starts at 19. A missing next argument leaves the value empty, which parse_count refuses.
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
  // These checks run after the loop, so the options may appear in any order; --help alone needs no
  // file.
  if (!opt.help && opt.file.empty()) return "no AMX file given";
  if (opt.entry && opt.entry->empty()) return "--entry needs the name of a public function";
  if (!opt.args.empty() && !opt.entry) return "--arg needs --entry: main takes no arguments";
  if (opt.trace_file && opt.trace == Options::Trace::off) return "--trace-file needs --trace or --trace=calls";
  return std::nullopt;
}

// Standard output, through a buffer that reports failed writes.
tessera::amxrun::CheckedOutput stdout_buffer(STDOUT_FILENO);
// The natives, the disassembly and the usage text all write through this stream, so they share
// stdout_buffer and its error.
std::ostream out(&stdout_buffer);

// Flushes standard output; the reason when a write has failed, none when all went out.
std::optional<std::string> output_failure() {
  // The flush drains what is still buffered, so a failure in the last block is caught here too.
  out.flush();
  if (stdout_buffer.error() == 0) return std::nullopt;
  return std::string("cannot write standard output: ") + std::strerror(stdout_buffer.error());
}

int fail(const std::string& file, const std::string& message) {
  // Standard output is flushed first, so what the program printed appears before the error line.
  out.flush();
  std::cerr << "amxrun: " << file << ": " << message << "\n";
  return kStatusFailure;
}

// A failure no check foresaw, such as memory running out; written without building strings, which could fail
// again.
void report_unexpected(const std::string& file, const char* what) {
  // The flush comes first for the same ordering reason; the file name is left out when none was
  // parsed.
  out.flush();
  std::cerr << "amxrun: ";
  if (!file.empty()) std::cerr << file << ": ";
  std::cerr << what << "\n";
}

// Loads the file with stubs for the natives amxrun lacks (--stub-natives) and for those given a value
// (--native): the file is read first for the names of the natives it needs. A file that cannot be read or
// parsed is loaded the ordinary way, which reports why.
std::optional<tessera::LoadError> load_with_stubs(tessera::Machine& machine, const Options& opt, const NativeTable& own) {
  // The bytes read here to find the natives' names are the same image the machine loads at the
  // end, so the file is read only once.
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> needed;
  try {
    bytes = read_bounded(opt.file, ReadLimits{});
    for (const TableRecord& rec : read_amx(bytes).file.natives) needed.push_back(rec.name);
  } catch (const InputError&) {
    return machine.load_file(opt.file);
  } catch (const FormatError&) {
    return machine.load_file(opt.file);
  }
  std::vector<std::string> provided;
  // The built-in natives' names, which let register_stubs tell the missing natives from those
  // amxrun provides.
  for (const auto& [name, function] : own) provided.push_back(name);
  tessera::amxrun::register_stubs(machine, needed, provided, opt.stub_natives, opt.native_values, std::cerr);
  return machine.load(bytes);
}

// Standard error, buffered for the trace (std::cerr writes every piece at once).
tessera::amxrun::CheckedOutput stderr_buffer(STDERR_FILENO);

// Writes `content` to `path` through a temporary file beside it, replacing the file only when all is written.
std::optional<std::string> write_file(const std::string& path, const std::function<void(std::ostream&)>& content) {
  // The process id in the name keeps two runs that write the same profile from sharing one
  // temporary file.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot write " + path + ": " + std::strerror(errno);
    content(file);
    file.flush();
    // Checked after the flush so that a failed buffered write is seen; the partial temporary file
    // is removed and the target is left as it was.
    if (!file) {
      std::remove(temporary.c_str());
      return "cannot write " + path;
    }
  }
  // On POSIX, rename replaces `path` in one step, so readers see either the old file or the
  // complete new one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return "cannot write " + path + ": " + reason;
  }
  return std::nullopt;
}

// The trace and the profile, both observers of the run when both are asked for.
class Observers : public RunObserver {
 public:
  // Opens the trace's destination, builds the tracer and the profiler from the debug records, and
  // attaches a single observer. This object is attached only when both are wanted, since it
  // forwards to each; otherwise the one in use is attached directly.
  std::optional<std::string> start(const Options& opt, Machine& program,
                                   const std::function<const DebugInfo&()>& debug_info) {
    if (opt.trace != Options::Trace::off) {
      if (opt.trace_file) {
        trace_file_ = std::make_unique<std::ofstream>(*opt.trace_file, std::ios::binary | std::ios::trunc);
        if (!*trace_file_) return "cannot write the trace to " + *opt.trace_file + ": " + std::strerror(errno);
        trace_out_ = trace_file_.get();
      } else {
        trace_stream_ = std::make_unique<std::ostream>(&stderr_buffer);
        trace_out_ = trace_stream_.get();
      }
      tracer_ = std::make_unique<tessera::amxrun::Tracer>(program, debug_info(), *trace_out_,
                                                         opt.trace == Options::Trace::calls);
    }
    if (opt.profile) profiler_ = std::make_unique<tessera::amxrun::Profiler>(program, debug_info());
    if (tracer_ && profiler_) {
      program.set_observer(this);
    } else if (tracer_) {
      program.set_observer(tracer_.get());
    } else if (profiler_) {
      program.set_observer(profiler_.get());
    }
    return std::nullopt;
  }

  // Installed only when tracer_ and profiler_ both exist, so neither is null here; for each event
  // the tracer is called before the profiler.
  void before(std::uint32_t index, cell pri, cell frm, cell stk) override {
    tracer_->before(index, pri, frm, stk);
    profiler_->before(index, pri, frm, stk);
  }

  // Ends the trace and writes the profile; the reason when something could not be written.
  std::optional<std::string> finish(const Options& opt) {
    // trace_out_ is set only when a trace was started. Only a file stream's state is checked,
    // because standard error goes through stderr_buffer.
    if (trace_out_ != nullptr) {
      trace_out_->flush();
      if (trace_file_ && !*trace_file_) return "cannot write the trace to " + *opt.trace_file;
    }
    if (!profiler_) return std::nullopt;
    profiler_->finish();
    // Without a file name, the table goes to standard error, and no folded stacks or graph are
    // produced.
    if (!opt.profile_file) {
      std::ostream err(&stderr_buffer);
      profiler_->write_table(err);
      err.flush();
      return std::nullopt;
    }
    const std::string& base = *opt.profile_file;
    // Built once and shared by the .folded file and the flame graph, so both show the same stacks.
    const std::vector<std::string> folded = profiler_->folded();
    // Each file is written only if the one before it succeeded; the first failure is returned and
    // the files after it are not written.
    if (auto e = write_file(base, [&](std::ostream& o) { profiler_->write_table(o); })) return e;
    if (auto e = write_file(base + ".folded", [&](std::ostream& o) {
          for (const std::string& line : folded) o << line << "\n";
        }))
      return e;
    // Only the last component of the file's path goes into the graph's title.
    const std::string title = "amxrun --profile " + std::filesystem::path(opt.file).filename().string();
    return write_file(base + ".svg", [&](std::ostream& o) { tessera::amxrun::write_flame_graph(o, folded, title); });
  }

 private:
  std::unique_ptr<std::ofstream> trace_file_;
  std::unique_ptr<std::ostream> trace_stream_;
  std::ostream* trace_out_ = nullptr;
  std::unique_ptr<tessera::amxrun::Tracer> tracer_;
  std::unique_ptr<tessera::amxrun::Profiler> profiler_;
};

// With --disasm, the file is parsed and printed and no machine is made. Otherwise the file is
// loaded with amxrun's natives, run under the observers, and the outcome becomes an exit status. A
// failed write to standard output takes precedence over the program's own status.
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
  // The natives write to `out` and read std::cin, so the program's printing shares stdout_buffer
  // and its error state.
  const NativeTable own = host_natives(out, std::cin);
  register_native_table(machine, own);
  std::optional<tessera::LoadError> error;
  // Only the stub options need the file parsed before loading; otherwise the machine reads it
  // itself.
  if (opt.stub_natives || !opt.native_values.empty()) {
    error = load_with_stubs(machine, opt, own);
  } else {
    error = machine.load_file(opt.file);
  }
  if (error) {
    // Out of memory is reported without building a message string, as in main's handler.
    if (error->kind == tessera::LoadErrorKind::out_of_memory) {
      report_unexpected(opt.file, "out of memory");
      return kStatusFailure;
    }
    return fail(opt.file, error->message);
  }
  Machine& program = *HostAccess::program(machine);
  // The debug records are read only when something needs them: a plain run does not walk the code twice.
  std::optional<DebugInfo> info;
  // The records are read on first use, and any warning is printed just that once; later calls
  // return the same object.
  auto debug_info = [&]() -> const DebugInfo& {
    if (!info) {
      info = DebugInfo::read(program.file());
      if (!info->warning().empty()) std::cerr << "amxrun: " << opt.file << ": warning: " << info->warning() << "\n";
    }
    return *info;
  };
  Observers observers;
  // The observers are attached before the call, so the trace and the profile cover the first
  // instruction.
  if (const auto failure = observers.start(opt, program, debug_info)) return fail(opt.file, *failure);

  std::vector<tessera::Argument> arguments;
  // Any text parse_cell accepts is passed as a number, so "12" or "0x1f" becomes a cell; any other
  // text, "1.5" among it, is passed as a string.
  for (const std::string& a : opt.args) {
    if (const auto value = parse_cell(a)) {
      arguments.emplace_back(*value);
    } else {
      arguments.push_back(tessera::Argument::string(a));
    }
  }
  tessera::CallOptions options;
  // Without --max-instructions, the call options keep their default budget.
  if (opt.max_instructions) options.budget = *opt.max_instructions;
  const tessera::CallResult r =
      opt.entry ? machine.call(*opt.entry, arguments, options) : machine.call_main(options);
  // `observers` was declared after `machine`, so it is destroyed first; detaching here keeps the
  // machine from holding a pointer to a destroyed observer.
  program.set_observer(nullptr);
  // Sampled before output_failure flushes, so it records only a failure that happened during the
  // run, one a native could have met; the final flush may fail on its own afterwards.
  const bool lost_during_run = stdout_buffer.error() != 0;
  const auto failure = output_failure();
  // A trace or profile that cannot be written makes the exit status 2, whatever the program did.
  if (const auto finished = observers.finish(opt)) {
    fail(opt.file, *finished);
    return kStatusFailure;
  }
  // A print that found its output gone stopped the run: the write failure is the whole story.
  if (lost_during_run && !r.ok() && r.error->kind == tessera::RunErrorKind::native_failure)
    return fail(opt.file, *failure);
  // Stays 0 only for a run that halted with code 0.
  int status = kStatusHaltZero;
  // Where the run stopped, in the script's terms, when the file records it.
  auto report = [&]() { return source_report(debug_info(), program, program.registers().cip); };
  if (!r.ok()) {
    // A missing entry point stops the call before any code runs, so there is no location to
    // report.
    if (r.error->kind == tessera::RunErrorKind::no_entry) {
      status = fail(opt.file, r.error->message);
    } else {
      const SourceReport where = report();
      status = fail(opt.file, "run-time error: " + r.error->message + where.where);
      for (const std::string& line : where.details) std::cerr << line << "\n";
    }
  } else if (r.halt_code != 0) {
    // A nonzero halt code gives status 1, with the same location details a run-time error gets.
    const SourceReport where = report();
    std::cerr << "amxrun: " << opt.file << ": halted with code " << r.halt_code << ", PRI = " << r.value
              << where.where << "\n";
    for (const std::string& line : where.details) std::cerr << line << "\n";
    status = kStatusHaltOther;
  }
  // A failed write to standard output overrides the program's status: even a halt with code 0 then
  // exits with 2.
  return failure ? fail(opt.file, *failure) : status;
}

}  // namespace

int main(int argc, char** argv) {
  // On a terminal each print shows at once; elsewhere output is written in large blocks.
  if (isatty(STDOUT_FILENO)) out.setf(std::ios::unitbuf);
  // Declared outside the try so that the handlers can name the file if it had been parsed.
  Options opt;
  try {
    if (const auto error = parse_options(argc, argv, opt)) {
      std::cerr
          << "amxrun: " << *error << "\n"
          << "usage: amxrun [--entry NAME [--arg VALUE]...] [--max-instructions N] [--trace[=calls]] [--profile[=FILE]]\n"
             "              [--stub-natives] [--native NAME=VALUE] [--disasm] file.amx (--help for more)\n";
      return kStatusFailure;
    }
    if (opt.help) {
      out << kUsage;
      const auto failure = output_failure();
      if (failure) std::cerr << "amxrun: " << *failure << "\n";
      return failure ? kStatusFailure : kStatusHaltZero;
    }
    // run returns its own failures as statuses; only exceptions reach the handlers below.
    return run(opt);
  } catch (const std::bad_alloc&) {
    // Every size a file declares is checked against the limits first; this is a machine short of memory.
    report_unexpected(opt.file, "out of memory");
  } catch (const std::exception& e) {
    // Any other standard exception is reported by its what() text and ends with status 2.
    report_unexpected(opt.file, e.what());
  }
  return kStatusFailure;
}
