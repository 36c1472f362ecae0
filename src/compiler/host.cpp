#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>

#include "diagnostics.h"

namespace tessera {

namespace {

const char* c_mode(OpenMode mode) {
  // In the order of OpenMode; every stream is binary, as the text conversion is done above it.
  static constexpr const char* kModes[] = {"rb", "w+b", "wb", "wb", "ab"};
  const auto index = static_cast<std::size_t>(mode);
  return index < std::size(kModes) ? kModes[index] : "rb";
}

// The characters before the first line feed or carriage return among `count`.
std::size_t run_length(const char* run, std::size_t count) {
  const void* lf = std::memchr(run, '\n', count);
  std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - run) : count;
  if (const void* cr = std::memchr(run, '\r', n); cr != nullptr) {
    n = static_cast<std::size_t>(static_cast<const char*>(cr) - run);
  }
  return n;
}

// Reading goes through a block of the stream's own, so that a line is taken by whole runs of characters
// rather than one library call per character. The end flag is set as the C library sets it: by a read that
// finds no more data, not by the read of the last character.
class FileStream : public HostStream {
 public:
  FileStream(std::FILE* file, OpenMode mode) : file_(file) {
    // The assembler file and the AMX file are written in many small pieces; the error file keeps the
    // library's buffer.
    if (mode != OpenMode::ReadText && mode != OpenMode::AppendText) {
      std::setvbuf(file_, nullptr, _IOFBF, kBlockSize);
    }
  }
  ~FileStream() override { close(); }
  // Hands everything written to the system and closes the file; false when any of it failed.
  bool close() {
    if (file_ == nullptr) return true;
    drop_block();
    bool ok = flush_out();
    ok = std::fflush(file_) == 0 && ok;
    ok = std::ferror(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  int get() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(block_[pos_++]);
  }
  int peek() override {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(block_[pos_]);
  }
  int read_line(char* buffer, int size) override;
  bool write(const void* data, std::size_t count) override {
    drop_block();
    if (count == 0) return true;
    // The assembler text comes a line at a time: pieces are gathered in a block of the stream's own rather
    // than handed to the library one call each.
    if (out_.size() + count > kBlockSize && !flush_out()) return false;
    if (count >= kBlockSize) return std::fwrite(data, 1, count, file_) == count;
    const char* bytes = static_cast<const char*>(data);
    out_.insert(out_.end(), bytes, bytes + count);
    return true;
  }
  long tell() override {
    // While reading, the block's own position answers without asking the library (which asks the system).
    if (reading_ && block_offset_ >= 0) return block_offset_ + static_cast<long>(pos_);
    const long position = std::ftell(file_);
    if (position < 0) return position;
    return position - static_cast<long>(len_ - pos_) + static_cast<long>(out_.size());
  }
  bool seek(long offset) override {
    // A place in the block read last (the second pass steps over function bodies a little way ahead) is
    // reached without reading the block again.
    if (reading_ && block_offset_ >= 0 && offset >= block_offset_ &&
        offset - block_offset_ <= static_cast<long>(len_)) {
      pos_ = static_cast<std::size_t>(offset - block_offset_);
      eof_ = false;
      return true;
    }
    flush_out();
    pos_ = len_ = 0;
    reading_ = false;
    eof_ = false;
    return std::fseek(file_, offset, SEEK_SET) == 0;
  }
  bool flush() override {
    drop_block();
    const bool written = flush_out();
    return std::fflush(file_) == 0 && written;
  }
  bool at_end() const override { return eof_; }

 private:
  static constexpr std::size_t kBlockSize = 1 << 16;

  // Reads the next block; false, with the end flag set when the file has ended, when nothing came.
  bool fill() {
    flush_out();  // a read after writes sees them
    if (block_.empty()) block_.resize(kBlockSize);
    reading_ = true;
    pos_ = 0;
    block_offset_ = std::ftell(file_);
    len_ = std::fread(block_.data(), 1, block_.size(), file_);
    if (len_ == 0) eof_ = std::feof(file_) != 0;
    return len_ != 0;
  }
  // Gives back what was read ahead, so that the library's position is the stream's again; the seek also lets
  // a write follow the reads.
  void drop_block() {
    if (reading_) std::fseek(file_, -static_cast<long>(len_ - pos_), SEEK_CUR);
    reading_ = false;
    pos_ = len_ = 0;
  }

  // Hands the gathered pieces to the library; false when they could not all be written.
  bool flush_out() {
    if (out_.empty()) return true;
    const bool written = std::fwrite(out_.data(), 1, out_.size(), file_) == out_.size();
    out_.clear();
    return written;
  }

  std::FILE* file_;
  std::vector<char> block_;
  std::vector<char> out_;  // written, not yet handed to the library; empty while reading
  std::size_t pos_ = 0;    // the next character of the block
  std::size_t len_ = 0;    // characters in the block
  bool reading_ = false;   // the last access was a read
  bool eof_ = false;
  long block_offset_ = -1;  // the file position of the block's first character
};

int FileStream::read_line(char* buffer, int size) {
  if (size <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  std::size_t count = 0;
  while (count < room) {
    if (pos_ == len_ && !fill()) break;
    // Copy the run up to a line feed or a carriage return, as far as the block and the room reach.
    const char* run = block_.data() + pos_;
    const std::size_t available = std::min(len_ - pos_, room - count);
    const std::size_t n = run_length(run, available);
    std::memcpy(buffer + count, run, n);
    count += n;
    pos_ += n;
    if (n == available) continue;
    // A line feed, a CR LF pair or a lone CR (old Mac files) ends the line, read as one line feed.
    if (block_[pos_++] == '\r' && peek() == '\n') ++pos_;
    buffer[count++] = '\n';
    break;
  }
  buffer[count] = '\0';
  return static_cast<int>(count);
}

// An existing file that is neither a regular file nor a directory: a device or a FIFO.
bool is_special_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// The mode a new output file gets: the mode of the file it replaces, or else what the process's umask leaves
// of rw-rw-rw-. The umask is read from /proc rather than set and reset, which another thread could see.
mode_t output_file_mode(const std::string& target) {
  struct stat info {};
  if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

// An output on disk: a temporary file beside the target, renamed over it when complete. Every write is
// checked, and so are the flush and the close: a full disk is a failed commit, never a cut file.
class FileOutputStream : public FileStream {
 public:
  FileOutputStream(std::FILE* file, std::string temporary, std::string target, TemporaryFileWatcher* watcher)
      : FileStream(file, OpenMode::WriteBinary),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        watcher_(watcher) {}
  ~FileOutputStream() override { discard(); }
  bool write(const void* data, std::size_t count) override {
    if (!FileStream::write(data, count)) failed_ = true;
    return !failed_;
  }
  bool flush() override {
    if (!FileStream::flush()) failed_ = true;
    return !failed_;
  }
  bool commit() override {
    if (finished_) return false;
    bool ok = close() && !failed_;
    if (direct()) {
      finish();
      return ok;
    }
    ok = ok && std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) unlink(temporary_.c_str());
    finish();
    return ok;
  }
  void discard() override {
    if (finished_) return;
    close();
    if (!direct()) unlink(temporary_.c_str());
    finish();
  }

 private:
  // Written to the target itself: a device or a FIFO, which a rename would replace by a plain file.
  bool direct() const { return temporary_.empty(); }
  void finish() {
    finished_ = true;
    if (watcher_ != nullptr && !direct()) watcher_->temporary_gone(temporary_);
  }

  std::string temporary_;
  std::string target_;
  TemporaryFileWatcher* watcher_;
  bool failed_ = false;
  bool finished_ = false;
};

class MemoryStream : public HostStream {
 public:
  MemoryStream(std::shared_ptr<std::string> data, std::size_t limit, bool append)
      : data_(std::move(data)), limit_(limit), pos_(append ? data_->size() : 0), append_(append) {}
  int get() override {
    if (pos_ >= data_->size()) {
      eof_ = true;
      return -1;
    }
    return static_cast<unsigned char>((*data_)[pos_++]);
  }
  int peek() override { return pos_ < data_->size() ? static_cast<unsigned char>((*data_)[pos_]) : -1; }
  bool write(const void* data, std::size_t count) override {
    if (append_) pos_ = data_->size();
    std::size_t room = pos_ < limit_ ? limit_ - pos_ : 0;
    std::size_t n = std::min(count, room);
    if (pos_ + n > data_->size()) data_->resize(pos_ + n);
    data_->replace(pos_, n, static_cast<const char*>(data), n);
    pos_ += n;
    return n == count;
  }
  long tell() override { return static_cast<long>(pos_); }
  bool seek(long offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<std::size_t>(offset);
    eof_ = false;
    return true;
  }
  bool flush() override { return true; }
  bool at_end() const override { return eof_; }
  int read_line(char* buffer, int size) override;

 private:
  std::shared_ptr<std::string> data_;
  std::size_t limit_;
  std::size_t pos_;
  bool append_;
  bool eof_ = false;
};

int MemoryStream::read_line(char* buffer, int size) {
  if (size <= 0) return 0;
  const std::string& data = *data_;
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  std::size_t count = 0;
  while (count < room) {
    if (pos_ >= data.size()) {
      eof_ = true;
      break;
    }
    const std::size_t available = std::min(data.size() - pos_, room - count);
    const std::size_t n = run_length(data.data() + pos_, available);
    data.copy(buffer + count, n, pos_);
    count += n;
    pos_ += n;
    if (n == available) continue;
    // A line feed, a CR LF pair or a lone CR ends the line, read as one line feed.
    if (data[pos_++] == '\r' && pos_ < data.size() && data[pos_] == '\n') ++pos_;
    buffer[count++] = '\n';
    break;
  }
  buffer[count] = '\0';
  return static_cast<int>(count);
}

// An output in memory: written apart, and put in place of the target's contents by the commit.
class MemoryOutputStream : public MemoryStream {
 public:
  using Files = std::map<std::string, std::shared_ptr<std::string>>;
  MemoryOutputStream(std::shared_ptr<std::string> data, std::size_t limit, Files& files, std::string target,
                     std::shared_ptr<int> open_outputs)
      : MemoryStream(data, limit, false),
        data_(std::move(data)),
        files_(files),
        target_(std::move(target)),
        open_outputs_(std::move(open_outputs)) {
    ++*open_outputs_;
  }
  ~MemoryOutputStream() override { discard(); }
  bool write(const void* data, std::size_t count) override {
    if (!MemoryStream::write(data, count)) failed_ = true;
    return !failed_;
  }
  bool flush() override { return !failed_; }
  bool commit() override {
    if (finished_) return false;
    if (!failed_) files_[target_] = data_;
    finish();
    return !failed_;
  }
  void discard() override {
    if (!finished_) finish();
  }

 private:
  void finish() {
    finished_ = true;
    --*open_outputs_;
  }
  std::shared_ptr<std::string> data_;
  Files& files_;
  std::string target_;
  std::shared_ptr<int> open_outputs_;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  // Two outputs may both go to a device such as /dev/null: nothing of either is kept there to be lost.
  if (a.special && b.special) return false;
  if (a.has_inode && b.has_inode) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

int HostStream::read_line(char* buffer, int size) {
  if (size <= 0) return 0;
  int count = 0;
  while (count < size - 1) {
    int ch = get();
    if (ch < 0) break;
    if (ch == '\r') {
      if (peek() == '\n') get();
      ch = '\n';  // a lone CR ends a line as CR LF does
    }
    buffer[count++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  buffer[count] = '\0';
  return count;
}

Host::~Host() = default;

HostHandle Host::add_stream(std::unique_ptr<HostStream> s) {
  if (!s) return NO_HANDLE;
  auto free_slot = std::find(streams_.begin(), streams_.end(), nullptr);
  if (free_slot != streams_.end()) {
    *free_slot = std::move(s);
    return static_cast<HostHandle>(free_slot - streams_.begin()) + 1;
  }
  streams_.push_back(std::move(s));
  return static_cast<HostHandle>(streams_.size());
}

HostStream* Host::stream(HostHandle handle) const {
  if (handle <= 0 || static_cast<std::size_t>(handle) > streams_.size()) return nullptr;
  return streams_[handle - 1].get();
}

void Host::close_handle(HostHandle handle) {
  if (stream(handle)) streams_[handle - 1].reset();
}

// Opening a file another service is appending to finishes that append first, so the new stream sees its text.
HostHandle Host::open_handle(const std::string& name, OpenMode mode) {
  finish_appending_to(name);
  return add_stream(open_stream(name, mode));
}

// The file is removed even when the handle is none: a failed compilation may leave it behind half written.
void Host::close_and_remove(HostHandle handle, bool remove, const std::string& name) {
  close_handle(handle);
  if (remove) remove_file(name);
}

// A line of at most size-1 characters; CR LF and a lone CR (old Mac files) read as LF.
int Host::read_text_line(HostHandle handle, char* buffer, int size) {
  HostStream* s = stream(handle);
  if (!s || size <= 0) return 0;
  return s->read_line(buffer, size);
}

HostHandle Host::open_source(const std::string& name) {
  return open_handle(name, OpenMode::ReadText);
}

void Host::close_source(HostHandle handle) {
  assert(stream(handle) != nullptr);
  close_handle(handle);
}

const SourcePosition& Host::get_source_position(HostHandle handle) {
  HostStream* s = stream(handle);
  position_.offset = s ? s->tell() : 0;
  return position_;
}

void Host::set_source_position(HostHandle handle, const SourcePosition& position) {
  HostStream* s = stream(handle);
  assert(s != nullptr);
  if (s) s->seek(position.offset);
}

char* Host::read_source_line(HostHandle handle, char* buffer, int size) {
  return read_text_line(handle, buffer, size) > 0 ? buffer : nullptr;
}

int Host::read_source_chars(HostHandle handle, char* buffer, int size) {
  return read_text_line(handle, buffer, size);
}

bool Host::source_at_end(HostHandle handle) {
  HostStream* s = stream(handle);
  return !s || s->at_end();
}

HostHandle Host::open_asm(const std::string& name) {
  return open_handle(name, OpenMode::UpdateText);
}

void Host::close_asm(HostHandle handle, bool delete_file, const std::string& asm_name) {
  close_and_remove(handle, delete_file, asm_name);
}

void Host::rewind_asm(HostHandle handle) {
  if (HostStream* s = stream(handle)) {
    s->flush();
    s->seek(0);
  }
}

bool Host::write_asm_line(HostHandle handle, std::string_view text) {
  HostStream* s = stream(handle);
  return s && s->write(text.data(), text.size());
}

char* Host::read_asm_line(HostHandle handle, char* buffer, int size) {
  return read_text_line(handle, buffer, size) > 0 ? buffer : nullptr;
}

HostHandle Host::open_binary(const std::string& name) {
  return open_handle(name, OpenMode::WriteBinary);
}

void Host::close_binary(HostHandle handle, bool delete_file, const std::string& binary_name) {
  close_and_remove(handle, delete_file, binary_name);
}

void Host::rewind_binary(HostHandle handle) {
  rewind_asm(handle);
}

bool Host::write_binary(HostHandle handle, const void* bytes, std::size_t count) {
  HostStream* s = stream(handle);
  return s && s->write(bytes, count);
}

long Host::sc_lengthbin(HostHandle handle) {
  HostStream* s = stream(handle);
  return s ? s->tell() : 0;
}

HostHandle Host::open_text_write(const std::string& name) {
  return open_handle(name, OpenMode::WriteText);
}

bool Host::append_text(const std::string& name, std::string_view text) {
  if (!appended_ || name != appended_name_) {
    finish_appending();
    appended_ = open_stream(name, OpenMode::AppendText);
    if (!appended_) return false;  // tried again at the next append
    appended_name_ = name;
  }
  return appended_->write(text.data(), text.size());
}

void Host::finish_appending() {
  if (!appended_) return;
  appended_->flush();
  appended_.reset();
  appended_name_.clear();
}

void Host::finish_appending_to(const std::string& name) {
  if (appended_ && name == appended_name_) finish_appending();
}

std::string Host::resolve_path(const std::string& name) const {
  if (base_directory_.empty() || name.empty() || name[0] == '/') return name;
  return base_directory_.back() == '/' ? base_directory_ + name : base_directory_ + "/" + name;
}

HostHandle Host::open_output(const std::string& name, std::string* error) {
  finish_appending_to(name);
  std::string reason;
  std::unique_ptr<HostStream> s = create_output(name, reason);
  if (!s && error != nullptr) *error = reason;
  return add_stream(std::move(s));
}

bool Host::commit_output(HostHandle handle) {
  HostStream* s = stream(handle);
  const bool ok = s != nullptr && s->commit();
  close_handle(handle);
  return ok;
}

bool Host::flush_output(HostHandle handle) {
  HostStream* s = stream(handle);
  return s != nullptr && s->flush();
}

void Host::discard_output(HostHandle handle) {
  if (HostStream* s = stream(handle)) s->discard();
  close_handle(handle);
}

void Host::close_file(HostHandle handle) {
  close_handle(handle);
}

bool Host::read_whole_file(const std::string& name, std::string& contents) {
  finish_appending_to(name);
  HostHandle handle = open_source(name);
  if (handle == NO_HANDLE) return false;
  contents.clear();
  char buffer[512];
  while (read_text_line(handle, buffer, sizeof buffer) > 0) contents += buffer;
  close_handle(handle);
  return true;
}

bool Host::file_readable(const std::string& name) {
  finish_appending_to(name);
  return open_stream(name, OpenMode::ReadText) != nullptr;
}

void Host::delete_file(const std::string& name) {
  finish_appending_to(name);
  remove_file(name);
}

int Host::host_report(const Diagnostic& d) {
  host_print(diagnostic_line(d));
  host_flush();
  return 0;
}

void FileHost::host_print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void FileHost::host_flush() {
  std::fflush(stdout);
}

namespace {

// Opens a file to read only when it is a regular file: a device (/dev/zero) or a FIFO would never end, and
// a directory yields nothing. The open does not wait for a FIFO's writer.
std::FILE* open_regular_file(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace

std::unique_ptr<HostStream> FileHost::open_stream(const std::string& given, OpenMode mode) {
  const std::string name = resolve_path(given);
  if (mode == OpenMode::ReadText) {
    std::FILE* file = open_regular_file(name);
    if (!file) return nullptr;
    return std::make_unique<FileStream>(file, mode);
  }
  std::FILE* file = std::fopen(name.c_str(), c_mode(mode));
  if (!file) return nullptr;
  // A directory opens for reading here but yields nothing: it is not a file the compiler can read.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<FileStream>(file, mode);
}

bool FileHost::remove_file(const std::string& name) {
  // Only a file or a link: a directory or a device of the same name (an output to /dev/null) is never
  // removed.
  const std::string path = resolve_path(name);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) return false;
  return std::remove(path.c_str()) == 0;
}

std::unique_ptr<HostStream> FileHost::create_output(const std::string& name, std::string& error) {
  const std::string target = resolve_path(name);
  if (is_directory(name)) {
    error = "it is a directory";
    return nullptr;
  }
  if (is_special_file(target)) {
    std::FILE* device = std::fopen(target.c_str(), "wb");
    if (device == nullptr) {
      error = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<FileOutputStream>(device, std::string(), target, watcher_);
  }
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string temporary =
      directory + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (watcher_ != nullptr) watcher_->temporary_created(temporary);
  (void)fchmod(fd, output_file_mode(target));
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    if (watcher_ != nullptr) watcher_->temporary_gone(temporary);
    return nullptr;
  }
  return std::make_unique<FileOutputStream>(file, temporary, target, watcher_);
}

FileIdentity FileHost::file_identity(const std::string& name) {
  namespace fs = std::filesystem;
  FileIdentity id;
  const std::string resolved = resolve_path(name);
  std::error_code ec;
  fs::path path = fs::absolute(resolved, ec);
  if (ec) path = resolved;
  fs::path normal = fs::weakly_canonical(path, ec);
  id.path = (ec ? path.lexically_normal() : normal).string();
  struct stat info {};
  if (stat(resolved.c_str(), &info) == 0) {
    id.has_inode = true;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
    id.special = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  }
  return id;
}

bool FileHost::is_directory(const std::string& name) {
  struct stat info {};
  return stat(resolve_path(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MemoryHost::set_file(const std::string& name, std::string contents) {
  finish_appending_to(name);  // a replaced file takes no more of the old one's appends
  files_[name] = std::make_shared<std::string>(std::move(contents));
}

bool MemoryHost::has_file(const std::string& name) const {
  return files_.count(name) != 0;
}

std::string MemoryHost::file(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : *it->second;
}

void MemoryHost::host_print(std::string_view text) {
  console_ += text;
}

std::unique_ptr<HostStream> MemoryHost::open_stream(const std::string& given, OpenMode mode) {
  const std::string name = resolve_path(given);
  if (std::find(unopenable_.begin(), unopenable_.end(), name) != unopenable_.end()) return nullptr;
  auto it = files_.find(name);
  std::size_t limit = limits_.count(name) ? limits_[name] : static_cast<std::size_t>(-1);
  switch (mode) {
    case OpenMode::ReadText:
      if (it == files_.end()) return nullptr;
      return std::make_unique<MemoryStream>(it->second, limit, false);
    case OpenMode::AppendText:
      if (it == files_.end()) it = files_.emplace(name, std::make_shared<std::string>()).first;
      return std::make_unique<MemoryStream>(it->second, limit, true);
    default:  // created or truncated
      files_[name] = std::make_shared<std::string>();
      return std::make_unique<MemoryStream>(files_[name], limit, false);
  }
}

bool MemoryHost::remove_file(const std::string& name) {
  return files_.erase(resolve_path(name)) != 0;
}

std::unique_ptr<HostStream> MemoryHost::create_output(const std::string& given, std::string& error) {
  const std::string name = resolve_path(given);
  if (std::find(unopenable_.begin(), unopenable_.end(), name) != unopenable_.end()) {
    error = "Permission denied";
    return nullptr;
  }
  if (is_directory(given)) {
    error = "it is a directory";
    return nullptr;
  }
  const std::size_t limit = limits_.count(name) ? limits_[name] : static_cast<std::size_t>(-1);
  return std::make_unique<MemoryOutputStream>(std::make_shared<std::string>(), limit, files_, name,
                                              open_outputs_);
}

FileIdentity MemoryHost::file_identity(const std::string& name) {
  FileIdentity id;
  std::string rooted =
      "/";  // appended rather than "/" + name, where GCC's -O3 warns of an overlap that cannot be
  rooted += resolve_path(name);
  id.path = std::filesystem::path(rooted).lexically_normal().string();
  return id;
}

bool MemoryHost::is_directory(const std::string& name) {
  // A directory exists in memory while a file below it does.
  std::string prefix = resolve_path(name);
  if (prefix.empty()) return true;
  if (prefix.back() != '/') prefix += '/';
  auto it = files_.lower_bound(prefix);
  return it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace tessera
