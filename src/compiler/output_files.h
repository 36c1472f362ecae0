// The files a compilation writes: the AMX file, the assembler text kept with -a, the error file and the
// report. None of them may be a file the compilation reads, nor another of them: that is checked before
// anything is written. Each is written to a temporary file and replaces its target only when complete, so
// that a failed or interrupted compilation never leaves a cut file over a good one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace tessera {

struct Compilation;

class OutputFiles {
 public:
  explicit OutputFiles(Compilation& c) : c(c) {}

  // A file the compilation reads (the source, the prefix file, a response file, the configuration file),
  // recorded as it stands now.
  void add_input(const char* role, const std::string& name);
  // Once the command line is read: refuses (status 3, with a message naming both) an output that is an input
  // or another output, or that cannot be written; then makes the temporary files of the outputs.
  void prepare();
  // From here on a failed compilation removes the AMX file (and the assembler text after an abort): build
  // tools rely on its absence after a failure.
  void start() { started_ = true; }
  // Whether a file about to be read is one of the outputs.
  bool is_output(const std::string& name);
  // An included file that is one of the outputs: fatal error 106, and that output is left untouched.
  void check_include(const std::string& name);

  // One line of the error file; false when it cannot be written (the caller shows it on the console).
  bool write_error_line(std::string_view line);
  HostHandle binary_handle() const { return binary_.handle; }
  HostHandle asm_handle() const { return asm_.handle; }
  // The report file, written between the passes and put in place at once.
  HostHandle report_handle() const { return report_.handle; }
  void commit_report();

  // Whether every line of the error file reached it so far (it is flushed to find out): a compilation whose
  // diagnostics were lost has failed.
  bool error_file_whole();
  // The end of a compilation: the assembler text and the AMX file are put in place after success and
  // dropped after a failure; a failed commit is fatal error 101. `aborted` tells a compilation abandoned by a
  // fatal error or too many errors.
  void finish_code_outputs(bool failed, bool aborted);
  // Last of all, the error file: it holds exactly this compilation's diagnostics, and is removed when there
  // were none. Returns false when it could not be written (a message was shown on the console).
  bool finish_error_file();
  // Drops every temporary file still open, leaving the targets alone: of all outputs, or of all but the
  // error file.
  void discard_all();
  void discard_code_outputs();
  // Whether the handle is one of these outputs (the clean-up, not the diagnostics, closes those).
  bool owns(HostHandle handle) const;

 private:
  struct Named {
    const char* role;
    std::string name;
    FileIdentity identity;
  };
  struct Output {
    const char* role = "";
    std::string name;
    FileIdentity identity;
    HostHandle handle = NO_HANDLE;
    bool wanted = false;
    bool untouchable = false;  // an include turned out to be this file
    bool written = false;      // the error file: a line went to it
  };

  std::vector<Output*> outputs();
  [[noreturn]] void refuse(const std::string& text);
  bool open(Output& out, std::string* reason);
  // Puts the output in place; reports fatal error 101 when that fails.
  void commit(Output& out);
  void drop(Output& out, bool remove_target);

  Compilation& c;
  std::vector<Named> inputs_;
  Output binary_;
  Output asm_;
  Output error_;
  Output report_;
  bool prepared_ = false;
  bool started_ = false;
  bool error_file_failed_ = false;
};

}  // namespace tessera
