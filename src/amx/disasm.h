// The code of an AMX file as assembler text: one instruction per line with its address, labels at jump and
// call targets, the header, the tables and the data.
#pragma once

#include <ostream>
#include <string_view>

#include "amx_format.h"

namespace tessera::amx {

// Writes the listing of a file that was read (any code: an unknown opcode or a cut instruction is shown as
// such and the listing goes on). `title` names the file in the first line.
void disassemble(std::ostream& out, const ReadAmx& amx, std::string_view title);

}  // namespace tessera::amx
