// amxrun in the script's terms: scripts compiled by sc at -d0, -d1 and -d3 and run by amxrun, with the
// run-time error reports (file, line, call stack, variables), the trace, the profile and its flame graph,
// and plugins run with stub natives. Each script in scripts/ states the exact standard error amxrun must
// write for it in blocks "/* amxrun -dN [options]" ... "*/".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

namespace fs = std::filesystem;

const std::string kBin = TESSERA_BIN_DIR;
const fs::path kHere = TESSERA_AMXRUN_TEST_DIR;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Compiles a script (copied into `dir` under its own name) at a debug level; returns the AMX file's name.
std::string compile(const TempDir& dir, const fs::path& script, int level) {
  const std::string name = script.filename().string();
  dir.write(name, slurp(script));
  const std::string amx = script.stem().string() + ".amx";
  const ProcessResult r = run_process(kBin + "/sc", {"sc", "-d" + std::to_string(level), "-o" + amx, name}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return amx;
}

ProcessResult amxrun(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "amxrun");
  return run_process(kBin + "/amxrun", args, dir.path());
}

struct ReportBlock {
  int level = 0;
  std::vector<std::string> options;
  std::string expected;  // standard error, exactly
};

std::vector<ReportBlock> report_blocks(const std::string& text) {
  std::vector<ReportBlock> blocks;
  std::istringstream in(text);
  std::optional<ReportBlock> open;
  for (std::string line; std::getline(in, line);) {
    if (!open && line.starts_with("/* amxrun -d")) {
      std::vector<std::string> w = words(line.substr(10));
      open = ReportBlock{std::stoi(w[0].substr(2)), {w.begin() + 1, w.end()}, ""};
    } else if (open && line == "*/") {
      blocks.push_back(*open);
      open.reset();
    } else if (open) {
      open->expected += line + "\n";
    }
  }
  return blocks;
}

// The code address in a message: at -d2 and -d3 it moves with the length of the include files' paths, which
// the file records hold, so the comparison leaves it out.
std::string without_code_addresses(const std::string& text) {
  return std::regex_replace(text, std::regex("code address 0x[0-9a-f]{8}"), "code address 0x########");
}

// Every script in scripts/ ends in a run-time error, a halt with a code other than 0 or the end of the
// instruction budget; its blocks give the report at -d1 (lines only) and -d3 (files, functions, variables).
//
// recursion.sma's count is reasoned: the stack and heap take 4096 cells (16384 bytes); main's frame takes 3
// cells (the argument count, the return address and the saved FRM), each call of dive 5 (argument, count,
// return address, FRM, "here"): 818 whole frames fill 16372 bytes and the 819th call's "proc" finds no room
// for its FRM after its first three cells. The report shows the 819 frames of dive as the stopped one, one
// caller, and "817 more", then main.
TEST(AmxrunSource, ErrorReportsAtEachDebugLevel) {
  std::size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(kHere / "scripts")) {
    if (entry.path().extension() != ".sma") continue;
    const std::vector<ReportBlock> blocks = report_blocks(slurp(entry.path()));
    ASSERT_EQ(blocks.size(), 2u) << entry.path();
    for (const ReportBlock& block : blocks) {
      SCOPED_TRACE(entry.path().filename().string() + " at -d" + std::to_string(block.level));
      TempDir dir;
      const std::string amx = compile(dir, entry.path(), block.level);
      std::vector<std::string> args = block.options;
      args.push_back(amx);
      const ProcessResult r = amxrun(dir, args);
      const bool halted = block.expected.find(": halted with code ") != std::string::npos;
      EXPECT_EQ(r.status, halted ? 1 : 2);
      EXPECT_EQ(without_code_addresses(r.err), without_code_addresses(block.expected));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 16u);  // eight scripts, two levels each: none was skipped
}

TEST(AmxrunSource, WithoutRecordsTheMessageIsTheAddressAlone) {
  TempDir dir;
  const std::string amx = compile(dir, kHere / "scripts/divide.sma", 0);
  const ProcessResult r = amxrun(dir, {amx});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("amxrun: divide\\.amx: run-time error: division by zero at code address 0x[0-9a-f]{8}\n")))
      << r.err;
}

// A lying record (the range of "values" made -1) is left out with one warning; the rest of the report stands,
// the array now of unknown size.
TEST(AmxrunSource, LyingRecordIsIgnoredWithOneWarning) {
  TempDir dir;
  dir.write("bounds.sma", slurp(kHere / "scripts/bounds.sma"));
  ASSERT_EQ(run_process(kBin + "/sc", {"sc", "-d3", "-C-", "-obounds.amx", "bounds.sma"}, dir.path()).status, 0);
  std::string bytes = dir.read("bounds.amx");
  const std::string range("\x7f\0\0\0\0\0\0\0\x03\0\0\0", 12);  // srange 0 3, in the plain encoding
  const auto at = bytes.find(range);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(range, at + 1), std::string::npos);
  bytes.replace(at + 8, 4, "\xff\xff\xff\xff");
  dir.write("bounds.amx", bytes);
  const ProcessResult r = amxrun(dir, {"bounds.amx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(without_code_addresses(r.err),
            "amxrun: bounds.amx: warning: 1 debug record ignored; the first: range record 0 -1 of 'values' at code "
            "address 0x########\n"
            "amxrun: bounds.amx: run-time error: index out of bounds (index 3, highest 2) at code address 0x######## "
            "(bounds.sma:8, in pick)\n"
            "  at pick (bounds.sma:8)\n"
            "  at shifted (bounds.sma:13)\n"
            "  at main (bounds.sma:19)\n"
            "  variables of pick:\n"
            "    index = 3\n"
            "    values[] = {1, 2, 3, 16412, ...}\n"
            "    bonus = 10\n");
}

TEST(AmxrunSource, TraceFollowsLinesCallsAndReturns) {
  TempDir dir;
  // -d3: main's head (line 8), its two statements, and add's head (3) and return (5) between the call and
  // its return with 2 + 3.
  std::string amx = compile(dir, kHere / "fixtures/steps.sma", 3);
  ProcessResult r = amxrun(dir, {"--trace", amx});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "5\n");
  EXPECT_EQ(r.err,
            "call main()\n"
            "  line steps.sma:8 in main\n"
            "  line steps.sma:10 in main\n"
            "  call add(2, 3)\n"
            "    line steps.sma:3 in add\n"
            "    line steps.sma:5 in add\n"
            "  return 5 from add\n"
            "  line steps.sma:11 in main\n"
            "return 0 from main\n");
  // -d0: no lines, and add is known by its address only; the trace goes to a file.
  amx = compile(dir, kHere / "fixtures/steps.sma", 0);
  r = amxrun(dir, {"--trace=calls", "--trace-file", "calls.txt", amx});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("calls.txt"),
            "call main()\n"
            "  call 0x00000008(2, 3)\n"
            "  return 5 from 0x00000008\n"
            "return 0 from main\n");
}

struct Row {
  std::uint64_t calls = 0, self = 0, total = 0;
};

// The function rows of a profile table: name, calls, self, self %, total, total %.
std::map<std::string, Row> function_rows(const std::string& table) {
  std::map<std::string, Row> rows;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line) && !line.starts_with("function")) {
  }
  while (std::getline(in, line) && !line.empty()) {
    const std::vector<std::string> w = words(line);
    if (w.size() == 6) rows[w[0]] = {std::stoull(w[1]), std::stoull(w[2]), std::stoull(w[4])};
    if (w.size() == 7) rows[w[0] + " " + w[1]] = {std::stoull(w[2]), std::stoull(w[3]), std::stoull(w[5])};
  }
  return rows;
}

// The instructions from a function's label to its first "retn", as --disasm lists them: every instruction of
// a function without branches, executed once per call.
std::uint64_t straight_length(const std::string& disasm, const std::string& label) {
  std::istringstream in(disasm);
  std::string line;
  while (std::getline(in, line) && line != label + ":") {
  }
  std::uint64_t n = 0;
  const std::regex instruction("[0-9a-f]{8}\t.*");
  while (std::getline(in, line)) {
    if (!std::regex_match(line, instruction)) continue;
    ++n;
    if (line.find("\tretn") != std::string::npos) break;
  }
  return n;
}

// calls.sma: main calls leaf 10 times and twice 10 times, twice calls leaf twice. So leaf has 30 calls, twice
// 10, main 1. leaf and twice run straight through, so each call costs the length of its body (L and T,
// read from the disassembly): leaf's self is 30 L; twice's self 10 T and its total 10 T + 20 L; main's total
// is everything but the exit point's "halt" (1 instruction, reached by main's return). In the folded stacks
// leaf's cost splits into 10 L under main and 20 L under twice.
TEST(AmxrunSource, ProfileCountsFollowFromTheProgram) {
  for (const int level : {0, 3}) {
    SCOPED_TRACE("-d" + std::to_string(level));
    TempDir dir;
    const std::string amx = compile(dir, kHere / "fixtures/calls.sma", level);
    const std::string disasm = amxrun(dir, {"--disasm", amx}).out;
    const std::uint64_t L = straight_length(disasm, "leaf"), T = straight_length(disasm, "twice");
    ASSERT_GE(L, 3u);  // at least proc, the value and retn
    ASSERT_GE(T, 7u);  // at least proc, two calls with their argument count, and a return

    const ProcessResult r = amxrun(dir, {"--profile=prof", amx});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string table = dir.read("prof");
    std::map<std::string, Row> rows = function_rows(table);
    ASSERT_EQ(rows.size(), 4u) << table;
    std::uint64_t all = 0;
    ASSERT_EQ(std::sscanf(table.c_str(), "profile: %lu instructions executed", &all), 1);
    EXPECT_EQ(rows["leaf"].calls, 30u);
    EXPECT_EQ(rows["twice"].calls, 10u);
    EXPECT_EQ(rows["main"].calls, 1u);
    EXPECT_EQ(rows["leaf"].self, 30 * L);
    EXPECT_EQ(rows["leaf"].total, 30 * L);
    EXPECT_EQ(rows["twice"].self, 10 * T);
    EXPECT_EQ(rows["twice"].total, 10 * T + 20 * L);
    EXPECT_EQ(rows["(exit point)"].self, 1u);
    EXPECT_EQ(rows["main"].total, all - 1);
    EXPECT_EQ(rows["main"].self + rows["twice"].self + rows["leaf"].self + 1, all);

    const std::string main_self = std::to_string(all - 1 - 30 * L - 10 * T);
    EXPECT_EQ(dir.read("prof.folded"), "(exit point) 1\nmain " + main_self + "\nmain;leaf " + std::to_string(10 * L) +
                                           "\nmain;twice " + std::to_string(10 * T) + "\nmain;twice;leaf " +
                                           std::to_string(20 * L) + "\n");
    // The lines' counts add up to the whole run.
    std::istringstream in(table.substr(table.find("source line")));
    std::string line;
    std::getline(in, line);
    std::uint64_t by_lines = 0;
    while (std::getline(in, line)) {
      const std::vector<std::string> w = words(line);
      if (w.size() >= 3) by_lines += std::stoull(w[w.size() - 2]);
    }
    EXPECT_EQ(by_lines, all);
  }
}

// The flame graph is well-formed XML that a real renderer draws: parsed by Python's XML parser and rendered
// to PNG by librsvg's rsvg-convert (both installed by scripts/setup).
TEST(AmxrunSource, FlameGraphParsesAndRenders) {
  TempDir dir;
  const std::string amx = compile(dir, kHere / "fixtures/calls.sma", 3);
  ASSERT_EQ(amxrun(dir, {"--profile=prof", amx}).status, 0);
  const ProcessResult parsed = run_process(
      "/usr/bin/env",
      {"env", "python3", "-c",
       "import sys, xml.etree.ElementTree as E\n"
       "root = E.parse(sys.argv[1]).getroot()\n"
       "ns = '{http://www.w3.org/2000/svg}'\n"
       "assert root.tag == ns + 'svg', root.tag\n"
       "titles = [t.text for t in root.iter(ns + 'title')]\n"
       "print(len(root.findall(ns + 'g')))\n"
       "print('\\n'.join(sorted(t.split(' (')[0] for t in titles)))\n",
       "prof.svg"},
      dir.path());
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  // One box per call path: main, main;leaf, main;twice, main;twice;leaf and the exit point.
  EXPECT_EQ(parsed.out, "5\n(exit point)\nmain\nmain;leaf\nmain;twice\nmain;twice;leaf\n");
  const std::string svg = dir.read("prof.svg");
  EXPECT_NE(svg.find("<title>main;twice;leaf ("), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);

  const ProcessResult rendered =
      run_process("/usr/bin/env", {"env", "rsvg-convert", "-o", "prof.png", "prof.svg"}, dir.path());
  ASSERT_EQ(rendered.status, 0) << "rsvg-convert (librsvg2-bin) must be installed: " << rendered.err;
  const std::string png = dir.read("prof.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const auto big_endian = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(big_endian(16), 1200u);  // the width in the IHDR chunk
}

TEST(AmxrunSource, PluginRunsWithStubNatives) {
  TempDir dir;
  const std::string amx = compile(dir, kHere / "fixtures/plugin.sma", 3);
  ProcessResult r = amxrun(dir, {amx});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "amxrun: plugin.amx: cannot load: native functions 'GetPlayerName', 'SendChatMessage', "
                   "'SetPlayerHealth' are not provided\n");

  r = amxrun(dir, {"--stub-natives", "--native", "GetPlayerName=5", "--entry", "OnPlayerConnect", "--arg", "7", amx});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "name length 5\n");
  // The name array's address on the stack and the literal's in the data are the machine's; 0xFF0000FF is the
  // cell -16776961.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("stub: GetPlayerName\\(7, [0-9]+, 24\\) = 5\n"
                                                 "stub: SendChatMessage\\(7, -16776961, [0-9]+ \"Welcome!\"\\) = 0\n"
                                                 "stub: SetPlayerHealth\\(7, 100\\) = 0\n")))
      << r.err;

  // A text argument is copied onto the heap and the stub shows it as the string it points at.
  r = amxrun(dir, {"--stub-natives", "--entry", "OnPlayerText", "--arg", "3", "--arg", "hello \"there\"", amx});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("stub: SendChatMessage\\(3, -1, [0-9]+ \"hello \\\\\"there\\\\\"\"\\) = 0\n")))
      << r.err;

  // Options that cannot work are refused before anything runs.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--arg", "1", amx}, {"--native", "x", amx}, {"--native", "Get=abc", amx}, {"--trace-file", "t", amx}}) {
    r = amxrun(dir, bad);
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_NE(r.err.find("usage: amxrun"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tessera::test
