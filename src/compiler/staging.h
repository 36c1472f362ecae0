// The staging buffer through which every line of assembler text passes. Outside expressions complete lines go
// straight to the assembler file; inside them the text is staged, so that code can be taken back (constant
// folding) and marked pieces reordered (arguments are compiled left to right and pushed right to left).
#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace tessera {

struct Compilation;

// Marker bytes in staged text; text items never begin with them.
constexpr char GROUP_START = 1;
constexpr char GROUP_END = 2;
constexpr unsigned char SEGMENT_MARK_BASE = 0xC0;  // SEGMENT_MARK n is 0xC0 + n, n from 0 to 63
constexpr int sSEGMENTS = 64;
inline char SEGMENT_MARK(int n) {
  return static_cast<char>(SEGMENT_MARK_BASE + n);
}
inline bool is_staging_marker(char byte) {
  return byte == GROUP_START || byte == GROUP_END || static_cast<unsigned char>(byte) >= SEGMENT_MARK_BASE;
}

// The data line of sixteen zero cells: most of the text of a zero-filled array.
constexpr std::string_view kZeroDumpLine = "dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
// The same sixteen zeros as the literal pool's data lines write them, each value followed by a space.
constexpr std::string_view kPoolZeroDumpLine = "dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n";

class Staging {
 public:
  explicit Staging(Compilation& c);

  void staging_write(std::string_view text);
  // Staged mode, where nothing will read the text (outside the second pass, or in a declaration that is not
  // generated): takes the place of staging_write for a text item of `length` bytes beginning with `first` and
  // ending with `last`. The buffer's use, its limit and the joining of unfinished lines come out as they
  // would for the whole text, without the text being put together.
  void staging_skip(std::size_t length, char first, char last) {
    assert(staging && length > 0);
    char* item = open_item(length);
    // Whether the next write continues this item, and what a later continuation of an earlier item finds
    // where this one begins, depend on these two bytes only.
    item[0] = first;
    item[length - 1] = last;
  }
  // Outside staged mode and outside the second pass, where nothing is written: true when a whole line can be
  // passed over by its length (no unfinished line waits to be joined with it).
  bool line_unread(int sc_status) const { return !staging && pending_.empty() && sc_status != statGENERATE; }
  // Takes the place of staging_write for such a line of `length` bytes, line feed included: the buffer grows
  // as it would for the text.
  void skip_line(std::size_t length) {
    assert(!staging && pending_.empty());
    if (stgmax == 0) grow_staging(1);
    const int total = static_cast<int>(length);
    if (total + 1 >= stgmax) grow_staging(total + 2);
  }
  void staging_mark(char marker);
  void staging_set(bool on);
  // True when staged mode is on; then `index` and `code_size` receive the current position. Every operand of
  // an expression asks, so these two are inline.
  bool staging_position(int& index, cell& code_size) const {
    if (!staging) return false;
    index = stgidx;
    code_size = code_idx_;
    return true;
  }
  void staging_delete(int index, cell code_size) {
    if (!staging) return;
    stgidx = index;
    code_idx_ = code_size;
  }
  void staging_flush(int index);
  // Writes text to the assembler file in the second pass; in any other state writes nothing and succeeds.
  // Unless only the assembler text is asked for, the written text is also kept in memory, so that the
  // assembler need not read the file back. A failed write is fatal error 101 ("disk full").
  bool write_output(std::string_view text);
  // Writes `lines` copies of `line`, a line of sixteen zeros (`kZeroDumpLine` or `kPoolZeroDumpLine`), to
  // the assembler file, outside staged mode and with no line pending. The kept copy holds them as a count,
  // so that a large zero-filled array costs no memory for its text.
  void write_zero_lines(cell lines, std::string_view line);
  // Whole lines of zeros that the kept text leaves out: `lines` of them belong at byte `offset`.
  struct ZeroRun {
    std::size_t offset;
    cell lines;
  };
  // Hands over the text written in this pass, with the runs of zero lines left out of it, when the copy is
  // complete; false, and both untouched, when there is no such copy.
  bool take_written_text(std::string& text, std::vector<ZeroRun>& zero_runs);
  void free_staging();
  void reset_pass();

  bool staging = false;  // staged mode is on
  int stgidx = 0;        // staged mode: bytes in use
  int stgmax = 0;        // capacity in bytes

 private:
  void grow_staging(int required);
  void grow_to_hold(int required);
  // Opens a staged text item of `length` bytes and returns where its bytes go; the terminating zero is in
  // place. An unfinished line (a text item without its line feed) is continued by the next item.
  char* open_item(std::size_t length) {
    char* buffer = staging_buffer_.data();
    if (stgidx >= 2 && buffer[stgidx - 1] == '\0' && buffer[stgidx - 2] != '\n') --stgidx;
    const int required = stgidx + static_cast<int>(length) + 1;
    if (required > stgmax) {
      grow_to_hold(required);
      buffer = staging_buffer_.data();
    }
    char* item = buffer + stgidx;
    stgidx = required;
    buffer[stgidx - 1] = '\0';
    return item;
  }
  void append_byte(char byte);
  void write_failed();
  void reorder_output(int start, int end);

  Compilation& c;
  cell& code_idx_;  // the code generator's code size, which a deletion restores
  std::vector<char> staging_buffer_;
  std::string pending_;        // outside staged mode: the beginning of a line without its line feed yet
  std::string written_;        // the text written to the assembler file in this pass
  std::vector<ZeroRun> zero_runs_;  // the lines of zeros written, which written_ leaves out
  bool keep_written_ = false;  // written_ is being kept and still holds everything written
};

}  // namespace tessera
