// Reading an AMX file from any path: a regular file, a pipe or a device. The header is read first
// and checked; then exactly the length it declares, so that an endless or huge input is refused instead of
// being read until memory runs out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "amx_format.h"

namespace tessera::amx {

// The file cannot be opened or read; the message is the system's reason.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes, at most the header's file_size of them (read_amx checks the rest). Throws InputError, and
// FormatError for a header that is refused on its own or an input longer than its header declares.
std::vector<std::uint8_t> read_bounded(const std::string& path, const ReadLimits& limits);

}  // namespace tessera::amx
