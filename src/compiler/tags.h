// Tags, named constants and the name/value lists.
#pragma once

#include <string>

#include "types.h"

namespace tessera {

struct Compilation;

class Tags {
 public:
  explicit Tags(Compilation& c) : c(c) {}
  // Appends a name and value to the tag list, as the predefined tags are entered.
  void append_tag_entry(const std::string& name, cell value);
  void add_constant(const std::string& name, cell value, int vclass, int tag);
  void delete_lists();

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
