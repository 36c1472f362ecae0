#include "staging.h"

#include <array>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "context.h"

namespace tessera {

namespace {

bool is_segment_mark(char byte) {
  return static_cast<unsigned char>(byte) >= SEGMENT_MARK_BASE;
}

}  // namespace

// The code generator is constructed before the staging buffer (see the member order of Compilation).
Staging::Staging(Compilation& c) : c(c), code_idx_(c.codegen.code_idx) {}

void Staging::grow_staging(int required) {
  assert(required > stgmax);
  check_limit(c, Limit::StagingBuffer, required);
  const bool fresh = staging_buffer_.empty();
  stgmax = required + 512;
  try {
    staging_buffer_.resize(static_cast<std::size_t>(stgmax));
  } catch (const std::bad_alloc&) {
    report_limit_full(c, Limit::StagingBuffer);
  }
  if (fresh) staging_buffer_[0] = '\0';
}

void Staging::append_byte(char byte) {
  if (stgidx >= stgmax) grow_staging(stgidx + 1);
  staging_buffer_[static_cast<std::size_t>(stgidx++)] = byte;
}

void Staging::grow_to_hold(int required) {
  // The bytes arrive one by one: whenever the buffer is full it grows to one byte more than it holds (plus
  // the step), so the limit is met at the first byte that finds a full buffer above it.
  while (required > stgmax) grow_staging(stgmax + 1);
}

void Staging::staging_write(std::string_view text) {
  if (stgmax == 0) grow_staging(1);
  if (staging) {
    std::memcpy(open_item(text.size()), text.data(), text.size());
    return;
  }
  const int total = static_cast<int>(pending_.size() + text.size());
  if (total + 1 >= stgmax) grow_staging(total + 2);
  if (pending_.empty() && !text.empty() && text.back() == '\n') {
    write_output(text);  // a whole line: nothing to join it with
    return;
  }
  pending_.append(text);
  if (!pending_.empty() && pending_.back() == '\n') {
    write_output(pending_);
    pending_.clear();
  }
}

void Staging::staging_mark(char marker) {
  if (staging) append_byte(marker);
}

void Staging::staging_set(bool on) {
  staging = on;
  if (on) {
    assert(stgidx == 0);
    if (stgmax == 0) grow_staging(1);
    if (!pending_.empty()) write_output(pending_);
    pending_.clear();
  } else if (stgmax > 0) {
    staging_buffer_[0] = '\0';
  }
}

void Staging::staging_flush(int index) {
  if (!staging) return;
  // Only the second pass writes: elsewhere (the first pass, an unused declaration) the text just goes.
  if (c.sc_status == statGENERATE) reorder_output(index, stgidx);
  stgidx = index;
}

// Writes the staged bytes from start to end: runs of text through the optimiser, and each group's segments in
// descending order of their numbers.
void Staging::reorder_output(int start, int end) {
  const char* buf = staging_buffer_.data();
  while (start < end) {
    if (buf[start] != GROUP_START) {
      int run_end = start;
      while (run_end < end && buf[run_end] != GROUP_START) {
        run_end += is_staging_marker(buf[run_end]) ? 1 : static_cast<int>(std::strlen(buf + run_end)) + 1;
      }
      c.peephole.optimize_run(buf + start, buf + std::min(run_end, end));
      start = run_end;
      continue;
    }
    std::array<std::pair<int, int>, sSEGMENTS> segments{};
    int count = 0;
    int current = -1;
    int depth = 1;
    int pos = start + 1;
    while (pos < end && depth > 0) {
      const char byte = buf[pos];
      if (byte == GROUP_START) {
        ++depth;
      } else if (byte == GROUP_END) {
        --depth;
      } else if (is_segment_mark(byte) && depth == 1) {
        if (current >= 0) segments[current].second = pos;
        current = static_cast<unsigned char>(byte) - SEGMENT_MARK_BASE;
        segments[current] = {pos + 1, pos + 1};
        if (current >= count) count = current + 1;
      }
      if (depth == 0) break;
      pos += is_staging_marker(byte) ? 1 : static_cast<int>(std::strlen(buf + pos)) + 1;
    }
    if (current >= 0) segments[current].second = pos;  // the last segment ends at the group's end
    for (int n = count - 1; n >= 0; --n) reorder_output(segments[n].first, segments[n].second);
    start = pos + 1;
  }
}

bool Staging::write_output(std::string_view text) {
  if (c.sc_status != statGENERATE) return true;
  // Without a file (no -a) the kept copy is the only one.
  if (!(keep_written_ && c.asm_file == NO_HANDLE) && !c.host.write_asm_line(c.asm_file, text)) {
    write_failed();
    return false;
  }
  if (keep_written_) written_.append(text);
  return true;
}

// The text that reached the file is incomplete: assembling it would give a wrong program, and with -a the
// file kept would be wrong. A full disk ends the compilation here, as a failed write of the AMX file does,
// and the abort removes both files.
void Staging::write_failed() {
  keep_written_ = false;
  written_.clear();
  zero_runs_.clear();
  c.diag.report_fatal(Diag::CannotWriteFile, {"disk full"});  // fatal: it ends the compilation
}

void Staging::write_zero_lines(cell lines, std::string_view line) {
  if (c.sc_status != statGENERATE || lines <= 0) return;
  assert(!staging && pending_.empty());
  // The lines go out many at a time, in blocks that grow from one line, each no longer than the text before
  // it, so that the buffers that receive the text grow in the same steps as they would line by line.
  constexpr cell kBlockLines = 256;
  std::string block(line);
  for (cell block_lines = 1; lines > 0;) {
    const cell n = std::min(lines, block_lines);
    const std::size_t bytes = static_cast<std::size_t>(n) * line.size();
    if (!(keep_written_ && c.asm_file == NO_HANDLE) &&
        !c.host.write_asm_line(c.asm_file, std::string_view(block).substr(0, bytes))) {
      write_failed();
      return;
    }
    if (keep_written_) {
      if (!zero_runs_.empty() && zero_runs_.back().offset == written_.size())
        zero_runs_.back().lines += n;
      else
        zero_runs_.push_back({written_.size(), n});
    }
    lines -= n;
    if (block_lines < kBlockLines) {
      block += block;
      block_lines *= 2;
    }
  }
}

bool Staging::take_written_text(std::string& text, std::vector<ZeroRun>& zero_runs) {
  if (!keep_written_) return false;
  // The file is read back in text mode, where a carriage return before a line feed is dropped; the runs of
  // zeros move up with the text after them.
  if (written_.find('\r') != std::string::npos) {
    std::size_t out = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < written_.size(); ++i) {
      for (; run < zero_runs_.size() && zero_runs_[run].offset == i; ++run) zero_runs_[run].offset = out;
      if (written_[i] == '\r' && i + 1 < written_.size() && written_[i + 1] == '\n') continue;
      written_[out++] = written_[i];
    }
    for (; run < zero_runs_.size(); ++run) zero_runs_[run].offset = out;
    written_.resize(out);
  }
  text = std::move(written_);
  zero_runs = std::move(zero_runs_);
  written_.clear();
  zero_runs_.clear();
  keep_written_ = false;
  return true;
}

void Staging::free_staging() {
  staging_buffer_.clear();
  staging_buffer_.shrink_to_fit();
  stgmax = 0;
  written_.clear();
  written_.shrink_to_fit();
  zero_runs_.clear();
  zero_runs_.shrink_to_fit();
  keep_written_ = false;
}

void Staging::reset_pass() {
  stgidx = 0;
  staging = false;
  written_.clear();
  zero_runs_.clear();
  keep_written_ = !c.opt.asm_only;
}

}  // namespace tessera
