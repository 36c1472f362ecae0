// The global and local symbol tables.
#pragma once

namespace tessera {

struct Compilation;

class Symbols {
 public:
  explicit Symbols(Compilation& c) : c(c) {}
  // Deletes the symbols of a table from a level on; with delete_functions false functions survive.
  void delete_global_symbols(int level, bool delete_labels, bool delete_functions);
  void delete_local_symbols(int level, bool delete_labels, bool delete_functions);

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
