// The end-to-end runner: every tests/e2e/**/*.sma is one test. Each script is compiled in this process at
// -d0, -d1, -d2 and -d3, its program run on the abstract machine, and the status, the diagnostics and the
// output compared with the expectation block at the end of the script (format: e2e_case.h). The environment
// variable TESSERA_E2E_DIR points the runner at another directory of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "script_run.h"

namespace tessera::test {
namespace {

namespace fs = std::filesystem;

struct E2eScript {
  std::string path;      // absolute
  std::string relative;  // to the cases' directory, for messages
  std::string test_name;
};

void PrintTo(const E2eScript& s, std::ostream* os) {
  *os << s.relative;
}

std::string cases_directory() {
  if (const char* dir = std::getenv("TESSERA_E2E_DIR"); dir != nullptr && *dir != '\0')
    return fs::absolute(dir).lexically_normal().string();
  return TESSERA_E2E_DIR;
}

// Every *.sma below the directory, sorted by path, each with a test name made of its relative path.
std::vector<E2eScript> discover_scripts() {
  std::vector<E2eScript> scripts;
  const fs::path root = cases_directory();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return scripts;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sma") continue;
    E2eScript s;
    s.path = entry.path().lexically_normal().string();
    s.relative = entry.path().lexically_relative(root).string();
    scripts.push_back(s);
  }
  std::sort(scripts.begin(), scripts.end(),
            [](const auto& a, const auto& b) { return a.relative < b.relative; });
  std::set<std::string> used;
  for (auto& s : scripts) {
    std::string name;
    for (char ch : fs::path(s.relative).replace_extension().string())
      name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    std::string unique = name;
    for (int n = 2; !used.insert(unique).second; ++n) unique = name + "_" + std::to_string(n);
    s.test_name = unique;
  }
  return scripts;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compiles and runs one script at one level, as the runner does.
std::vector<std::string> check_script_at(const std::string& path, const Expectation& e, int level,
                                         std::string& console) {
  const std::string dir = fs::path(path).parent_path().string();
  const std::vector<std::string> options = {"-d" + std::to_string(level)};
  const CompiledScript compiled = compile_script(path, options, {TESSERA_INCLUDE_DIR, dir}, {dir});
  console = compiled.console;
  std::optional<ProgramRun> run;
  if (e.status < 2 && compiled.status < 2 && compiled.amx && runs_at_level(e, level))
    run = run_program(*compiled.amx);
  std::vector<std::string> problems = check_level(e, level, compiled, run);
  for (std::string& difference :
       reparse_differences(compiled, path, options, {TESSERA_INCLUDE_DIR, dir}, {dir}))
    problems.push_back(std::move(difference));
  return problems;
}

class E2e : public ::testing::TestWithParam<E2eScript> {};

TEST_P(E2e, CompilesAndRunsAsExpected) {
  const E2eScript& script = GetParam();
  Expectation e;
  try {
    e = parse_expectation(read_file(script.path));
  } catch (const CaseFormatError& error) {
    FAIL() << script.relative << ": the expectation block is malformed: " << error.what();
  }
  for (int level : e2e_levels()) {
    std::string console;
    const std::vector<std::string> problems = check_script_at(script.path, e, level, console);
    if (problems.empty()) continue;
    std::string text = script.relative + " at -d" + std::to_string(level) + ":";
    for (const auto& p : problems) text += "\n  " + p;
    text += "\n  compiler console:\n";
    for (const auto& line : split_lines(console))
      if (!line.empty()) text += "    " + line + "\n";
    ADD_FAILURE() << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, E2e, ::testing::ValuesIn(discover_scripts()),
                         [](const ::testing::TestParamInfo<E2eScript>& info) {
                           return info.param.test_name;
                         });

}  // namespace
}  // namespace tessera::test
