// The statements of a function body and their code: blocks, conditions, loops, switch, goto and labels,
// return, exit, sleep, assert, and the destructor calls when locals go out of scope.
#pragma once

#include <map>
#include <string>

#include "tags.h"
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

// The cases of one switch: the values in ascending order, each with its clause's label as hexadecimal text
// (ready for the case table), and an index by value that finds a new value's place without walking the list.
struct CaseList {
  ConstList list;
  std::map<cell, ConstEntry*> index;
  int count = 0;  // values counted, ranges included
};

class Statements {
 public:
  explicit Statements(Compilation& c) : c(c) {}

  // `indent` holds the column of the previous statement of the block (-1 before the first), or is null.
  void parse_statement(int* indent);
  // A block after its "{".
  void parse_compound();
  // What an expression list may hold and what is checked; every field off is one expression, no checks.
  struct ExpressionListOptions {
    bool comma = false;         // a comma-separated list, not one expression
    bool check_effect = false;  // the values are thrown away: an expression without effect is warning 215
    bool allow_array = false;   // an array may be a value
    bool mark_end = false;      // the end of the list is marked for the optimiser
    int* tag = nullptr;         // receives the tag of the last expression, when not null
    bool check_function_result = false;  // the value of a function that returns none is an error
  };
  void parse_expression_list(const ExpressionListOptions& options);
  struct ConditionOptions {
    bool parens = false;  // the condition stands in parentheses
    bool invert = false;  // jump when the condition is true
  };
  // Writes a jump to `label` when the condition is false (true when inverted).
  void parse_condition(int label, const ConditionOptions& options);

  // The loop table: one entry more than sMAXLOOP is fatal error 102.
  LoopEntry& push_loop();
  void pop_loop();
  // The innermost loop, or null after error 24.
  LoopEntry* innermost_loop();

  Symbol* fetch_label(const std::string& name);
  // Calls the destructors of the local variables of `level` and deeper.
  void call_destructors(int level);
  // The data cells of an array, and in `offset` the bytes of indirection tables before them.
  cell array_data_size(const Symbol* sym, cell& offset);

  // Clears the state below; at the start of each pass. The state of the function being compiled (the last
  // statement, the nesting level, the loop table, ...) is the Compilation's FunctionState.
  void reset_pass();

  bool in_test = false;  // a condition is being parsed

 private:
  using KeywordStatement = void (Statements::*)();
  // The parse function of a keyword statement, or null when `token` begins none.
  static KeywordStatement keyword_statement(int token);
  // The statements with a keyword of their own; each is called after its keyword was read.
  void do_if();
  void do_while();
  void do_do();
  void do_for();
  void do_switch();
  void do_assert();
  void do_goto();
  void do_label(const std::string& name);
  void do_return();
  void do_break_or_continue(bool is_break);
  void do_exit_or_sleep(bool is_exit);
  void parse_case_values(CaseList& cases, int label);
  void release_for_scope(cell save_cells, int save_nestlevel);
  void lift_labels(int level);

  Compilation& c;
  int statement_depth_ = 0;  // statements being parsed, one inside the other
};

}  // namespace tessera
