// Host file and console services. The compiler core reaches files and the console only through a Host, so
// that it can run in the console compiler, in the workbench, or against in-memory files in the tests.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic_record.h"

namespace tessera {

// A handle of an open stream; 0 stands for none (a failed open). Handles are plain integers so that the
// reader can keep them on its cell stack.
using HostHandle = int;
constexpr HostHandle NO_HANDLE = 0;

// The read position of a source stream, as get_source_position stores it.
struct SourcePosition {
  long offset = 0;
};

// How a stream is opened; each corresponds to one C library mode.
enum class OpenMode {
  ReadText,     // "rt": CR LF and a lone CR read as LF
  UpdateText,   // "w+t": created or truncated, written and read back
  WriteBinary,  // "wb"
  WriteText,    // "wt"
  AppendText,   // "at"
};

// One open stream of a host. Text-mode conversion lives above this layer, in Host.
class HostStream {
 public:
  virtual ~HostStream() = default;
  virtual int get() = 0;   // the next byte, or -1 at the end (which also sets the end flag)
  virtual int peek() = 0;  // the next byte without consuming it, or -1
  virtual bool write(const void* data, std::size_t count) = 0;
  virtual long tell() = 0;
  virtual bool seek(long offset) = 0;  // also clears the end flag
  virtual bool flush() = 0;
  virtual bool at_end() const = 0;
  // Outputs only: makes the written file the target (false when a write, the flush, the close or the
  // replacement failed, and then nothing is left of it), or drops it and leaves the target as it was.
  virtual bool commit() { return flush(); }
  virtual void discard() {}
  // Reads one line of at most size-1 characters, up to and with its line end, which reads as one line feed
  // (LF, CR LF or a lone CR), and terminates it; returns the characters stored (0 at the end). This one reads
  // by get and peek; streams override it to take whole runs of characters at once.
  virtual int read_line(char* buffer, int size);
};

// Where a name leads: two names are the same file when both exist and have the same device and inode, or
// else when their normalised paths are equal.
struct FileIdentity {
  bool has_inode = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool special = false;  // it exists and is neither a regular file nor a directory: /dev/null, a FIFO
  std::string path;      // absolute and normalised
};
bool same_file(const FileIdentity& a, const FileIdentity& b);

class Host {
 public:
  virtual ~Host();

  // Relative names resolve against the base directory (empty: the process's current directory), which the
  // -D option sets for one compilation; the process's own directory is never changed.
  void set_base_directory(const std::string& directory) { base_directory_ = directory; }
  const std::string& base_directory() const { return base_directory_; }
  std::string resolve_path(const std::string& name) const;
  virtual FileIdentity file_identity(const std::string& name) = 0;
  virtual bool is_directory(const std::string& name) = 0;

  // Output files. Each is written to a private temporary file in the target's directory, which replaces the
  // target only when commit_output succeeds; until then the target is untouched. open_output gives none
  // (and the reason in `error`) when the temporary file cannot be made.
  HostHandle open_output(const std::string& name, std::string* error = nullptr);
  // False when a write, the flush, the close or the replacement failed; the temporary file is gone either
  // way.
  bool commit_output(HostHandle handle);
  bool flush_output(HostHandle handle);  // false when something written so far did not reach the file
  void discard_output(HostHandle handle);

  // Source files.
  HostHandle open_source(const std::string& name);
  void close_source(HostHandle handle);
  const SourcePosition& get_source_position(HostHandle handle);
  void set_source_position(HostHandle handle, const SourcePosition& position);
  // Reads one line, with its line feed, of at most size-1 characters, and terminates it. Returns the buffer,
  // or nullptr at the end of the file.
  char* read_source_line(HostHandle handle, char* buffer, int size);
  // The same, returning the number of characters stored: 0 at the end of the file.
  int read_source_chars(HostHandle handle, char* buffer, int size);
  bool source_at_end(HostHandle handle);

  // The temporary assembler file. close_asm deletes the file named asm_name when asked, even for a none
  // handle.
  HostHandle open_asm(const std::string& name);
  void close_asm(HostHandle handle, bool delete_file, const std::string& asm_name);
  void rewind_asm(HostHandle handle);
  bool write_asm_line(HostHandle handle, std::string_view text);
  char* read_asm_line(HostHandle handle, char* buffer, int size);

  // The AMX file.
  HostHandle open_binary(const std::string& name);
  void close_binary(HostHandle handle, bool delete_file, const std::string& binary_name);
  void rewind_binary(HostHandle handle);
  bool write_binary(HostHandle handle, const void* bytes, std::size_t count);
  long sc_lengthbin(HostHandle handle);

  // Other files the compiler touches: the error file (appended per diagnostic), the report file and the
  // response files.
  HostHandle open_text_write(const std::string& name);  // "wt"
  // Appends to a file opened "at". The stream stays open for the next append to the same file, until
  // finish_appending, so that thousands of diagnostics do not open and close the file one each; the text is
  // on disk once finish_appending returns (the driver calls it before compiler_run returns), and before any
  // other service of this host reads, deletes or appends to another file.
  bool append_text(const std::string& name, std::string_view text);
  void finish_appending();
  void close_file(HostHandle handle);
  bool read_whole_file(const std::string& name, std::string& contents);  // "rt"
  bool file_readable(const std::string& name);
  void delete_file(const std::string& name);  // failures are ignored

  // Console.
  virtual void host_print(std::string_view text) = 0;
  virtual void host_flush() {}
  // A diagnostic that goes to the console (no error file was named, or it cannot be written); by default its
  // console line is printed. Returns 0 to continue, non-zero to abandon the compilation.
  virtual int host_report(const Diagnostic& d);
  // Every diagnostic that is reported, as a record, also when it goes to the error file: a host that shows
  // diagnostics in the text (the workbench) takes them from here rather than reading the file back.
  virtual void host_record(const Diagnostic& d) { (void)d; }

 protected:
  // The storage primitives a concrete host provides.
  virtual std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) = 0;
  virtual bool remove_file(const std::string& name) = 0;
  virtual std::unique_ptr<HostStream> create_output(const std::string& name, std::string& error) = 0;
  // Finishes the append to `name`, when append_text holds it open.
  void finish_appending_to(const std::string& name);

 private:
  HostHandle add_stream(std::unique_ptr<HostStream> stream);
  HostStream* stream(HostHandle handle) const;
  void close_handle(HostHandle handle);
  HostHandle open_handle(const std::string& name, OpenMode mode);
  void close_and_remove(HostHandle handle, bool remove, const std::string& name);
  int read_text_line(HostHandle handle, char* buffer, int size);

  std::vector<std::unique_ptr<HostStream>> streams_;  // handle h is streams_[h - 1]
  SourcePosition position_;
  std::unique_ptr<HostStream> appended_;  // the file append_text wrote last, while it stays open
  std::string appended_name_;
  std::string base_directory_;
};

// Told of each temporary output file while it exists, so that a program ended by a signal can remove them.
class TemporaryFileWatcher {
 public:
  virtual ~TemporaryFileWatcher() = default;
  virtual void temporary_created(const std::string& path) = 0;
  virtual void temporary_gone(const std::string& path) = 0;
};

// Files on disk through the C library's streams, read in large blocks of the host's own; the console is
// standard output.
class FileHost : public Host {
 public:
  void host_print(std::string_view text) override;
  void host_flush() override;
  FileIdentity file_identity(const std::string& name) override;
  bool is_directory(const std::string& name) override;
  void watch_temporaries(TemporaryFileWatcher* watcher) { watcher_ = watcher; }

 protected:
  std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) override;
  bool remove_file(const std::string& name) override;
  std::unique_ptr<HostStream> create_output(const std::string& name, std::string& error) override;

 private:
  TemporaryFileWatcher* watcher_ = nullptr;
};

// Files held in memory and console output collected in a string: for tests.
class MemoryHost : public Host {
 public:
  void set_file(const std::string& name, std::string contents);
  bool has_file(const std::string& name) const;
  std::string file(const std::string& name) const;  // empty when missing
  const std::string& console() const { return console_; }
  void clear_console() { console_.clear(); }
  // Makes every open of this name fail, as an unwritable or unreadable file would.
  void make_unopenable(const std::string& name) { unopenable_.push_back(name); }
  // Makes writes to this file fail once `limit` bytes are in it, as a full disk would.
  void limit_size(const std::string& name, std::size_t limit) { limits_[name] = limit; }

  void host_print(std::string_view text) override;
  FileIdentity file_identity(const std::string& name) override;
  bool is_directory(const std::string& name) override;
  // How many output files are being written and not yet committed or dropped.
  int open_outputs() const { return *open_outputs_; }

 protected:
  std::unique_ptr<HostStream> open_stream(const std::string& name, OpenMode mode) override;
  bool remove_file(const std::string& name) override;
  std::unique_ptr<HostStream> create_output(const std::string& name, std::string& error) override;

 private:
  std::shared_ptr<int> open_outputs_ = std::make_shared<int>(0);
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::map<std::string, std::size_t> limits_;
  std::vector<std::string> unopenable_;
  std::string console_;
};

}  // namespace tessera
