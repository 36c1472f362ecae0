// The compiler's public entry.
#pragma once

#include <string>

namespace tessera {

class Host;
class OsServices;
class SourceIndex;
struct OptimizerCounts;

// One complete compilation with a console-style argument vector (element 0 is the program name). Returns 0 on
// success, 1 when there were only warnings, 2 after errors or an abandoned compilation, 3 when the command
// line was rejected.
int compiler_run(int argc, const char* const* argv);
int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os);
// The same, also counting how often each optimiser rule was applied (the optimiser report).
int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os, OptimizerCounts* counts);

// Settings of a run that no command line gives: for tests and tools.
struct RunSettings {
  OptimizerCounts* counts = nullptr;  // counts each optimiser rule applied, when set
  // The second pass parses the body of every unused function again instead of stepping over the bodies the
  // first pass found it can step over. The output is the same either way; tests compare the two.
  bool reparse_unused_bodies = false;
  int* bodies_stepped_over = nullptr;  // receives how many bodies the second pass stepped over, when set
  // The diagnostics of declarations nothing uses (the bodies of functions nothing calls, say), which the
  // second pass compiles without writing them, are shown too: an editor shows the errors of a function that
  // is being written before anything calls it. An error there fails the compilation.
  bool report_unused_declarations = false;
  // The configuration file to read; empty: the program's name with ".cfg", beside its executable file.
  std::string configuration_file;
  // Filled with the declarations, uses, includes and blocks of the compilation, when set (editor tools).
  SourceIndex* source_index = nullptr;
};
int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os, const RunSettings& settings);

// Compiles small-scripts/override.sma below the current directory, as the workbench's compile command does.
int compile_override_script();
int compile_override_script(Host& host, OsServices& os);

}  // namespace tessera
