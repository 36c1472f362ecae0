/*
 * Runs the compiler in-process with a file host that turns each diagnostic it reports into a
 * DiagnosticEntry appended to the caller's vector. The two entry points differ only in what they
 * compile: the override script, or a given source file with a fixed include directory and an
 * error-file option. Each call builds its own host and system services on the stack, so nothing is
 * shared between compilations beyond the vector the caller passes.
 */
#include "compile_job.h"

#include "compiler.h"
#include "diagnostic_record.h"
#include "host.h"
#include "os_services.h"

namespace tessera::workbench {

namespace {

// The compiler's own file host, keeping a record of every diagnostic it reports.
class RecordingHost : public FileHost {
 public:
  explicit RecordingHost(std::vector<DiagnosticEntry>& diagnostics) : diagnostics_(diagnostics) {}
  // Any kind that is neither Warning nor Fatal becomes an error marker.
  void host_record(const Diagnostic& d) override {
    DiagnosticEntry e;
    e.kind = d.kind == DiagnosticKind::Warning ? MarkerKind::warning
             : d.kind == DiagnosticKind::Fatal ? MarkerKind::fatal
                                               : MarkerKind::error;
    e.number = d.number;
    e.file = QString::fromLocal8Bit(d.file);
    e.line = d.line;
    e.column = d.column;
    e.end_column = d.end_column;
    // Trimmed so that the message carries no line end or padding around it.
    e.text = QString::fromLocal8Bit(d.text).trimmed();
    diagnostics_.push_back(std::move(e));
  }

 private:
  std::vector<DiagnosticEntry>& diagnostics_;
};

}  // namespace

// Entries are appended to `diagnostics`, never cleared here, so a vector reused across calls keeps
// the earlier records.
int compile_override_recording(std::vector<DiagnosticEntry>& diagnostics) {
  RecordingHost host(diagnostics);
  SystemOsServices os;
  return compile_override_script(host, os);
}

int compile_file_recording(const std::string& source, const std::string& error_option,
                           std::vector<DiagnosticEntry>& diagnostics) {
  RecordingHost host(diagnostics);
  SystemOsServices os;
  // The first element fills the program-name slot of the command line; `error_option` is passed as
  // a single argument, as given.
  std::vector<const char*> argv = {"vex.compiler", source.c_str(), "-i./small-scripts/include",
                                   error_option.c_str()};
  return compiler_run(static_cast<int>(argv.size()), argv.data(), host, os);
}

}  // namespace tessera::workbench
