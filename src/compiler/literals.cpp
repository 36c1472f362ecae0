#include "literals.h"

#include <algorithm>
#include <climits>
#include <new>

#include "context.h"
#include "reader.h"

namespace tessera {

void Literals::allocate_pool() {
  literal_pool_.assign(static_cast<std::size_t>(c.opt.litmax), 0);
  litidx = 0;
}

void Literals::free_pool() {
  literal_pool_.clear();
  literal_pool_.shrink_to_fit();
}

void Literals::literal_add(cell value) {
  if (litidx >= c.opt.litmax || static_cast<std::size_t>(litidx) >= literal_pool_.size()) {
    try {
      if (c.opt.litmax > INT_MAX - sDEF_LITMAX) throw std::bad_alloc();
      const int grown = std::max(c.opt.litmax, litidx) + sDEF_LITMAX;
      literal_pool_.resize(static_cast<std::size_t>(grown), 0);
      c.opt.litmax = grown;
    } catch (const std::bad_alloc&) {
      c.diag.report_error(102, {"literal table"});  // fatal: does not return
      return;
    }
  }
  literal_pool_[static_cast<std::size_t>(litidx++)] = value;
}

const char* Literals::add_unpacked_string(const char* pos) {
  while (*pos != '"' && *pos != '\0') {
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
    if (ch >= (1 << char_bits)) c.diag.report_error(43);
    work |= static_cast<ucell>(ch) << (8 * p);
    if (p == 0) {
      literal_add(static_cast<cell>(work));
      work = 0;
    }
    p = (p + 4 - bytes) % 4;
  }
  literal_add(p != start ? static_cast<cell>(work) : 0);
  return pos;
}

}  // namespace tessera
