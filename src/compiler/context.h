// The compilation context: the whole state of one compilation, one object per call of compiler_run. Each
// subsystem keeps its state as members of its own object here; nothing lives in globals.
#pragma once

#include <string>

#include "assembler.h"
#include "codegen.h"
#include "declarations.h"
#include "diagnostics.h"
#include "directives.h"
#include "emitters.h"
#include "expressions.h"
#include "function_state.h"
#include "functions.h"
#include "host.h"
#include "lists.h"
#include "literals.h"
#include "locals.h"
#include "options.h"
#include "os_services.h"
#include "output_files.h"
#include "parser_stack.h"
#include "peephole.h"
#include "primary.h"
#include "reader.h"
#include "source_index.h"
#include "staging.h"
#include "statements.h"
#include "symbols.h"
#include "tags.h"
#include "tokenizer.h"
#include "types.h"
#include "usage.h"

namespace tessera {

struct Compilation {
  Compilation(Host& host, OsServices& os) : host(host), os(os) {}
  Compilation(const Compilation&) = delete;
  Compilation& operator=(const Compilation&) = delete;

  // Clears the per-pass state of every subsystem; called at the start and between the passes.
  void reset_pass_state();
  // Enters a named constant given as "sym=val".
  void define_constant(const std::string& name, cell value);

  Host& host;
  OsServices& os;
  SourceIndex* index = nullptr;  // filled when a tool asks for it

  int sc_status = statIDLE;

  // Files: the source being read, the main source (kept open into the second pass), the assembler file and
  // the AMX file.
  HostHandle inpf = NO_HANDLE;
  HostHandle main_source = NO_HANDLE;
  HostHandle asm_file = NO_HANDLE;
  HostHandle binf = NO_HANDLE;

  std::string current_source_name;
  std::string asm_name;
  std::string binary_name;
  std::string error_file_name;
  std::string prefix_file_name;
  std::string report_file_name;

  // Shared by the driver and the reader.
  int current_line = 0;
  bool reading_source = false;
  int file_number = 0;

  // The configuration file named by the caller; empty: the one beside the program.
  std::string configuration_file;

  Options opt;
  OutputFiles outputs{*this};
  Diagnostics diag{*this};
  CommandLine cmdline{*this};
  Lists lists{*this};
  ParserStack parser_stack{*this};
  Reader reader{*this};
  Directives directives{*this};
  Tokenizer tokenizer{*this};
  Literals literals{*this};
  Symbols symbols{*this};
  Tags tags{*this};
  // The function being compiled: its state, apart from the classes of the front end, so that a body starts
  // and ends with one assignment and the first pass can keep what a body left as a whole.
  FunctionState fn;
  // The front end: one class per part of the grammar.
  Declarations declarations{*this};
  Locals locals{*this};
  Functions functions{*this};
  Statements statements{*this};
  Expressions expressions{*this};
  Primary primary{*this};
  Usage usage{*this};
  Codegen codegen{*this};
  Emitters emitters{*this};
  Staging staging{*this};
  Peephole peephole{*this};
  Assembler assembler{*this};
};

}  // namespace tessera
