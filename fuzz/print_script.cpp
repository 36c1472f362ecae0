// Prints the script that the generator writes for a file of bytes (a fuzzer's input or finding), or for a
// number of random bytes from a seed:
//
//   print_script FILE [--opaque]
//   print_script --random SEED [--opaque]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script_gen.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: print_script FILE [--opaque] | --random SEED [--opaque]\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  int next = 2;
  if (std::strcmp(argv[1], "--random") == 0 && argc > 2) {
    std::mt19937 random(static_cast<std::uint32_t>(std::stoul(argv[2])));
    bytes.resize(64 + random() % 1024);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    next = 3;
  } else {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "print_script: cannot read %s\n", argv[1]);
      return 2;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const bool opaque = argc > next && std::strcmp(argv[next], "--opaque") == 0;
  std::fputs(tessera::fuzz::generate_script(bytes, opaque).c_str(), stdout);
  return 0;
}
