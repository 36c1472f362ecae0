// Scripts compiled in memory for the compiler's unit tests: what a compilation left behind (status,
// diagnostics, console, assembler text, the AMX file read back).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "script_run.h"

namespace tessera::test {

struct CompiledSource {
  int status = -1;
  std::vector<ScriptDiagnostic> diagnostics;
  std::string console;
  std::string asm_text;             // with -a
  std::optional<amx::ReadAmx> amx;  // when an AMX file was written
};

// Compiles `source` as "prog.sma" with the given options.
inline CompiledSource compile_source(const std::string& source,
                                     const std::vector<std::string>& options = {}) {
  ScriptHost host;
  CompiledSource result;
  result.status = compile_source_text(host, source, options);
  result.diagnostics = host.diagnostics();
  result.console = host.console();
  if (host.has_file("prog.asm")) result.asm_text = host.file("prog.asm");
  if (host.has_file("prog.amx")) {
    const std::string bytes = host.file("prog.amx");
    result.amx = amx::read_amx(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  return result;
}

// (number, line) of each diagnostic, in the order reported.
inline std::vector<std::pair<int, int>> numbers_and_lines(const std::vector<ScriptDiagnostic>& diagnostics) {
  std::vector<std::pair<int, int>> out;
  for (const auto& d : diagnostics) out.emplace_back(d.number, d.line);
  return out;
}

inline void PrintTo(const ScriptDiagnostic& d, std::ostream* os) {
  *os << to_string(d);
}

}  // namespace tessera::test
