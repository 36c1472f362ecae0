#include "functions.h"

#include "context.h"

namespace tessera {

// Not built yet.
bool Functions::parse_function(const std::string*, int, bool, bool, bool) {
  return false;
}
void Functions::declare_stub(bool) {}
Symbol* Functions::fetch_function(const std::string&, int) {
  return nullptr;
}
int Functions::declare_arguments(Symbol*) {
  return 0;
}
void Functions::declare_argument(Symbol*, ArgInfo&, const std::string&, int, cell, const std::vector<int>&, bool,
                                 bool) {}
bool Functions::compare_arguments(const ArgInfo&, const ArgInfo&) {
  return true;
}
void Functions::emit_argument_info() {}
int Functions::read_operator_name(std::string& name) {
  name.clear();
  return 0;
}
bool Functions::check_operator_tag(int, int, const std::string&) {
  return true;
}
void Functions::adjust_operator(int, Symbol*, const std::string&) {}

}  // namespace tessera
