// Function heads and bodies, native and forward declarations, argument lists, and user-defined operators.
#pragma once

#include <string>
#include <vector>

#include "symbols.h"
#include "types.h"

namespace tessera {

struct Compilation;

class Functions {
 public:
  explicit Functions(Compilation& c) : c(c) {}

  // `name` null: read the head from the token stream (with `tag` -1, the tag too). True when the text was
  // handled as a function, false when no "(" followed the name.
  bool parse_function(const std::string* name, int tag, bool fpublic, bool fstatic, bool fstock);
  // A "native" (true) or "forward" (false) declaration, after its keyword.
  void declare_stub(bool fnative);
  // The function's symbol, or null after error 21.
  Symbol* fetch_function(const std::string& name, int tag);
  // The argument list after "(", up to and including ")"; returns the number of arguments.
  int declare_arguments(Symbol* sym);
  // Fills one formal argument and creates its local symbol.
  void declare_argument(Symbol* sym, ArgInfo& arg, const std::string& name, int ident, cell offset,
                        const std::vector<int>& tags, bool fpublic, bool fconst);
  static bool compare_arguments(const ArgInfo& earlier, const ArgInfo& now);
  void emit_argument_info();
  // The token after "operator": its text in `name`; 0 when it cannot be redefined.
  int read_operator_name(std::string& name);
  bool check_operator_tag(int opertok, int resulttag, const std::string& opername);
  // Gives an operator function its internal name.
  void adjust_operator(int opertok, Symbol* sym, const std::string& opername);

 private:
  // The entry code, the body and the clean-up of a function whose head has been read.
  void parse_function_body(Symbol* sym, int headline, bool fpublic, bool fstock);
  // The tag names of "{" name {"," name} "}" ":" after its "{".
  std::vector<int> read_tag_group();
  // "sizeof" defaults must name an array argument of the same list.
  void check_sizeof_defaults(const std::vector<ArgInfo>& arglist);
  // The export name or the number after a native's "=".
  void read_native_binding(Symbol* sym);

  Compilation& c;
};

}  // namespace tessera
