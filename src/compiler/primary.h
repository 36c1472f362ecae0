// The bottom of the expression hierarchy: primary expressions (parenthesised lists, names, constants,
// strings, literal arrays), indexing with bounds checks, and function calls with their arguments.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "expressions.h"
#include "symbols.h"
#include "tags.h"
#include "types.h"

namespace tessera {

struct Compilation;

// The state of one argument position of a call.
enum : int {
  ARG_UNHANDLED = 0,  // no value yet
  ARG_IGNORED = 1,    // "_": the default is asked for
  ARG_DONE = 2,       // a value has been pushed
};

class Primary {
 public:
  explicit Primary(Compilation& c) : c(c) {}

  bool parse_postfix(ExprValue& v);
  bool parse_primary(ExprValue& v);
  // True when a constant or literal was read.
  bool parse_constant(ExprValue& v);
  // Compiles the argument list (the "(" has been read) and the call; the result is in PRI.
  void call_function(Symbol* f);
  // The index of the formal argument with this name before the end or the "..." entry, or -1.
  static int find_named_argument(const std::vector<ArgInfo>& args, std::string_view name);
  // True when the actual tag matches any tag of the list (with coercion).
  static bool arg_tags_match(const std::vector<int>& tags, int actual);
  // Leaves the address of an array argument's default in PRI; a non-const default is copied to the heap.
  // `values` may be null: no cells.
  void push_default_array(const LiteralCells* values, cell reserve, cell& address, bool is_const);
  // Error 17 for a name an expression cannot resolve, counted in Symbols::unresolved_names.
  void report_undefined(const std::string& name);

  void reset_pass();

  std::string lastsymbol;  // the last name read as a primary expression

 private:
  // The state of one call being compiled; a call inside an argument has its own.
  struct CallState {
    explicit CallState(Symbol* f) : function(f), args(f->dim.arglist) {}
    Symbol* function;
    std::vector<ArgInfo>& args;
    std::array<int, sMAXARGS> slots{};  // ARG_UNHANDLED, ARG_IGNORED or ARG_DONE per argument position
    int nargs = 0;                      // values pushed, and the position of the next positional argument
    int argidx = 0;                     // the formal argument the next positional argument goes to
    bool named = false;
    cell heap_cells = 0;  // temporary heap cells released after the call
    ConstList size_list;  // (array argument, its size in cells) for "sizeof" defaults
  };

  // A named constant as an operand: its value in PRI.
  void load_named_constant(ExprValue& v, Symbol* sym);
  // The indexing after "[" or "{" of the array `s`; the return value is the lvalue flag, and `more` is set
  // when a sub-array was reached that may be indexed again.
  bool parse_index(ExprValue& v, Symbol* s, bool braces, bool& more);
  // One actual argument of a call, from its position on; false when the argument list must end.
  bool read_argument(CallState& call);
  // After an error on an index or a call: its index or arguments are still compiled, for their own
  // diagnostics and so that the statement ends where it ends; `token` is the "[", "{" or "(" read.
  void skip_postfix(int token);
  // Arguments that are not passed (beyond the last position a call can have, or after an error that ends the
  // list): compiled for their own diagnostics up to the ")", their code dropped.
  void skip_arguments();
  void pass_value(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue);
  void pass_reference(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue);
  void pass_array(CallState& call, const ArgInfo& arg, ExprValue& x);
  void pass_variadic(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue);
  void push_defaults(CallState& call);
  void push_sizeof_defaults(CallState& call);
  // The value an argument left out without a default gets, so that the call still pushes what it counts.
  void push_missing_argument(CallState& call, const ArgInfo* arg);

  Compilation& c;
};

}  // namespace tessera
