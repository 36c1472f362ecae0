// amxrun's standard output: a buffer over a file descriptor whose every write is checked, so that output lost
// to a full disk or a closed descriptor is reported with its reason instead of passing unnoticed.
#pragma once

#include <array>
#include <streambuf>

namespace tessera::amxrun {

class CheckedOutput : public std::streambuf {
 public:
  explicit CheckedOutput(int fd);
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  // The errno of the first write that failed, 0 while none has. After a failure the rest is discarded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  // Writes out what the buffer holds; false once a write has failed.
  bool drain();

  int fd_;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

}  // namespace tessera::amxrun
