// Compiles a script and runs its program, both in this process: the compiler through compiler_run on an
// in-memory host that reads sources from disk below given directories and writes nothing to disk, the program
// on the abstract machine with its print and printf output collected in a string. Used by the end-to-end and
// the differential tests.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "amx_format.h"
#include "compiler.h"
#include "fake_os.h"
#include "host.h"
#include "machine.h"
#include "natives.h"

namespace tessera::test {

// One diagnostic as the tests compare it: its number and the line the compiler gave (the last line of a
// range), and the file when it is not the main script (its base name, e.g. "helper.inc").
struct ScriptDiagnostic {
  int number = 0;
  int line = 0;
  std::string file;

  auto operator<=>(const ScriptDiagnostic&) const = default;
};

// "error", "fatal" or "warning", by the number's class.
inline std::string diagnostic_class(int number) {
  if (number >= 200) return "warning";
  if (number >= 100) return "fatal";
  return "error";
}

// As an expectation block writes it: "warning 213 at 5", "error 17 at helper.inc:9".
inline std::string to_string(const ScriptDiagnostic& d) {
  return diagnostic_class(d.number) + " " + std::to_string(d.number) + " at " +
         (d.file.empty() ? "" : d.file + ":") + std::to_string(d.line);
}

// An in-memory host whose reads fall back to the files on disk below the readable roots (the script's
// directory, the include directories). Everything the compiler writes stays in memory. Diagnostics are
// recorded as well as printed to the in-memory console.
class ScriptHost : public MemoryHost {
 public:
  void add_readable_root(const std::string& directory) {
    roots_.push_back(std::filesystem::path(directory).lexically_normal().string());
  }
  void set_main_source(const std::string& name) { main_source_ = name; }

  const std::vector<ScriptDiagnostic>& diagnostics() const { return diagnostics_; }

  int host_report(const Diagnostic& d) override {
    std::string file;
    if (d.file != main_source_) file = std::filesystem::path(d.file).filename().string();
    diagnostics_.push_back({d.number, d.line, file});
    return MemoryHost::host_report(d);
  }

 protected:
  std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) override {
    if (mode == OpenMode::ReadText && !has_file(name) && readable(name)) {
      std::ifstream in(name, std::ios::binary);
      if (in) set_file(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return MemoryHost::open_stream(name, mode);
  }

 private:
  bool readable(const std::string& name) const {
    const std::string normal = std::filesystem::path(name).lexically_normal().string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(normal, ec)) return false;
    return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) {
      return normal.size() > root.size() && normal.compare(0, root.size(), root) == 0 &&
             (root.back() == '/' || normal[root.size()] == '/');
    });
  }

  std::vector<std::string> roots_;
  std::vector<ScriptDiagnostic> diagnostics_;
  std::string main_source_;
};

struct CompiledScript {
  int status = -1;
  std::vector<ScriptDiagnostic> diagnostics;     // in the order reported
  std::optional<std::vector<std::uint8_t>> amx;  // the AMX file, when the compiler left one
  std::string console;                           // what the compiler printed: banner, messages, summary
};

// Runs the compiler with an argument vector, {"sc", ...}; returns its status.
inline int run_compiler(Host& host, OsServices& os, const std::vector<std::string>& args,
                        const RunSettings& settings = {}) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return compiler_run(static_cast<int>(argv.size()), argv.data(), host, os, settings);
}

// Compiles `source` as the in-memory file prog.sma with {"sc", "prog.sma", options...} and no include
// directory. The host keeps what the compiler wrote (prog.asm with -a, prog.amx, a report file).
inline int compile_source_text(ScriptHost& host, const std::string& source,
                               const std::vector<std::string>& options) {
  FakeOs os;
  os.exe = "/nonexistent/bin/sc";  // no default include directory
  host.set_file("prog.sma", source);
  host.set_main_source("prog.sma");
  std::vector<std::string> args = {"sc", "prog.sma"};
  args.insert(args.end(), options.begin(), options.end());
  return run_compiler(host, os, args);
}

// Where a compiled program lands in the host's memory.
inline constexpr const char* kScriptOutputName = "/memory/out.amx";

// Compiles `source_name` with {"sc", source_name, options..., "-i<dir>" per include directory}. The source
// is read from disk (below `readable_roots` or the include directories), unless `source_text` gives it.
inline CompiledScript compile_script(const std::string& source_name, const std::vector<std::string>& options,
                                     const std::vector<std::string>& include_dirs,
                                     const std::vector<std::string>& readable_roots = {},
                                     const std::optional<std::string>& source_text = std::nullopt,
                                     const RunSettings& settings = {}) {
  ScriptHost host;
  FakeOs os;
  os.exe = "/nonexistent/bin/sc";  // no default include directory: only those given
  for (const auto& root : readable_roots) host.add_readable_root(root);
  for (const auto& dir : include_dirs) host.add_readable_root(dir);
  if (source_text) host.set_file(source_name, *source_text);
  host.set_main_source(source_name);

  std::vector<std::string> args = {"sc", source_name};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(std::string("-o") + kScriptOutputName);
  for (const auto& dir : include_dirs) args.push_back("-i" + dir);

  CompiledScript result;
  result.status = run_compiler(host, os, args, settings);
  result.diagnostics = host.diagnostics();
  result.console = host.console();
  if (host.has_file(kScriptOutputName)) {
    const std::string bytes = host.file(kScriptOutputName);
    result.amx = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  return result;
}

struct ProgramRun {
  bool loaded = false;
  std::string load_error;  // why the file could not be read or loaded
  amx::RunResult result;   // when loaded
  std::string output;      // what print and printf wrote
};

// The second pass steps over the bodies of unused functions that the first pass recorded; parsing them again
// must give the same result. Compiles once more that way and names every difference from `compiled`.
inline std::vector<std::string> reparse_differences(
    const CompiledScript& compiled, const std::string& source_name, const std::vector<std::string>& options,
    const std::vector<std::string>& include_dirs, const std::vector<std::string>& readable_roots = {},
    const std::optional<std::string>& source_text = std::nullopt) {
  RunSettings reparse;
  reparse.reparse_unused_bodies = true;
  const CompiledScript again =
      compile_script(source_name, options, include_dirs, readable_roots, source_text, reparse);
  std::vector<std::string> differences;
  if (again.status != compiled.status)
    differences.push_back("the status differs when unused bodies are parsed again");
  if (again.diagnostics != compiled.diagnostics)
    differences.push_back("the diagnostics differ when unused bodies are parsed again");
  if (again.console != compiled.console)
    differences.push_back("the console differs when unused bodies are parsed again");
  if (again.amx != compiled.amx)
    differences.push_back("the AMX file differs when unused bodies are parsed again");
  return differences;
}

// Reads the AMX file, loads it with amxrun's natives (no standard input) and runs main.
inline ProgramRun run_program(std::span<const std::uint8_t> file) {
  ProgramRun run;
  std::ostringstream out;
  std::istringstream in;
  try {
    const amx::ReadAmx read = amx::read_amx(file);
    const amx::NativeTable natives = amx::host_natives(out, in);
    amx::Machine machine(read.file, natives);
    run.loaded = true;
    run.result = machine.run_main();
  } catch (const amx::FormatError& e) {
    run.load_error = std::string("not a valid AMX file: ") + e.what();
  } catch (const amx::LoadError& e) {
    run.load_error = std::string("cannot load: ") + e.what();
  }
  run.output = out.str();
  return run;
}

// The output split into lines; a last line without a line feed counts as a line.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Quotes a line for a message, with control characters escaped.
inline std::string quoted(const std::string& line) {
  std::string q = "\"";
  for (unsigned char ch : line) {
    if (ch == '"' || ch == '\\') {
      q += '\\';
      q += static_cast<char>(ch);
    } else if (ch < 32 || ch == 127) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", ch);
      q += buffer;
    } else {
      q += static_cast<char>(ch);
    }
  }
  return q + "\"";
}

// Compares an output with the expected text; the first difference by line, or none when they are equal.
inline std::optional<std::string> first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return std::nullopt;
  const std::vector<std::string> want = split_lines(expected);
  const std::vector<std::string> got = split_lines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string n = std::to_string(i + 1);
    if (i >= got.size()) return "output line " + n + ": expected " + quoted(want[i]) + ", the output ended";
    if (i >= want.size())
      return "output line " + n + ": expected the end of the output, got " + quoted(got[i]);
    if (want[i] != got[i])
      return "output line " + n + ": expected " + quoted(want[i]) + ", got " + quoted(got[i]);
  }
  // Same lines: they differ only in the line feed after the last one.
  const bool want_lf = !expected.empty() && expected.back() == '\n';
  return std::string("the output ") + (want_lf ? "lacks" : "has") + " a line feed after its last line";
}

}  // namespace tessera::test
