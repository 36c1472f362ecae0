// Local and static local variables, and the rules of arrays and initial values that every declaration shares:
// dimensions, indirection tables of two-dimensional arrays, initialisers, progressions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

// The most cells that data (an array, the global data, a function's stack frame) can take: its size in bytes
// must fit a cell. Larger data is fatal error 105.
constexpr std::int64_t sMAX_DATA_CELLS = INT32_MAX / 4;

class Locals {
 public:
  explicit Locals(Compilation& c) : c(c) {}

  // After "new" (static false) or "static" (true) in a function: returns the ident of the last variable.
  Ident declare_locals(bool fstatic);
  // Reads one "[...]" after its "[" has been seen; returns the length (0 for "[]") and its index tag.
  cell read_dimension(int& idxtag);
  // Reads "= initialiser" if it follows; the values go to the literal pool. `size` may change.
  void read_initialiser(Ident ident, int tag, cell& size, const cell* dims, int numdim);
  cell read_vector(Ident ident, int tag, cell length, bool fill);
  cell read_element(Ident ident, int& tag);
  // Cells of an array including its indirection tables; at most sMAX_DATA_CELLS + 1, so that an array too
  // large for any data is still seen as such.
  static cell declared_array_size(const cell* dims, int numdim, int firstdim);
  // Fatal error 105 when data of this many cells cannot be addressed.
  void check_data_size(std::int64_t cells);

 private:
  // One variable of a local declaration; false when the rest of the declaration is abandoned.
  bool declare_local_variable(const DeclarationSpecifiers& spec, Ident& ident);
  // The code that gives a stack variable its initial value.
  void initialise_stack_variable(Symbol* sym, Ident ident, int tag, cell size, int start);
  // Appends the indirection table of a two-dimensional array whose rows all have `dims[1]` cells.
  void append_indirection_table(const cell* dims);
  // Whether this simple stack variable is given its cell by pushing its initial value.
  bool pushes_initial_value() const;
  std::uint64_t declaration_place() const;

  Compilation& c;
  // The places of the simple stack variables whose initialiser does not name the variable (first pass).
  KeyList pushable_places_;
};

}  // namespace tessera
