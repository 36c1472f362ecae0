#include "bounded_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessera::amx {
namespace {

constexpr std::size_t kFirstBlock = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `count` bytes are in or the input ends; the number read.
std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, into + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw InputError(std::strerror(errno));
    }
  }
  return got;
}

}  // namespace

std::vector<std::uint8_t> read_bounded(const std::string& path, const ReadLimits& limits) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw InputError(std::strerror(errno));
  std::vector<std::uint8_t> bytes(AMX_HEADER_SIZE);
  std::size_t got = read_up_to(fd.get(), bytes.data(), bytes.size());
  if (got < bytes.size()) {  // too short for a header: read_amx says so
    bytes.resize(got);
    return bytes;
  }
  const std::size_t declared = check_header_alone(bytes, limits);
  // The buffer grows with what arrives, up to the declared length: a short input claiming a large size
  // costs no more than it holds.
  while (got < declared) {
    bytes.resize(std::min(declared, std::max(2 * got, kFirstBlock)));
    const std::size_t wanted = bytes.size() - got;
    const std::size_t n = read_up_to(fd.get(), bytes.data() + got, wanted);
    got += n;
    if (n < wanted) {  // shorter than declared: read_amx names both lengths
      bytes.resize(got);
      return bytes;
    }
  }
  std::uint8_t more = 0;
  if (read_up_to(fd.get(), &more, 1) == 0) return bytes;
  // Longer than declared. A regular file's length is known and shown; other inputs may never end.
  struct stat st {};
  const std::string actual = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)
                                 ? "the file has " + std::to_string(st.st_size)
                                 : "the input goes on beyond it";
  throw FormatError("the header's file_size is " + std::to_string(declared) + " bytes but " + actual);
}

}  // namespace tessera::amx
