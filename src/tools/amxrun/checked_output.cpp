/*
 * Collects output in a 64 KB array and writes it to the descriptor only when the array fills or a
 * flush asks. It retries interrupted and partial writes and keeps the first error; after that,
 * output is dropped.
 */
#include "checked_output.h"

#include <unistd.h>

#include <cerrno>

namespace tessera::amxrun {

CheckedOutput::CheckedOutput(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// The full buffer is emptied first, so the new character always lands at the start of an empty
// one; an EOF argument only drains.
CheckedOutput::int_type CheckedOutput::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int CheckedOutput::sync() {
  return drain() ? 0 : -1;
}

bool CheckedOutput::drain() {
  const char* at = pbase();
  const char* const end = pptr();
  while (error_ == 0 && at < end) {
    const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(end - at));
    if (written > 0) {
      at += written;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      error_ = written < 0 ? errno : EIO;  // a write of nothing would repeat for ever
    }
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

}  // namespace tessera::amxrun
