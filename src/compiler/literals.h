// The literal pool: cells of literal data (string characters, initial values) collected until they are
// written to the data segment.
#pragma once

#include <vector>

#include "types.h"

namespace tessera {

struct Compilation;

class Literals {
 public:
  explicit Literals(Compilation& c) : c(c) {}

  // Allocates the pool with litmax cells (the start of a compilation) and releases it (its end).
  void allocate_pool();
  void free_pool();

  // Appends a cell; the pool grows by sDEF_LITMAX cells when it is full.
  void literal_add(cell value);
  // Append the string that starts at `pos` (after the opening quote) up to a double quote or the end of the
  // line; return the position of the closing quote or of the end. Unpacked: one character per cell, then 0.
  // Packed: char_bits/8 characters per cell, the first in the high bits, ending with a zero character.
  const char* add_unpacked_string(const char* pos);
  const char* add_packed_string(const char* pos);

  const std::vector<cell>& pool() const { return literal_pool_; }
  cell at(int index) const { return literal_pool_[static_cast<std::size_t>(index)]; }
  // Overwrites a cell in use (the indirection table of an array, filled in after its rows).
  void literal_set(int index, cell value) { literal_pool_[static_cast<std::size_t>(index)] = value; }

  int litidx = 0;  // cells in use

 private:
  Compilation& c;
  std::vector<cell> literal_pool_;  // litmax (c.opt.litmax) cells
};

}  // namespace tessera
