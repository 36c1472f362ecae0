#include "positions.h"

#include <algorithm>

namespace tessera::lsp {

namespace {

// The length in bytes of the UTF-8 sequence starting with `lead`, and the UTF-16 units of its character;
// a byte that starts no valid sequence is one byte, one unit.
struct Sequence {
  std::size_t bytes;
  int units;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    length = 2;
  }
  if (i + length > s.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2 : 1};
}

// The end of the line starting at `start` (the position of its line end, or the text's end), and where the
// next line starts.
std::pair<std::size_t, std::size_t> line_end(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  if (i == text.size()) return {i, i};
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return {i, i + 2};
  return {i, i + 1};
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto [end, next] = line_end(text, start);
    lines.push_back(text.substr(start, end - start));
    if (next == end) break;  // the text's end
    start = next;
  }
  return lines;
}

int utf16_length(std::string_view line, std::size_t bytes) {
  if (bytes > line.size()) bytes = line.size();
  int units = 0;
  for (std::size_t i = 0; i < bytes;) {
    const Sequence s = sequence_at(line, i);
    i += s.bytes;
    units += s.units;
  }
  return units;
}

std::size_t byte_offset_in_line(std::string_view line, long long character) {
  std::size_t i = 0;
  long long units = 0;
  while (i < line.size() && units < character) {
    const Sequence s = sequence_at(line, i);
    i += s.bytes;
    units += s.units;
  }
  return i;
}

int character_count(std::string_view line, std::size_t bytes, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf16) return utf16_length(line, bytes);
  return static_cast<int>(std::min(bytes, line.size()));
}

std::size_t byte_offset(std::string_view text, long long line, long long character,
                        PositionEncoding encoding) {
  std::size_t start = 0;
  for (long long n = 0; n < line; ++n) {
    const auto [end, next] = line_end(text, start);
    if (next == end) return text.size();  // past the last line
    start = next;
  }
  const auto [end, next] = line_end(text, start);
  (void)next;
  const std::string_view in_line = text.substr(start, end - start);
  if (encoding == PositionEncoding::Utf8) {
    return start + static_cast<std::size_t>(
                       std::clamp<long long>(character, 0, static_cast<long long>(in_line.size())));
  }
  return start + byte_offset_in_line(in_line, character);
}

}  // namespace tessera::lsp
