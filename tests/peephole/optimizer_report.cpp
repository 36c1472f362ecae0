// The optimiser report (run by scripts/optimizer-report): compiles each given script in this process without
// optimisation (-d3) and at the default level, and prints per program the code bytes of both and the share
// the optimiser saved, then how often each rule was applied over all programs and what it saved. Code bytes
// are the AMX file's code without the debug records (file, line, symbol, srange), which the levels add
// differently; they are counted from the disassembler's listing.
//
// Usage: optimizer_report [--top N | --all] [--include DIR] [--title NAME] FILE... [--backslash FILE...]
// The files after --backslash are compiled with "\" as the escape character (the generator's programs).
// --title names the group of the files that follow it in the table's sums.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "amx_format.h"
#include "compiler.h"
#include "disasm.h"
#include "fake_os.h"
#include "peephole.h"
#include "script_run.h"

namespace {

using namespace tessera;
namespace fs = std::filesystem;

struct Program {
  std::string path;
  std::string group;
  bool backslash = false;
};

struct Sizes {
  bool ok = false;
  long long code = 0;   // code bytes without the debug records
  long long debug = 0;  // bytes of the debug records
};

// Code bytes from the listing: each instruction runs from its address to the next one's (or the code's end).
Sizes measure(const std::vector<std::uint8_t>& file) {
  Sizes s;
  const amx::ReadAmx read = amx::read_amx(file);
  std::ostringstream listing;
  amx::disassemble(listing, read, "report");
  std::istringstream in(listing.str());
  std::string line;
  bool in_code = false;
  std::vector<std::pair<long long, std::string>> instructions;
  while (std::getline(in, line)) {
    if (line == "CODE") {
      in_code = true;
      continue;
    }
    if (line == "DATA") in_code = false;
    if (!in_code || line.size() < 10 || line[8] != '\t') continue;
    const long long address = std::stoll(line.substr(0, 8), nullptr, 16);
    const std::size_t end = line.find_first_of(" \t", 9);
    instructions.emplace_back(address,
                              line.substr(9, end == std::string::npos ? std::string::npos : end - 9));
  }
  const long long code_size = static_cast<long long>(read.file.code.size()) * 4;
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    const long long next = i + 1 < instructions.size() ? instructions[i + 1].first : code_size;
    const long long bytes = next - instructions[i].first;
    const std::string& m = instructions[i].second;
    const bool debug = m == "line" || m == "file" || m == "symbol" || m == "srange";
    (debug ? s.debug : s.code) += bytes;
  }
  s.ok = true;
  return s;
}

// Compiles one program at one level in memory; with `counts`, also counts the rules applied.
Sizes compile_and_measure(const Program& p, const std::string& level, const std::string& include_dir,
                          OptimizerCounts* counts) {
  test::ScriptHost host;
  test::FakeOs os;
  os.exe = "/nonexistent/bin/sc";
  const std::string dir = fs::path(p.path).parent_path().string();
  host.add_readable_root(dir.empty() ? "." : dir);
  if (!include_dir.empty()) host.add_readable_root(include_dir);
  host.set_main_source(p.path);
  std::vector<std::string> args = {"sc", p.path, level, std::string("-o") + test::kScriptOutputName};
  if (!include_dir.empty()) args.push_back("-i" + include_dir);
  if (!dir.empty()) args.push_back("-i" + dir);
  if (p.backslash) args.push_back("-\\");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  const int status = compiler_run(static_cast<int>(argv.size()), argv.data(), host, os, counts);
  if (status >= 2 || !host.has_file(test::kScriptOutputName)) return {};
  const std::string bytes = host.file(test::kScriptOutputName);
  return measure(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::string percent(long long before, long long after) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%",
                before > 0 ? 100.0 * static_cast<double>(before - after) / before : 0.0);
  return text;
}

std::string changes_text(std::uint8_t changes) {
  std::string t;
  if (changes & kChangesPri) t += "PRI";
  if (changes & kChangesAlt) t += t.empty() ? "ALT" : ",ALT";
  return t.empty() ? "-" : t;
}

struct Totals {
  long long d3 = 0, optimised = 0;
  int programs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Program> programs;
  std::string include_dir;
  std::string group = "programs";
  bool backslash = false;
  std::size_t top = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--backslash") {
      backslash = true;
    } else if (a == "--all") {
      top = static_cast<std::size_t>(-1);
    } else if (a == "--top" && i + 1 < argc) {
      top = static_cast<std::size_t>(std::stoul(argv[++i]));
    } else if (a == "--include" && i + 1 < argc) {
      include_dir = argv[++i];
    } else if (a == "--title" && i + 1 < argc) {
      group = argv[++i];
    } else {
      programs.push_back({a, group, backslash});
    }
  }
  if (programs.empty()) {
    std::cerr << "usage: optimizer_report [--top N | --all] [--include DIR] [--title NAME] FILE... "
                 "[--backslash FILE...]\n";
    return 2;
  }

  const std::vector<RuleText> rules = builtin_rules();
  std::vector<std::uint64_t> applied(rules.size(), 0);
  std::map<std::string, Totals> totals;
  std::vector<std::string> order;
  std::printf("%-52s %10s %10s %7s\n", "program", "-d3 bytes", "default", "saved");
  for (const Program& p : programs) {
    OptimizerCounts counts;
    const Sizes d3 = compile_and_measure(p, "-d3", include_dir, nullptr);
    const Sizes optimised = compile_and_measure(p, "-d1", include_dir, &counts);
    if (!d3.ok || !optimised.ok) continue;  // a script that is meant not to compile
    for (std::size_t i = 0; i < counts.applied.size() && i < applied.size(); ++i)
      applied[i] += counts.applied[i];
    // A generated program lives in a temporary directory: its file name says enough.
    const std::string shown = p.backslash ? fs::path(p.path).filename().string() : p.path;
    std::printf("%-52s %10lld %10lld %7s\n", shown.c_str(), d3.code, optimised.code,
                percent(d3.code, optimised.code).c_str());
    if (totals.find(p.group) == totals.end()) order.push_back(p.group);
    Totals& t = totals[p.group];
    t.d3 += d3.code;
    t.optimised += optimised.code;
    ++t.programs;
  }
  std::printf("\n");
  for (const std::string& name : order) {
    const Totals& t = totals[name];
    const std::string label = name + " (" + std::to_string(t.programs) + ")";
    std::printf("%-52s %10lld %10lld %7s\n", label.c_str(), t.d3, t.optimised,
                percent(t.d3, t.optimised).c_str());
  }

  std::vector<std::size_t> ranked(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) ranked[i] = i;
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
    return applied[a] * static_cast<std::uint64_t>(rules[a].saving) >
           applied[b] * static_cast<std::uint64_t>(rules[b].saving);
  });
  const auto fired = std::count_if(applied.begin(), applied.end(), [](std::uint64_t n) { return n > 0; });
  std::printf("\n%zu rules, %td applied at least once. Rules by bytes saved:\n", rules.size(), fired);
  std::printf("%4s %9s %11s %7s  %s\n", "rank", "applied", "bytes saved", "changes", "rule");
  for (std::size_t r = 0; r < ranked.size() && r < top; ++r) {
    const std::size_t i = ranked[r];
    if (applied[i] == 0 && top != static_cast<std::size_t>(-1)) break;
    std::printf("%4zu %9llu %11llu %7s  %s  =>  %s\n", r + 1, static_cast<unsigned long long>(applied[i]),
                static_cast<unsigned long long>(applied[i] * static_cast<std::uint64_t>(rules[i].saving)),
                changes_text(rules[i].changes).c_str(), rules[i].find.c_str(), rules[i].replace.c_str());
  }
  return 0;
}
