#include "primary.h"

#include "context.h"

namespace tessera {

// Not built yet.
bool Primary::parse_postfix(ExprValue&) { return false; }
bool Primary::parse_primary(ExprValue&) { return false; }
bool Primary::parse_constant(ExprValue&) { return false; }
void Primary::call_function(Symbol*) {}
int Primary::find_named_argument(const std::vector<ArgInfo>&, std::string_view) { return -1; }
bool Primary::arg_tags_match(const std::vector<int>&, int) { return false; }
void Primary::push_default_array(const std::vector<cell>&, cell, cell&, bool) {}
void Primary::reset_pass() { lastsymbol.clear(); }

}  // namespace tessera
