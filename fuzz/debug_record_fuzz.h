// The debug-record reader and the run-time report under damaged records: the fuzz input's file, and the same
// file with its "file", "line", "symbol" and "srange" records changed by bytes taken from the input, are read
// into debug tables, asked about every code address, loaded and run, and reported on. Nothing may crash, and
// the tables must keep their shape (functions in order without overlap, every answer inside the code).
#pragma once

#include <cstdint>
#include <span>

namespace tessera::fuzz {

void fuzz_debug_records(std::span<const std::uint8_t> bytes);

}  // namespace tessera::fuzz
