// Folding ranges of a script, from its text alone (it need not compile): blocks between braces, comments
// over several lines, and the sections of "#if" ... "#else"/"#elseif" ... "#endif".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessera::lsp {

struct FoldingRange {
  // Zero-based lines; the fold hides the lines after `start_line` up to and including `end_line`.
  int start_line = 0;
  int end_line = 0;
  std::string kind;  // "comment", "region", or empty for a block
};

// In order of their start (and, at the same start, of their end); only ranges of two or more lines.
std::vector<FoldingRange> folding_ranges(std::string_view text);

}  // namespace tessera::lsp
