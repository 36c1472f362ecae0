// The bottom of the expression hierarchy: primary expressions (parenthesised lists, names, constants, strings,
// literal arrays), indexing with bounds checks, and function calls with their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expressions.h"
#include "symbols.h"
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
  void push_default_array(const std::vector<cell>& values, cell reserve, cell& address, bool is_const);

  void reset_pass();

  std::string lastsymbol;  // the last name read as a primary expression

 private:
  Compilation& c;
};

}  // namespace tessera
