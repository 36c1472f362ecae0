#include "tags.h"

#include "context.h"

namespace tessera {

void Tags::append_tag_entry(const std::string&, cell) {}
void Tags::add_constant(const std::string&, cell, int, int) {}
void Tags::delete_lists() {}

}  // namespace tessera
