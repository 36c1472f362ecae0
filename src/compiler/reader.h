// The source reader: logical lines from the main file and the included files.
#pragma once

#include <string>

namespace tessera {

struct Compilation;

class Reader {
 public:
  explicit Reader(Compilation& c) : c(c) {}
  void reset_reader();
  // Loads the next line that the tokenizer must see.
  void next_source_line();
  // Opens a file and makes it the one being read; false when it cannot be opened.
  bool enter_source_file(const std::string& name);

 private:
  [[maybe_unused]] Compilation& c;
};

}  // namespace tessera
