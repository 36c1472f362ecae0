#include "editor_compile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compiler.h"
#include "host.h"
#include "os_services.h"

namespace tessera::lsp {

namespace {

std::string normal_path(const std::string& name) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(name, ec);
  if (ec) path = name;
  return path.lexically_normal().string();
}

// A source stream that reads as ended once its compile is cancelled.
class CancellableStream : public HostStream {
 public:
  CancellableStream(std::unique_ptr<HostStream> inner, const std::atomic<bool>* cancel)
      : inner_(std::move(inner)), cancel_(cancel) {}
  int get() override { return cancelled() ? -1 : inner_->get(); }
  int peek() override { return cancelled() ? -1 : inner_->peek(); }
  bool write(const void* data, std::size_t count) override { return inner_->write(data, count); }
  long tell() override { return inner_->tell(); }
  bool seek(long offset) override { return inner_->seek(offset); }
  bool flush() override { return inner_->flush(); }
  bool at_end() const override { return cancelled() || inner_->at_end(); }
  int read_line(char* buffer, int size) override {
    if (!cancelled()) return inner_->read_line(buffer, size);
    if (size > 0) buffer[0] = '\0';
    return 0;
  }

 private:
  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  std::unique_ptr<HostStream> inner_;
  const std::atomic<bool>* cancel_;
};

// Sources come from the editor's buffers, else from regular files on disk; what the compiler writes (the
// program, the assembler file, a report) stays in memory and is dropped with the host. Diagnostics are
// collected, never printed.
class EditorHost : public MemoryHost {
 public:
  EditorHost(const std::map<std::string, std::string>& buffers, const std::atomic<bool>* cancel)
      : buffers_(buffers), cancel_(cancel) {}

  // A diagnostic after a cancel abandons the compilation.
  int host_report(const Diagnostic& d) override {
    if (cancelled()) return 1;
    reported_.push_back(d);
    return 0;
  }
  bool cancelled() const { return cancel_ && cancel_->load(); }
  const std::set<std::string>& sources() const { return sources_; }
  const std::vector<Diagnostic>& reported() const { return reported_; }

 protected:
  std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) override {
    const std::string resolved = resolve_path(name);
    if (mode == OpenMode::ReadText && !has_file(resolved)) {
      const std::string normal = normal_path(resolved);
      sources_.insert(normal);  // also when it does not exist (yet): creating it may fix the compile
      auto buffer = buffers_.find(normal);
      if (buffer != buffers_.end()) {
        set_file(resolved, buffer->second);
      } else if (std::error_code ec; std::filesystem::is_regular_file(resolved, ec)) {
        std::ifstream in(resolved, std::ios::binary);
        if (in) set_file(resolved, std::string(std::istreambuf_iterator<char>(in), {}));
      }
    }
    std::unique_ptr<HostStream> stream = MemoryHost::open_stream(name, mode);
    if (!stream || mode != OpenMode::ReadText) return stream;
    return std::make_unique<CancellableStream>(std::move(stream), cancel_);
  }

 private:
  const std::map<std::string, std::string>& buffers_;
  const std::atomic<bool>* cancel_;
  std::vector<Diagnostic> reported_;
  std::set<std::string> sources_;
};

// The system's services, except that the program's path is the given one and nothing reaches a window or
// the terminal.
class EditorOs : public OsServices {
 public:
  explicit EditorOs(std::string executable) : executable_(std::move(executable)) {}
  std::string executable_path() override { return executable_; }
  bool window_exists(long) override { return false; }
  void post_notification(long, int) override {}
  int read_key() override { return 0; }

 private:
  std::string executable_;
};

}  // namespace

EditorCompile compile_for_editor(const std::string& main_path,
                                 const std::map<std::string, std::string>& buffers,
                                 const EditorSettings& settings, const std::atomic<bool>* cancel) {
  EditorHost host(buffers, cancel);
  EditorOs os(settings.executable_path);
  // Named as the console compiler, so that its configuration file (sc.cfg beside the program) is the one
  // read.
  std::vector<std::string> args = {"sc", main_path};
  for (const auto& directory : settings.include_paths) args.push_back("-i" + directory);
  // The diagnostics come to the host even when the configuration file names an error file. What the other
  // options that write files (-o, -r, -a) write stays in memory with the host.
  args.push_back("-e");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  EditorCompile result;
  RunSettings run;
  run.report_unused_declarations = true;
  run.source_index = &result.index;
  run.reparse_unused_bodies = true;  // the index covers the bodies nothing calls too
  result.status = compiler_run(static_cast<int>(argv.size()), argv.data(), host, os, run);
  result.cancelled = host.cancelled();
  result.sources = host.sources();
  const std::string main_normal = normal_path(main_path);
  result.files[main_normal].text = host.file(host.resolve_path(main_path));
  for (Diagnostic d : host.reported()) {
    // A diagnostic about a symbol belongs where the symbol was declared, not where its block ended.
    if (d.symbol_line > 0) {
      d.file = d.symbol_file;
      d.first_line = -1;
      d.line = d.symbol_line;
      d.column = d.symbol_column;
      d.end_column = d.symbol_end_column;
    }
    // A diagnostic without a file (the command line, the configuration file) belongs to the script.
    const std::string path = d.file.empty() ? main_normal : normal_path(d.file);
    FileDiagnostics& file = result.files[path];
    if (file.text.empty() && !d.file.empty()) file.text = host.file(host.resolve_path(d.file));
    file.diagnostics.push_back(d);
  }
  for (const std::string& name : result.index.files) {
    const std::string path = name.empty() ? std::string() : normal_path(name);
    result.paths.push_back(path);
    if (!path.empty() && !result.texts.count(path)) result.texts[path] = host.file(host.resolve_path(name));
  }
  result.index.describe([&result](int file) -> std::string_view {
    const std::string& path = result.paths[static_cast<std::size_t>(file)];
    auto text = result.texts.find(path);
    return text == result.texts.end() ? std::string_view() : std::string_view(text->second);
  });
  return result;
}

}  // namespace tessera::lsp
