// The literal pool: cells of literal data (string characters, initial values) collected until they are
// written to the data segment.
#pragma once

#include <vector>

#include "types.h"

namespace tessera {

struct Compilation;

// Cells taken out of the literal pool with its runs of zeros still counts: an array argument's default value.
struct LiteralCells {
  struct ZeroRun {
    cell at;     // the position of the run's first zero among all the cells
    cell count;  // its zeros
  };
  std::vector<cell> cells;          // the cells outside the runs, in order
  std::vector<ZeroRun> zero_runs;  // ascending
  cell count = 0;                   // all the cells

  cell size() const { return count; }
};

class Literals {
 public:
  explicit Literals(Compilation& c) : c(c) {}

  // Allocates the pool with litmax cells (the start of a compilation) and releases it (its end).
  void allocate_pool();
  void free_pool();

  // Appends a cell; the pool grows by sDEF_LITMAX cells when it is full.
  void literal_add(cell value);
  // Appends `count` zero cells. A long run is kept as a count, not as cells: the padding of an array's rows
  // and a static local's zeros then cost nothing for their size.
  void literal_add_zeros(cell count);
  // Append the string that starts at `pos` (after the opening quote) up to a double quote or the end of the
  // line; return the position of the closing quote or of the end. Unpacked: one character per cell, then 0.
  // Packed: char_bits/8 characters per cell, the first in the high bits, ending with a zero character.
  const char* add_unpacked_string(const char* pos);
  const char* add_packed_string(const char* pos);

  // The cell at `index` (below litidx).
  cell at(int index) const {
    if (fills_.empty()) return literal_pool_[static_cast<std::size_t>(index)];
    return at_with_fills(index);
  }
  // The zeros of a run kept as a count from `index` on (up to litidx); 0 when `index` is a cell of its own.
  int zeros_at(int index) const;
  // Overwrites a cell in use (the indirection table of an array, filled in after its rows).
  void literal_set(int index, cell value);
  // True when every cell from `start` up to litidx holds the value of the first.
  bool uniform_from(int start) const;
  // The cells from `start` up to litidx.
  std::vector<cell> cells_from(int start) const;
  // The same, with the runs kept as counts; and their return to the end of the pool.
  LiteralCells take_cells(int start) const;
  void add_cells(const LiteralCells& cells);

  // Cells in use. The owner may lower it to drop cells, and raise it again over cells it does not read.
  int litidx = 0;

 private:
  // A run of zeros kept as a count: `count` cells from `at`, after `zeros_before` zeros of earlier runs.
  struct ZeroFill {
    int at;
    int count;
    int zeros_before;
  };
  cell at_with_fills(int index) const;
  // The place in literal_pool_ of the cell at `index`, which is not in a run.
  std::size_t dense_index(int index) const;
  // The last run at or before `index`, or nullptr.
  const ZeroFill* fill_before(int index) const;
  // Drops the runs, or their parts, at or beyond litidx, after the owner has lowered it.
  void settle_fills();
  // Makes room for the cell at `dense` (an index of literal_pool_).
  void reserve_cell(int dense);
  // Turns every run into cells (when a cell inside one is to be overwritten).
  void expand_fills();

  Compilation& c;
  std::vector<cell> literal_pool_;  // litmax (c.opt.litmax) cells: the cells not in runs, in order
  std::vector<ZeroFill> fills_;     // ascending, apart from each other or separated by cells
  int fill_zeros_ = 0;              // the zeros of all runs
};

}  // namespace tessera
