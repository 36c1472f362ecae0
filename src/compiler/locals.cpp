#include "locals.h"

#include "context.h"

namespace tessera {

// Not built yet.
int Locals::declare_locals(bool) {
  return iVARIABLE;
}
cell Locals::read_dimension(int& idxtag) {
  idxtag = 0;
  return 0;
}
void Locals::read_initialiser(int, int, cell&, const cell*, int) {}
cell Locals::read_vector(int, int, cell length, bool) {
  return length;
}
cell Locals::read_element(int, int& tag) {
  tag = 0;
  return 0;
}
cell Locals::declared_array_size(const cell*, int, int) {
  return 0;
}

}  // namespace tessera
