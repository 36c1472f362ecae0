// The state of the function being compiled: everything that a function's body sets up when it begins and that
// its end reads or clears, in one struct. A body starts from a fresh one and leaves an empty one behind, and
// the first pass keeps a copy of the state a body left, which the second pass puts back when it steps over
// that body (see BodyRecord).
#pragma once

#include <vector>

#include "statements.h"
#include "types.h"

namespace tessera {

struct Symbol;

struct FunctionState {
  // The function whose body is being compiled, null outside a body: the referrer that the marks of a global's
  // use record, and the function that a "return" checks its value against.
  Symbol* curfunc = nullptr;
  // Cells of local variables currently reserved on the stack (the declared local data): the local
  // declarations add to it, and the blocks, loops, "break", "continue" and "return" go back to earlier
  // values.
  cell local_cells = 0;
  // 0 for the arguments, 1 in the function's block, one more per nested block: the level a local is declared
  // at, and the level whose locals a block's end deletes.
  int nestlevel = 0;
  // rfRETURNED_VALUE and rfRETURNED_NOVALUE: the kinds of "return" seen so far, which must not be mixed.
  int return_flags = 0;
  // The kind of the last statement: the token of its keyword, tkLABEL, tEXPRESSION_STATEMENT, or 0 before the
  // first. After a "return" or "goto" neither a block's end nor the function's end writes code of its own.
  int last_statement = 0;
  // The next statement's column is not compared with the one before it (after an error that left a
  // statement early).
  bool skip_indent_check = false;
  // The loops enclosing the statement being compiled, innermost last: where "break" and "continue" go. (Its
  // initialiser lets the start of a body name only the fields it sets.)
  std::vector<LoopEntry> loop_table{};
};

}  // namespace tessera
