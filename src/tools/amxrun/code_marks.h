// What the trace and the profile need to know of each instruction: whether it is a "line" record, enters a
// function ("proc") or leaves one ("ret", "retn"). One byte per instruction, looked up by index as the
// machine runs, so that an observer does no decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "machine.h"
#include "opcodes.h"

namespace tessera::amxrun {

enum class CodeMark : std::uint8_t { plain, line, enter, leave };

// One mark per instruction of `m`, and one (plain) for the end of the code.
inline std::vector<CodeMark> code_marks(const amx::Machine& m) {
  std::vector<CodeMark> marks(m.instruction_count() + 1, CodeMark::plain);
  const std::vector<amx::cell>& code = m.file().code;
  for (std::uint32_t i = 0; i < m.instruction_count(); ++i) {
    const amx::cell op = code[static_cast<std::size_t>(m.instruction_address(i)) / 4];
    if (op == amx::OP_LINE) marks[i] = CodeMark::line;
    if (op == amx::OP_PROC) marks[i] = CodeMark::enter;
    if (op == amx::OP_RET || op == amx::OP_RETN) marks[i] = CodeMark::leave;
  }
  return marks;
}

}  // namespace tessera::amxrun
