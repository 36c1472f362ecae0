// The language server for editors: the protocol on standard input and output, its log on standard error.
#include <iostream>

#include "language_server.h"
#include "os_services.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::cerr.tie(nullptr);  // a log line must not flush the protocol's stream (see serve)
  tessera::SystemOsServices os;
  return tessera::lsp::serve(std::cin, std::cout, os.executable_path(),
                             [](const std::string& text) { std::cerr << "tessera-lsp: " << text << '\n'; });
}
