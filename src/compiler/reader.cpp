#include "reader.h"

#include "context.h"

namespace tessera {

void Reader::reset_reader() {}

// The reader is not built yet: the source ends at once.
void Reader::next_source_line() { c.reading_source = false; }

bool Reader::enter_source_file(const std::string&) { return false; }

}  // namespace tessera
