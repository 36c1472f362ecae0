/*
 * Literal cells are kept in a dense vector, and long runs of zeros are recorded as ZeroFill counts
 * instead of cells. A logical index below litidx maps to a dense index by subtracting the zeros of
 * the runs before it. Both append paths, literal_add and literal_add_zeros, first call
 * settle_fills to trim runs at or past a litidx the owner may have lowered. Reads go through at,
 * zeros_at and dense_index. Overwriting a cell inside a run first turns every run back into cells.
 * The string readers append characters either one per cell or packed several to a cell.
 */
#include "literals.h"

#include <algorithm>
#include <new>

#include "context.h"
#include "reader.h"

namespace tessera {

namespace {

// Shorter runs of zeros are stored as cells: a count would cost more than it saves.
constexpr cell kShortestFill = 32;

}  // namespace

void Literals::allocate_pool() {
  // The pool starts with litmax zero cells, and litidx restarts at 0 with no runs.
  literal_pool_.assign(static_cast<std::size_t>(c.opt.litmax), 0);
  litidx = 0;
  fills_.clear();
  fill_zeros_ = 0;
}

void Literals::free_pool() {
  literal_pool_.clear();
  literal_pool_.shrink_to_fit();
  fills_.clear();
  fills_.shrink_to_fit();
  fill_zeros_ = 0;
}

// This returns early only when `dense` is below both litmax and the vector's size. Otherwise the
// pool grows to max(litmax, dense) + sDEF_LITMAX, and that new size becomes litmax. For example,
// with litmax 1000 and dense 1000, the new size is 1000 + sDEF_LITMAX.
void Literals::reserve_cell(int dense) {
  if (dense < c.opt.litmax && static_cast<std::size_t>(dense) < literal_pool_.size()) return;
  // The growth below must stay within an int.
  check_limit(c, Limit::LiteralTable, std::max(c.opt.litmax, dense));
  try {
    const int grown = std::max(c.opt.litmax, dense) + sDEF_LITMAX;
    literal_pool_.resize(static_cast<std::size_t>(grown), 0);
    c.opt.litmax = grown;
  } catch (const std::bad_alloc&) {
    report_limit_full(c, Limit::LiteralTable);
  }
}

void Literals::literal_add(cell value) {
  if (!fills_.empty()) settle_fills();
  // The pool's count cannot pass the largest int, whether its cells are stored or counted. (The count before
  // the new cell is checked, so that a stored cell may take the pool one cell past the limit that a run of
  // zeros meets.)
  check_limit(c, Limit::LiteralTable, litidx);
  // The dense slot skips the counted zeros. With litidx 50 and 40 zeros held in runs, the cell
  // goes to literal_pool_[10].
  const int dense = litidx - fill_zeros_;
  reserve_cell(dense);
  literal_pool_[static_cast<std::size_t>(dense)] = value;
  ++litidx;
}

void Literals::literal_add_zeros(cell count) {
  // Runs shorter than kShortestFill become single cells. A count of 31 appends 31 cells, while 32
  // becomes one ZeroFill.
  if (count < kShortestFill) {
    for (; count > 0; --count) literal_add(0);
    return;
  }
  if (!fills_.empty()) settle_fills();
  // The sum is taken in 64 bits so that a large count cannot wrap the int before it is checked.
  check_limit(c, Limit::LiteralTable, static_cast<std::int64_t>(litidx) + count);
  // A run that ends exactly at litidx, with no cell stored after it, is extended. This keeps
  // adjacent runs merged and fills_ ascending.
  if (!fills_.empty() && fills_.back().at + fills_.back().count == litidx) {
    fills_.back().count += count;
  } else {
    // zeros_before records the zeros of all earlier runs, before this run's own zeros are added.
    fills_.push_back({litidx, count, fill_zeros_});
  }
  fill_zeros_ += count;
  litidx += count;
}

void Literals::settle_fills() {
  // Runs that start at or past a lowered litidx are dropped whole, and their zeros are taken off
  // fill_zeros_.
  while (!fills_.empty() && fills_.back().at >= litidx) {
    fill_zeros_ -= fills_.back().count;
    fills_.pop_back();
  }
  if (fills_.empty()) return;
  ZeroFill& last = fills_.back();
  // A run that crosses litidx is cut. For example, a run at 10 with 40 zeros, under a litidx
  // lowered to 30, keeps 20 zeros and takes 20 off fill_zeros_.
  if (last.at + last.count > litidx) {
    fill_zeros_ -= last.at + last.count - litidx;
    last.count = litidx - last.at;
  }
}

const Literals::ZeroFill* Literals::fill_before(int index) const {
  // upper_bound finds the first run that starts after `index`, so the run before it is the last
  // one starting at or before `index`.
  const auto after = std::upper_bound(fills_.begin(), fills_.end(), index,
                                      [](int i, const ZeroFill& fill) { return i < fill.at; });
  return after == fills_.begin() ? nullptr : &*(after - 1);
}

std::size_t Literals::dense_index(int index) const {
  const ZeroFill* fill = fill_before(index);
  // With a run at 2 of 40 zeros (zeros_before 0), index 45 maps to dense 45 - 40 = 5. Cells 0 and
  // 1 keep dense 0 and 1.
  return static_cast<std::size_t>(index - (fill != nullptr ? fill->zeros_before + fill->count : 0));
}

cell Literals::at_with_fills(int index) const {
  if (zeros_at(index) > 0) return 0;
  // A raised litidx may stand over cells never stored: they read as zero.
  const std::size_t dense = dense_index(index);
  return dense < literal_pool_.size() ? literal_pool_[dense] : 0;
}

int Literals::zeros_at(int index) const {
  if (fills_.empty()) return 0;
  const ZeroFill* fill = fill_before(index);
  if (fill == nullptr || index >= fill->at + fill->count) return 0;
  // The min covers a run that still reaches past a lowered litidx because settle_fills has not run
  // yet.
  return std::min(fill->at + fill->count, litidx) - index;
}

void Literals::literal_set(int index, cell value) {
  if (zeros_at(index) > 0) expand_fills();
  // Without runs, the logical index is the dense index.
  literal_pool_[fills_.empty() ? static_cast<std::size_t>(index) : dense_index(index)] = value;
}

void Literals::expand_fills() {
  // Settling first keeps cells_from from reading zeros that lie past a lowered litidx.
  settle_fills();
  std::vector<cell> cells;
  try {
    cells = cells_from(0);
  } catch (const std::bad_alloc&) {
    report_limit_full(c, Limit::LiteralTable);
  }
  fills_.clear();
  fill_zeros_ = 0;
  litidx = 0;
  // Every cell is re-added one at a time. literal_add never forms runs, so fills_ stays empty and
  // the pool becomes fully dense.
  for (const cell value : cells) literal_add(value);
}

// `start` must be below litidx because at(start) is read first. Any counted run makes the range
// non-uniform unless the first cell is 0.
bool Literals::uniform_from(int start) const {
  const cell first = at(start);
  for (int i = start + 1; i < litidx;) {
    if (const int zeros = zeros_at(i); zeros > 0) {
      if (first != 0) return false;
      i += zeros;
    } else if (at(i++) != first) {
      return false;
    }
  }
  return true;
}

LiteralCells Literals::take_cells(int start) const {
  LiteralCells out;
  for (int i = start; i < litidx;) {
    if (const int zeros = zeros_at(i); zeros > 0) {
      // Run positions are relative to `start`, matching how add_cells replays them from the
      // current litidx.
      out.zero_runs.push_back({i - start, zeros});
      i += zeros;
    } else {
      out.cells.push_back(at(i++));
    }
  }
  // The count is clamped to 0 when `start` is at or past litidx.
  out.count = std::max(litidx - start, 0);
  return out;
}

void Literals::add_cells(const LiteralCells& cells) {
  const int start = litidx;
  std::size_t next = 0;
  for (const LiteralCells::ZeroRun& run : cells.zero_runs) {
    while (litidx - start < run.at && next < cells.cells.size()) literal_add(cells.cells[next++]);
    literal_add_zeros(run.count);
  }
  while (next < cells.cells.size()) literal_add(cells.cells[next++]);
}

std::vector<cell> Literals::cells_from(int start) const {
  std::vector<cell> cells;
  cells.reserve(static_cast<std::size_t>(std::max(litidx - start, 0)));
  for (int i = start; i < litidx; ++i) cells.push_back(at(i));
  return cells;
}

const char* Literals::add_unpacked_string(const char* pos) {
  while (*pos != '"' && *pos != '\0') {
    // Line joins are skipped without producing a character. read_char advances `pos` over each
    // character or escape it reads.
    if (*pos == kLineJoin) {
      ++pos;
      continue;
    }
    literal_add(c.tokenizer.read_char(pos));
  }
  literal_add(0);
  return pos;
}

const char* Literals::add_packed_string(const char* pos) {
  // Any char_bits other than 16 is treated as 8. For 8 bits, start is 3 and four characters fill a
  // cell. For 16 bits, start is 2 and two characters fill a cell.
  const int char_bits = c.opt.char_bits == 16 ? 16 : 8;
  const int bytes = char_bits / 8;
  const int start = 4 - bytes;  // the byte position of a cell's first character
  ucell work = 0;
  int p = start;
  while (*pos != '"' && *pos != '\0') {
    if (*pos == kLineJoin) {
      ++pos;
      continue;
    }
    const int ch = c.tokenizer.read_char(pos);
    // The error is reported, but the character is still shifted into the cell.
    if (ch >= (1 << char_bits)) c.diag.report_error(Diag::PackedCharacterTooWide);
    work |= static_cast<ucell>(ch) << (8 * p);
    if (p == 0) {
      literal_add(static_cast<cell>(work));
      work = 0;
    }
    // p steps down by one character position modulo 4. For 8 bits it goes 3, 2, 1, 0, then back to
    // 3, and the cell is stored when p reaches 0.
    p = (p + 4 - bytes) % 4;
  }
  // A partly filled cell is stored with its low bytes zero, which ends the string. For example,
  // "ab" gives one cell with 'a' in bits 24 and up, then 'b'. When the length is a multiple of the
  // characters per cell, a whole zero cell ends the string.
  literal_add(p != start ? static_cast<cell>(work) : 0);
  return pos;
}

}  // namespace tessera
