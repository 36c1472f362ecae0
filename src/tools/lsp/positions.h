// Positions as the protocol counts them: zero-based lines, and characters in UTF-16 code units, converted
// from and to the byte offsets the compiler and the buffers use. Lines end at LF, CR LF or a lone CR, as the
// compiler reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::lsp {

// How the protocol counts characters in a line: UTF-16 code units (its default) or bytes of UTF-8, when the
// client offers that.
enum class PositionEncoding { Utf16, Utf8 };

// The lines of a text without their line ends; a text ending in a line end has an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// UTF-16 code units in the first `bytes` bytes of the line (clamped to the line). A malformed UTF-8 byte
// counts as one unit, as the replacement character an editor shows for it.
int utf16_length(std::string_view line, std::size_t bytes);

// The byte offset in `line` of the UTF-16 position `character`, clamped to the end of the line; a position
// inside a character's surrogate pair points after it.
std::size_t byte_offset_in_line(std::string_view line, long long character);

// The characters, in the encoding, of the first `bytes` bytes of the line (clamped to the line).
int character_count(std::string_view line, std::size_t bytes, PositionEncoding encoding);

// The byte offset in `text` of a zero-based (line, character) position; positions past the end of a line
// clamp to its end, lines past the end of the text to the end of the text.
std::size_t byte_offset(std::string_view text, long long line, long long character,
                        PositionEncoding encoding = PositionEncoding::Utf16);

}  // namespace tessera::lsp
