/*
 * Guards and manages the compilation's four outputs. prepare() records the identity of each wanted
 * output. It refuses any output that matches an input recorded by add_input, matches another
 * wanted output, is a directory or cannot be opened, and only then opens the outputs. refuse()
 * discards every open temporary and throws CompilationAbort with status 3. While compiling,
 * is_output and check_include compare files about to be read with the wanted outputs, and
 * write_error_line writes diagnostics. At the end finish_code_outputs and finish_error_file commit
 * or drop each output, and started_ decides whether a dropped output's target is deleted.
 */
#include "output_files.h"

#include "context.h"
#include "messages.h"

namespace tessera {

void OutputFiles::add_input(const char* role, const std::string& name) {
  // The identity is taken now, so prepare() can later refuse an output that is this same file.
  inputs_.push_back({role, name, c.host.file_identity(name)});
}

std::vector<OutputFiles::Output*> OutputFiles::outputs() {
  return {&binary_, &asm_, &error_, &report_};
}

bool OutputFiles::owns(HostHandle handle) const {
  // NO_HANDLE is excluded first, so an output that was never opened does not make NO_HANDLE count
  // as owned.
  return handle != NO_HANDLE && (handle == binary_.handle || handle == asm_.handle ||
                                 handle == error_.handle || handle == report_.handle);
}

void OutputFiles::refuse(const std::string& text) {
  discard_all();
  // The error file is not written: the message goes to the console even in a quiet compilation.
  c.host.host_print("Refused: " + text + "; nothing was written.\n");
  c.host.host_flush();
  throw CompilationAbort{3};
}

void OutputFiles::prepare() {
  const auto describe = [](const char* role, const std::string& name) {
    return std::string("the ") + role + " \"" + name + "\"";
  };
  // Exactly one of the AMX file and the assembler file is wanted, chosen by asm_only. The error
  // file needs a name, and the report needs both a name and the report option.
  binary_ = {"AMX file", c.binary_name, {}, NO_HANDLE, !c.opt.asm_only};
  asm_ = {"assembler file", c.asm_name, {}, NO_HANDLE, c.opt.asm_only};
  error_ = {"error file", c.error_file_name, {}, NO_HANDLE, !c.error_file_name.empty()};
  report_ = {"report file", c.report_file_name, {}, NO_HANDLE, c.opt.report && !c.report_file_name.empty()};

  const std::vector<Output*> all = outputs();
  // All identities are taken before any comparison, because each output is compared with the
  // outputs after it in the list.
  for (Output* out : all) {
    if (out->wanted) out->identity = c.host.file_identity(out->name);
  }
  // Each pair of outputs is compared once, with j starting after i. The first clash refuses the
  // whole compilation, so nothing has been opened yet.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Output& out = *all[i];
    if (!out.wanted) continue;
    for (const Named& in : inputs_) {
      if (same_file(out.identity, in.identity)) {
        refuse(describe(out.role, out.name) + " is " + describe(in.role, in.name));
      }
    }
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (all[j]->wanted && same_file(out.identity, all[j]->identity)) {
        refuse(describe(out.role, out.name) + " is " + describe(all[j]->role, all[j]->name));
      }
    }
    if (c.host.is_directory(out.name)) refuse(describe(out.role, out.name) + " is a directory");
  }
  // Opening comes only after every check has passed. If a later open fails, refuse() also discards
  // the outputs this loop already opened.
  for (Output* out : all) {
    std::string reason;
    if (out->wanted && out->handle == NO_HANDLE && !open(*out, &reason)) {
      refuse(describe(out->role, out->name) + " cannot be written: " + reason);
    }
  }
  prepared_ = true;
}

bool OutputFiles::open(Output& out, std::string* reason) {
  out.handle = c.host.open_output(out.name, reason);
  return out.handle != NO_HANDLE;
}

bool OutputFiles::is_output(const std::string& name) {
  // Before prepare() no output identity is known, so nothing counts as an output.
  if (!prepared_) return false;
  const FileIdentity read = c.host.file_identity(name);
  for (Output* out : outputs()) {
    if (out->wanted && same_file(read, out->identity)) return true;
  }
  return false;
}

void OutputFiles::check_include(const std::string& name) {
  const FileIdentity included = c.host.file_identity(name);
  for (Output* out : outputs()) {
    if (!out->wanted || !same_file(included, out->identity)) continue;
    // The output is marked before it is dropped, so drop() keeps the file being included, and
    // finish_error_file also leaves an untouchable error file alone.
    out->untouchable = true;
    drop(*out, false);
    c.diag.report_fatal(Diag::IncludeIsOutput, {name, out->name});
  }
}

bool OutputFiles::write_error_line(std::string_view line) {
  if (!prepared_) {
    // A diagnostic of the command line itself (a response file that cannot be read): the names are not all
    // known yet, so the line is appended as it comes, unless the error file is an input read so far.
    const FileIdentity error_file = c.host.file_identity(c.error_file_name);
    for (const Named& in : inputs_) {
      if (same_file(error_file, in.identity)) return false;
    }
    return c.host.append_text(c.error_file_name, line);
  }
  // Once the error file has failed or is an include, every later line is refused, and the caller
  // shows it on the console.
  if (error_.untouchable || error_file_failed_) return false;
  if (error_.handle == NO_HANDLE) {
    // The error file was not made when the outputs were (a name set by a #pragma, say): made now.
    error_ = {"error file", c.error_file_name, c.host.file_identity(c.error_file_name), NO_HANDLE, true};
    // A failed late open sets error_file_failed_, so the open is not tried again and
    // finish_error_file reports the loss.
    if (!open(error_, nullptr)) {
      error_file_failed_ = true;
      return false;
    }
  }
  if (!c.host.write_asm_line(error_.handle, line)) error_file_failed_ = true;
  // Marks that the error file must be committed at the end rather than removed.
  error_.written = true;
  return true;
}

bool OutputFiles::error_file_whole() {
  // The flush makes pending lines reach the file, so a failure to write them sets the flag, which
  // then stays set.
  if (error_.handle != NO_HANDLE && !c.host.flush_output(error_.handle)) error_file_failed_ = true;
  return !error_file_failed_;
}

void OutputFiles::commit_report() {
  if (report_.handle != NO_HANDLE) commit(report_);
}

void OutputFiles::commit(Output& out) {
  // The handle is cleared before the commit, so neither a fatal error below nor a later clean-up
  // uses it again.
  const HostHandle handle = out.handle;
  out.handle = NO_HANDLE;
  if (c.host.commit_output(handle)) return;
  // After start() a failed commit also removes the target, because build tools rely on the AMX
  // file being absent after a failure.
  if (started_) c.host.delete_file(out.name);
  c.diag.report_fatal(Diag::CannotWriteFile, {out.name});
}

void OutputFiles::drop(Output& out, bool remove_target) {
  if (out.handle != NO_HANDLE) c.host.discard_output(out.handle);
  out.handle = NO_HANDLE;
  // A target is deleted only after start(), and never when it is an include of this compilation.
  if (remove_target && started_ && !out.untouchable) c.host.delete_file(out.name);
}

void OutputFiles::finish_code_outputs(bool failed, bool aborted) {
  // The assembler text is kept after a failure that was not an abort. Only an abort removes it.
  if (asm_.handle != NO_HANDLE) {
    if (aborted) {
      drop(asm_, true);
    } else {
      commit(asm_);
    }
  }
  if (binary_.wanted) {
    // A wanted AMX file with no handle is handled like a failure, so its target is removed after
    // start().
    if (failed || binary_.handle == NO_HANDLE) {
      drop(binary_, true);
    } else {
      commit(binary_);
    }
  }
}

bool OutputFiles::finish_error_file() {
  // Before prepare(), lines went straight to the file through append_text, so there is nothing to
  // commit.
  if (!prepared_ || error_.untouchable) return true;
  const std::string name = error_.name;
  bool ok = true;
  if (error_file_failed_) {
    drop(error_, false);
    ok = false;
  } else if (error_.handle != NO_HANDLE && error_.written) {
    const HostHandle handle = error_.handle;
    error_.handle = NO_HANDLE;
    ok = c.host.commit_output(handle);
  } else if (prepared_ && error_.wanted) {
    // No diagnostics: the error file of an earlier compilation goes.
    drop(error_, false);
    c.host.delete_file(name);
  }
  error_.handle = NO_HANDLE;
  error_.written = false;
  if (!ok) {
    // The old error file would pass for this compilation's. The error file cannot hold this: the console says
    // it.
    if (prepared_) c.host.delete_file(name);
    Diagnostic record = c.diag.make_record(Diag::CannotWriteFile, {name});
    record.first_line = -1;
    // The record goes to the console through host_report, not to the error file that failed.
    c.host.host_report(record);
  }
  return ok;
}

void OutputFiles::discard_all() {
  for (Output* out : outputs()) drop(*out, false);
}

void OutputFiles::discard_code_outputs() {
  // The error file stays open, so diagnostics issued after this still reach it.
  for (Output* out : {&binary_, &asm_, &report_}) drop(*out, false);
}

}  // namespace tessera
