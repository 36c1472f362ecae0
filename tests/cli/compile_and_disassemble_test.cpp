// What sc writes, read back by amxrun: the listing of a compiled file shows the instructions of the assembler
// text that produced it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

const std::string kBin = TESSERA_BIN_DIR;

// The instruction lines of assembler text, without their tabs, comments and trailing blanks.
std::vector<std::string> instructions_of_assembler(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '\t') continue;
    const std::size_t comment = line.find(';');
    line = line.substr(1, comment == std::string::npos ? std::string::npos : comment - 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The instruction lines of a listing: "address<TAB>instruction" under CODE.
std::vector<std::string> instructions_of_listing(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool in_code = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "CODE") in_code = true;
    if (line == "DATA") in_code = false;
    const std::size_t tab = line.find('\t');
    if (in_code && tab == 8) lines.push_back(line.substr(tab + 1));
  }
  return lines;
}

TEST(CompileAndDisassemble, TheListingReadsAsTheAssemblerTextThatProducedIt) {
  TempDir dir;
  dir.write("prog.sma",
            "#emit const.pri 7\n"
            "#emit CONST.ALT 0x10\n"
            "#emit add\n"
            "#emit push.pri\n"
            "#emit pop.alt\n"
            "#emit sub.alt\n"
            "#emit halt 0\n"
            "main()\n{\n}\n");
  for (const char* encoding : {"-C+", "-C-"}) {
    ProcessResult assembled =
        run_process(kBin + "/sc", {"sc", "prog.sma", "-a", "-d0", encoding}, dir.path());
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    const auto expected = instructions_of_assembler(dir.read("prog.asm"));
    ProcessResult compiled = run_process(kBin + "/sc", {"sc", "prog.sma", "-d0", encoding}, dir.path());
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    ProcessResult listing = run_process(kBin + "/amxrun", {"amxrun", "--disasm", "prog.amx"}, dir.path());
    ASSERT_EQ(listing.status, 0) << listing.err;

    // The exit point's halt, the seven emitted instructions and the three of the empty "main".
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_EQ(instructions_of_listing(listing.out), expected) << listing.out;
  }
}

}  // namespace
}  // namespace tessera::test
