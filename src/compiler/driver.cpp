// compiler_run: one compilation from the argument vector to the status, through set-up, the two passes and
// the clean-up, which every path (normal end, fatal error, usage exit) reaches.
#include <cstring>
#include <new>
#include <vector>

#include "compiler.h"
#include "context.h"

namespace tessera {

namespace {

constexpr int kVersionNumber = 0x210;  // 2.1.0

// The four settings a #pragma may change in the first pass; the second pass starts from the command line's.
struct PragmaSettings {
  char control_char;
  bool pack_strings_default;
  bool require_semicolon;
  int tab_size;

  static PragmaSettings save(const Options& o) {
    return {o.control_char, o.pack_strings_default, o.require_semicolon, o.tab_size};
  }
  void restore(Options& o) const {
    o.control_char = control_char;
    o.pack_strings_default = pack_strings_default;
    o.require_semicolon = require_semicolon;
    o.tab_size = tab_size;
  }
};

void set_predefined_constants(Compilation& c) {
  append_const_entry(c.tags.tag_list, "_", 0);
  append_const_entry(c.tags.tag_list, "bool", 1);
  c.tags.add_constant("true", 1, sGLOBAL, 1);
  c.tags.add_constant("false", 0, sGLOBAL, 1);
  c.tags.add_constant("cellbits", 32, sGLOBAL, 0);
  c.tags.add_constant("cellmax", 2147483647, sGLOBAL, 0);
  c.tags.add_constant("cellmin", -2147483647 - 1, sGLOBAL, 0);
  c.tags.add_constant("charbits", c.opt.char_bits, sGLOBAL, 0);
  c.tags.add_constant("charmin", 0, sGLOBAL, 0);
  c.tags.add_constant("charmax", c.opt.char_bits == 16 ? 65535 : 255, sGLOBAL, 0);
  c.tags.add_constant("__Tessera", kVersionNumber, sGLOBAL, 0);
}

// Skips the lines the -s option asks for, each physical line whole, and stops at the end of the file;
// afterwards skip_lines holds the number actually skipped.
void skip_leading_lines(Compilation& c) {
  char piece[512];
  constexpr int kFull = static_cast<int>(sizeof piece) - 1;
  for (int i = 0; i < c.opt.skip_lines; ++i) {
    int count = c.host.read_source_chars(c.main_source, piece, kFull + 1);
    if (count == 0) break;
    while (count == kFull && piece[count - 1] != '\n')
      count = c.host.read_source_chars(c.main_source, piece, kFull + 1);
    ++c.current_line;
  }
  c.opt.skip_lines = c.current_line;
}

void write_report(Compilation& c) {
  if (c.report_file_name.empty()) {
    c.usage.write_xref_report(NO_HANDLE);
    return;
  }
  c.usage.write_xref_report(c.outputs.report_handle());
  c.outputs.commit_report();
}

// Set-up and both passes; leaves by returning or by a CompilationAbort.
void run_passes(Compilation& c, int argc, const char* const* argv) {
  c.literals.allocate_pool();
  if (!c.peephole.peephole_init()) c.diag.report_fatal(Diag::OutOfMemory);
  c.cmdline.parse_command_line(argc, argv);
  c.outputs.add_input("source file", c.current_source_name);
  if (!c.prefix_file_name.empty()) c.outputs.add_input("prefix file", c.prefix_file_name);
  // Nothing is written, and no error file of an earlier compilation removed, before every output is known
  // to be no input and no other output.
  c.outputs.prepare();
  if (c.error_file_name.empty()) c.cmdline.print_banner();
  c.cmdline.add_default_include_path();
  const PragmaSettings command_line_settings = PragmaSettings::save(c.opt);

  c.inpf = c.main_source = c.host.open_source(c.current_source_name);
  if (c.main_source == NO_HANDLE) c.diag.report_fatal(Diag::CannotReadFile, {c.current_source_name});
  c.reading_source = true;
  c.outputs.start();
  // Without -a the assembler text lives in memory only (the staging buffer keeps it for the assembler).
  c.asm_file = c.opt.asm_only ? c.outputs.asm_handle() : NO_HANDLE;
  c.binf = c.opt.asm_only ? NO_HANDLE : c.outputs.binary_handle();
  set_predefined_constants(c);
  skip_leading_lines(c);
  const SourcePosition start_of_source = c.host.get_source_position(c.main_source);

  c.reader.file_names.assign(1, c.current_source_name);
  // First pass: collect declarations and usage.
  c.sc_status = statCOLLECT;
  if (c.index != nullptr) c.index->begin_pass(c);
  if (!c.prefix_file_name.empty() && !c.reader.enter_source_file(c.prefix_file_name)) {
    c.diag.report_fatal(Diag::CannotReadFile, {c.prefix_file_name});
  }
  c.reader.next_source_line();
  c.declarations.parse_program();

  // Between the passes.
  c.sc_status = statGENERATE;
  if (c.opt.report) write_report(c);
  c.usage.reduce_usage();
  c.symbols.delete_symbols(c.symbols.globaltab, 0, Symbols::Deletion::kUnkept);
  c.reset_pass_state();
  command_line_settings.restore(c.opt);
  c.diag.set_error_state(errENABLE);
  c.inpf = c.main_source;
  c.reading_source = true;
  c.host.set_source_position(c.main_source, start_of_source);
  c.current_line = c.opt.skip_lines;
  c.reader.reset_reader();

  // Second pass: generate code.
  c.sc_status = statGENERATE;
  if (c.index != nullptr) c.index->begin_pass(c);
  c.codegen.emit_exit_point();
  c.codegen.emit_file_info(c.current_source_name, c.file_number);
  if (!c.prefix_file_name.empty()) c.reader.enter_source_file(c.prefix_file_name);
  c.reader.next_source_line();
  c.declarations.parse_program();
  if (c.index != nullptr) c.index->end_pass();
  c.codegen.emit_trailer();
  if (!c.usage.test_symbols(c.symbols.globaltab, 0, {.labels = true}))
    c.diag.report_error(Diag::NoEntryPoint);
}

// Runs a stage that may end in a diagnostic that abandons the compilation; returns the jump code (0 when the
// stage ended normally). Running out of memory is fatal error 103.
template <typename Stage>
int run_stage(Compilation& c, Stage stage) {
  try {
    try {
      stage();
    } catch (const std::bad_alloc&) {
      c.diag.report_fatal(Diag::OutOfMemory);
    }
  } catch (const CompilationAbort& abort) {
    return abort.jmpcode;
  }
  return 0;
}

void close_sources(Compilation& c) {
  if (c.inpf != NO_HANDLE) c.host.close_source(c.inpf);
  if (c.main_source != NO_HANDLE && c.main_source != c.inpf) c.host.close_source(c.main_source);
  c.inpf = c.main_source = NO_HANDLE;
}

int summary_status(Compilation& c, int jmpcode) {
  const bool quiet = !c.error_file_name.empty();
  // "\n3 Errors.\n", "\n1 Warning.\n"
  const auto count_line = [](int n, const char* word) {
    std::string line = "\n";
    line += std::to_string(n);
    line += word;
    if (n > 1) line += 's';
    line += ".\n";
    return line;
  };
  if (c.diag.error_count > 0) {
    if (!quiet) c.host.host_print(count_line(c.diag.error_count, " Error"));
    return 2;
  }
  if (c.diag.warning_count > 0) {
    if (!quiet) c.host.host_print(count_line(c.diag.warning_count, " Warning"));
    return 1;
  }
  if (jmpcode == 0 && !quiet) c.host.host_print("Done.\n");
  return jmpcode;
}

}  // namespace

void Compilation::reset_pass_state() {
  fn = FunctionState{};
  literals.litidx = 0;
  staging.reset_pass();
  codegen.reset_pass();
  symbols.labnum = 0;
  statements.reset_pass();
  expressions.reset_pass();
  primary.reset_pass();
  reading_source = false;
  current_line = 0;
  file_number = 0;
  reader.file_count = 0;
  tokenizer.token_column = 0;
  tokenizer.allow_label_token = true;
  sc_status = statIDLE;
}

void Compilation::define_constant(const std::string& name, cell value) {
  tags.add_constant(name, value, sGLOBAL, 0);
}

int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os) {
  return compiler_run(argc, argv, host, os, RunSettings{});
}

int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os, OptimizerCounts* counts) {
  RunSettings settings;
  settings.counts = counts;
  return compiler_run(argc, argv, host, os, settings);
}

int compiler_run(int argc, const char* const* argv, Host& host, OsServices& os, const RunSettings& settings) {
  Compilation c(host, os);
  const std::string base_directory = host.base_directory();  // -D changes it for this compilation only
  c.configuration_file = settings.configuration_file;
  c.peephole.count_into(settings.counts);
  c.functions.reparse_unused_bodies = settings.reparse_unused_bodies;
  c.diag.report_unused_declarations = settings.report_unused_declarations;
  c.index = settings.source_index;
  c.reset_pass_state();
  c.diag.set_error_state(errENABLE);
  c.diag.set_error_state(errNOMARK);
  c.reader.reset_reader();

  int jmpcode = run_stage(c, [&] { run_passes(c, argc, argv); });

  // Clean-up: every path comes here.
  c.reader.close_include_files();
  if (c.inpf != NO_HANDLE || c.main_source != NO_HANDLE) close_sources(c);
  if (!c.opt.asm_only && c.diag.error_count == 0 && jmpcode == 0) {
    jmpcode = run_stage(c, [&] { c.assembler.assemble(); });
  }
  const bool aborted = jmpcode != 0;
  const bool failed = c.diag.error_count != 0 || aborted || !c.outputs.error_file_whole();
  const int commit_jmpcode = run_stage(c, [&] { c.outputs.finish_code_outputs(failed, aborted); });
  if (jmpcode == 0) jmpcode = commit_jmpcode;
  c.outputs.discard_code_outputs();  // what a failed commit left
  c.asm_file = NO_HANDLE;
  c.binf = NO_HANDLE;
  c.peephole.peephole_free();
  c.staging.free_staging();
  c.literals.free_pool();
  c.symbols.delete_symbols(c.symbols.loctab, 0, Symbols::Deletion::kAll);
  c.symbols.delete_symbols(c.symbols.globaltab, 0, Symbols::Deletion::kAll);
  delete_const_list(c.tags.tag_list);
  delete_const_list(c.directives.library_list);
  c.lists.alias_clear();
  c.lists.include_path_clear();

  // The error file is whole before the status is returned or posted.
  if (!c.outputs.finish_error_file()) ++c.diag.error_count;
  c.host.finish_appending();
  c.host.set_base_directory(base_directory);
  if (settings.bodies_stepped_over != nullptr)
    *settings.bodies_stepped_over = c.functions.bodies_stepped_over;
  int status = summary_status(c, jmpcode);
  if (c.opt.notify_window != 0 && os.window_exists(c.opt.notify_window)) {
    os.post_notification(c.opt.notify_window, status);
  }
  return status;
}

int compiler_run(int argc, const char* const* argv) {
  FileHost host;
  SystemOsServices os;
  return compiler_run(argc, argv, host, os);
}

int compile_override_script(Host& host, OsServices& os) {
  // Each argument in a buffer of its own, as the compiler may keep pointers into the vector while it runs.
  std::vector<std::string> args = {"vex.compiler", "small-scripts/override.sma", "-i./small-scripts/include",
                                   "-e./small-scripts/output.txt"};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  // The workbench's configuration file is vex.cfg in the directory it compiles in, named here rather than
  // found beside the program.
  RunSettings settings;
  settings.configuration_file = "vex.cfg";
  return compiler_run(static_cast<int>(argv.size()), argv.data(), host, os, settings);
}

int compile_override_script() {
  FileHost host;
  SystemOsServices os;
  return compile_override_script(host, os);
}

}  // namespace tessera
