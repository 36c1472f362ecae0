// The statements of a function body and their code: blocks, conditions, loops, switch, goto and labels,
// return, exit, sleep, assert, and the destructor calls when locals go out of scope.
#pragma once

#include <string>
#include <vector>

#include "tokenizer.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

// last_statement after an expression statement: one above the last token id.
constexpr int tEXPRESSION_STATEMENT = tLAST + 1;

// Flags of return_flags.
enum : int {
  rfRETURNED_VALUE = 1,    // the function has returned a value
  rfRETURNED_NOVALUE = 2,  // the function has returned without a value
};

// One enclosing loop: where "break" and "continue" go and how far they release the stack.
struct LoopEntry {
  cell break_cells = 0;     // local_cells to return to when "break" leaves the loop
  cell continue_cells = 0;  // local_cells to return to when "continue" restarts it
  int loop_label = 0;       // "continue" jumps here
  int exit_label = 0;       // "break" jumps here
};

class Statements {
 public:
  explicit Statements(Compilation& c) : c(c) {}

  // `indent` holds the column of the previous statement of the block (-1 before the first), or is null.
  void parse_statement(int* indent);
  // A block after its "{".
  void parse_compound();
  void parse_expression_list(bool comma, bool chkeffect, bool allowarray, bool mark_endexpr, int* tag,
                             bool chkfuncresult);
  // Writes a jump to `label` when the condition is false (true when inverted).
  void parse_condition(int label, bool parens, bool invert);

  // The loop table: a full table (sMAXLOOP entries) is fatal error 102.
  LoopEntry& push_loop();
  void pop_loop();
  // The innermost loop, or null after error 24.
  LoopEntry* innermost_loop();

  Symbol* fetch_label(const std::string& name);
  // Calls the destructors of the local variables of `level` and deeper.
  void call_destructors(int level);
  // The data cells of an array, and in `offset` the bytes of indirection tables before them.
  cell array_data_size(const Symbol* sym, cell& offset);

  // Clears the state below; at the start of each pass.
  void reset_pass();

  int last_statement = 0;  // the token of the last statement's keyword, tkLABEL, tEXPRESSION_STATEMENT or 0
  int nestlevel = 0;       // 0 for arguments, 1 in a function's block, one more per nested block
  int return_flags = 0;
  bool in_test = false;  // a condition is being parsed
  bool skip_indent_check = false;
  std::vector<LoopEntry> loop_table;

 private:
  Compilation& c;
};

}  // namespace tessera
