// Local and static local variables, and the rules of arrays and initial values that every declaration shares:
// dimensions, indirection tables of two-dimensional arrays, initialisers, progressions.
#pragma once

#include "types.h"

namespace tessera {

struct Compilation;

class Locals {
 public:
  explicit Locals(Compilation& c) : c(c) {}

  // After "new" (static false) or "static" (true) in a function: returns the ident of the last variable.
  int declare_locals(bool fstatic);
  // Reads one "[...]" after its "[" has been seen; returns the length (0 for "[]") and its index tag.
  cell read_dimension(int& idxtag);
  // Reads "= initialiser" if it follows; the values go to the literal pool. `size` may change.
  void read_initialiser(int ident, int tag, cell& size, const cell* dims, int numdim);
  cell read_vector(int ident, int tag, cell length, bool fill);
  cell read_element(int ident, int& tag);
  // Cells of an array including its indirection tables.
  static cell declared_array_size(const cell* dims, int numdim, int firstdim);

 private:
  Compilation& c;
};

}  // namespace tessera
