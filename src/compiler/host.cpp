#include "host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"

namespace tessera {

namespace {

const char* c_mode(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadText:
      return "rb";  // the text conversion is done above the stream
    case OpenMode::UpdateText:
      return "w+b";
    case OpenMode::WriteBinary:
      return "wb";
    case OpenMode::WriteText:
      return "wb";
    case OpenMode::AppendText:
      return "ab";
  }
  return "rb";
}

class FileStream : public HostStream {
 public:
  explicit FileStream(std::FILE* file) : file_(file) {}
  ~FileStream() override { std::fclose(file_); }
  int get() override { return std::getc(file_); }
  int peek() override {
    int ch = std::getc(file_);
    if (ch != EOF) std::ungetc(ch, file_);
    return ch;
  }
  bool write(const void* data, std::size_t count) override {
    return count == 0 || std::fwrite(data, 1, count, file_) == count;
  }
  long tell() override { return std::ftell(file_); }
  bool seek(long offset) override { return std::fseek(file_, offset, SEEK_SET) == 0; }
  bool flush() override { return std::fflush(file_) == 0; }
  bool at_end() const override { return std::feof(file_) != 0; }

 private:
  std::FILE* file_;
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

 private:
  std::shared_ptr<std::string> data_;
  std::size_t limit_;
  std::size_t pos_;
  bool append_;
  bool eof_ = false;
};

}  // namespace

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

// A line of at most size-1 characters; CR LF reads as LF, as a text-mode read on the original platform does.
char* Host::read_text_line(HostHandle handle, char* buffer, int size) {
  HostStream* s = stream(handle);
  if (!s || size <= 0) return nullptr;
  int count = 0;
  while (count < size - 1) {
    int ch = s->get();
    if (ch < 0) break;
    if (ch == '\r' && s->peek() == '\n') ch = s->get();
    buffer[count++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0 ? buffer : nullptr;
}

HostHandle Host::open_source(const std::string& name) {
  return add_stream(open_stream(name, OpenMode::ReadText));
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
  return read_text_line(handle, buffer, size);
}

bool Host::source_at_end(HostHandle handle) {
  HostStream* s = stream(handle);
  return !s || s->at_end();
}

HostHandle Host::open_asm(const std::string& name) {
  return add_stream(open_stream(name, OpenMode::UpdateText));
}

void Host::close_asm(HostHandle handle, bool delete_file, const std::string& asm_name) {
  close_handle(handle);
  if (delete_file) remove_file(asm_name);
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
  return read_text_line(handle, buffer, size);
}

HostHandle Host::open_binary(const std::string& name) {
  return add_stream(open_stream(name, OpenMode::WriteBinary));
}

void Host::close_binary(HostHandle handle, bool delete_file, const std::string& binary_name) {
  close_handle(handle);
  if (delete_file) remove_file(binary_name);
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
  return add_stream(open_stream(name, OpenMode::WriteText));
}

bool Host::append_text(const std::string& name, std::string_view text) {
  std::unique_ptr<HostStream> s = open_stream(name, OpenMode::AppendText);
  return s && s->write(text.data(), text.size()) && s->flush();
}

void Host::close_file(HostHandle handle) {
  close_handle(handle);
}

bool Host::read_whole_file(const std::string& name, std::string& contents) {
  HostHandle handle = open_source(name);
  if (handle == NO_HANDLE) return false;
  contents.clear();
  char buffer[512];
  while (read_text_line(handle, buffer, sizeof buffer)) contents += buffer;
  close_handle(handle);
  return true;
}

bool Host::file_readable(const std::string& name) {
  return open_stream(name, OpenMode::ReadText) != nullptr;
}

void Host::delete_file(const std::string& name) {
  remove_file(name);
}

int Host::host_report(int number, const std::string& message, const std::string& filename, int firstline,
                      int lastline, const std::vector<DiagArg>& args) {
  if (number != 0) {
    const char* word = diagnostic_class_word(number);
    char prefix[64];
    std::string out;
    if (firstline < 0) {
      std::snprintf(prefix, sizeof prefix, "(%d) : %s %03d: ", lastline, word, number);
    } else {
      std::snprintf(prefix, sizeof prefix, "(%d -- %d) : %s %03d: ", firstline, lastline, word, number);
    }
    host_print(filename + prefix);
  }
  host_print(format_message(message, args));
  host_flush();
  return 0;
}

void FileHost::host_print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void FileHost::host_flush() {
  std::fflush(stdout);
}

std::unique_ptr<HostStream> FileHost::open_stream(const std::string& name, OpenMode mode) {
  std::FILE* file = std::fopen(name.c_str(), c_mode(mode));
  if (!file) return nullptr;
  // A directory opens for reading here but yields nothing: it is not a file the compiler can read.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<FileStream>(file);
}

bool FileHost::remove_file(const std::string& name) {
  return std::remove(name.c_str()) == 0;
}

void MemoryHost::set_file(const std::string& name, std::string contents) {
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

std::unique_ptr<HostStream> MemoryHost::open_stream(const std::string& name, OpenMode mode) {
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
  return files_.erase(name) != 0;
}

}  // namespace tessera
