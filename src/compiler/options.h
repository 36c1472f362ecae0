// The compilation-wide settings, and the reading of the argument vector, the configuration file and response
// files that fill them; also the banner and the usage text.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace tessera {

struct Compilation;

// The largest data alignment -A accepts, in bytes. The trailer pads the code and the data to the alignment,
// so a larger one would only fill the file with padding; 4096 bytes (a memory page) is more than any host
// needs.
constexpr int sMAX_DATAALIGN = 4096;

// Every setting starts at its default for each compilation; options change them in the order they are read.
struct Options {
  int sc_dataalign = 4;               // -A: alignment in bytes of the data segment and the stack, 4 to 4096
  bool asm_only = false;              // -a: keep the assembler file, write no AMX file
  bool compact_encoding = true;       // -C
  int char_bits = 8;                  // -c: 8 or 16
  int debug_level = 1;                // -d: bit 1 run-time checks, 2 symbolic information, 4 no optimisation
  long notify_window = 0;             // -H: 0 means none
  bool pack_strings_default = false;  // -P
  bool report = false;                // -r
  cell stack_size = sDEF_AMXSTACK;    // -S, in cells
  int skip_lines = 0;                 // -s
  int tab_size = 8;                   // -t
  char control_char = '^';            // -\ makes it a backslash
  bool require_semicolon = false;     // -;
  int litmax = sDEF_LITMAX;           // capacity of the literal pool in cells

  // What the debug level asks for; nothing else reads its bits.
  // Bounds checks on array indices and the code of assertions (-d1 and up).
  bool run_time_checks() const { return (debug_level & 1) != 0; }
  // Names, types and scopes of the symbols in the output file (-d2 and up).
  bool symbolic_info() const { return (debug_level & 2) != 0; }
  // Line numbers in the code: for the messages of failed run-time checks, and for a debugger.
  bool line_info() const { return run_time_checks() || symbolic_info(); }
  // The optimiser rewrites the code (every level but -d3). The code generator asks too, where it chooses a
  // shorter form that no rule could know is right (the value of "i++;" is not used).
  bool optimising() const { return (debug_level & 4) == 0; }
};

// A "sym=val" argument, kept in the order given.
struct ConstantDefinition {
  std::string name;
  cell value;
};

class CommandLine {
 public:
  explicit CommandLine(Compilation& c) : c(c) {}

  // Reads the configuration file and the arguments; ends in the usage exit when no source name was given.
  void parse_command_line(int argc, const char* const* argv);
  void parse_arguments(const std::vector<std::string>& args);
  void read_response_file(const std::string& name, const char* role = "response file");
  void add_default_include_path();
  void print_banner();
  [[noreturn]] void show_usage();

 private:
  bool parse_toggle(const std::string& option, bool value);
  void parse_option(const std::string& arg);
  void define_constant(const std::string& arg);
  void set_source_name(const std::string& arg);
  void set_base_directory(const std::string& value);
  Compilation& c;
  int response_nesting_ = 0;
};

// The name of the configuration file for a program name: cut at its last "." unless a "/" follows it, then
// ".cfg".
std::string config_file_name(const std::string& program);
// The base name of the output files: the name cut at its last "." when that follows the last "/" and does not
// begin the file name.
std::string output_base_name(const std::string& source);
// The configuration file of a program: its file name (the last part of `program`) with ".cfg", in the
// directory of the executable file; empty when the executable's path has no directory.
std::string configuration_file_path(const std::string& program, const std::string& executable);

}  // namespace tessera
