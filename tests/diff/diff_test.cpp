// Differential test against a C compiler: ../shared/bench/gen.py writes the same program in C and in the
// language. The C twin, built by tcc and run, is the reference; the script twin, compiled in this process at
// -d0, -d1, -d2 and -d3 and run on the abstract machine, must print exactly the same lines.
//
// The environment can change the sample: TESSERA_DIFF_SEEDS ("1,2,3,4" or "1-20") and TESSERA_DIFF_LINES
// (about 2,000 by default). scripts/diff-sweep runs hundreds of seeds with the built programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "script_run.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

constexpr int kDefaultLines = 2000;
// The generator writes C's escape sequences ("%d\n") in both twins: the script twin is compiled with the
// backslash as its escape character instead of the language's default "^".
constexpr const char* kBackslashEscapes = "-\\";

// The full path of a program found in $PATH (then /usr/bin), or empty.
std::string find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::vector<int> seeds() {
  const char* text = std::getenv("TESSERA_DIFF_SEEDS");
  if (text == nullptr || *text == '\0') return {1, 2, 3, 4};
  std::vector<int> list;
  std::string s = text;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(start, end - start);
    const std::size_t dash = item.find('-', 1);
    if (dash == std::string::npos) {
      list.push_back(std::atoi(item.c_str()));
    } else {
      for (int i = std::atoi(item.substr(0, dash).c_str()); i <= std::atoi(item.substr(dash + 1).c_str());
           ++i)
        list.push_back(i);
    }
    start = end + 1;
  }
  return list;
}

int lines() {
  const char* text = std::getenv("TESSERA_DIFF_LINES");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : kDefaultLines;
}

// The generator's command line for one twin, as a person would type it to reproduce a failure.
std::vector<std::string> generator_args(const std::string& python, const std::string& lang, int seed) {
  return {python,   TESSERA_GEN_PY,       "--lang", lang, "--lines", std::to_string(lines()),
          "--seed", std::to_string(seed), "--print"};
}

std::string shown(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

class Differential : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    python = find_program("python3");
    tcc = find_program("tcc");
    ASSERT_FALSE(python.empty()) << "python3 is needed to run the generator";
    ASSERT_FALSE(tcc.empty()) << "tcc is needed for the reference (scripts/setup installs it)";
    ASSERT_TRUE(std::filesystem::exists(TESSERA_GEN_PY)) << "the generator is missing: " << TESSERA_GEN_PY;
  }

  // The generated twin's text.
  std::string generate(const std::string& lang, int seed) {
    const auto argv = generator_args(python, lang, seed);
    const ProcessResult r = run_process(python, argv);
    EXPECT_EQ(r.status, 0) << shown(argv) << " failed: " << r.err;
    return r.out;
  }

  std::string python, tcc;
};

TEST_P(Differential, ScriptTwinPrintsWhatTheCTwinPrints) {
  const int seed = GetParam();
  TempDir dir;

  // The reference: the C twin built by tcc and run.
  const std::string c_source = generate("c", seed);
  ASSERT_FALSE(c_source.empty());
  dir.write("prog.c", c_source);
  const ProcessResult built = run_process(tcc, {tcc, "-o", dir / "prog", dir / "prog.c"});
  ASSERT_EQ(built.status, 0) << "tcc could not build the C twin of seed " << seed << ":\n" << built.err;
  // main returns its running result, so the exit status is arbitrary: only the printed lines count.
  const ProcessResult reference = run_process(dir / "prog", {"prog"});
  ASSERT_GT(split_lines(reference.out).size(), 1u) << "the C twin of seed " << seed << " printed nothing";

  const std::string script = generate("script", seed);
  ASSERT_FALSE(script.empty());
  const std::string name = "/memory/diff_seed" + std::to_string(seed) + ".sma";
  const std::string reproduce = shown(generator_args("python3", "script", seed));
  for (int level : {0, 1, 2, 3}) {
    const std::vector<std::string> options = {"-d" + std::to_string(level), kBackslashEscapes};
    const CompiledScript compiled = compile_script(name, options, {TESSERA_INCLUDE_DIR}, {}, script);
    std::vector<std::string> problems =
        reparse_differences(compiled, name, options, {TESSERA_INCLUDE_DIR}, {}, script);
    // The generator leaves some functions uncalled, and those are warning 203; any other diagnostic is a
    // finding.
    std::string unexpected;
    int shown_count = 0;
    for (const auto& d : compiled.diagnostics)
      if (d.number != 203 && shown_count++ < 10) unexpected += " \"" + to_string(d) + "\"";
    if (compiled.status >= 2 || !unexpected.empty())
      problems.push_back("compiler status " + std::to_string(compiled.status) +
                         ", diagnostics besides warning 203:" + (unexpected.empty() ? " none" : unexpected));
    if (compiled.status < 2 && !compiled.amx) problems.push_back("no AMX file was written");
    if (compiled.status < 2 && compiled.amx) {
      const ProgramRun run = run_program(*compiled.amx);
      if (!run.loaded) {
        problems.push_back("the program did not load: " + run.load_error);
      } else {
        if (!run.result.ok()) problems.push_back("run-time error: " + run.result.message);
        if (const auto diff = first_difference(reference.out, run.output))
          problems.push_back(*diff + " (expected: what the C twin printed)");
      }
    }
    if (problems.empty()) continue;
    std::string text = "seed " + std::to_string(seed) + " at -d" + std::to_string(level) + ":";
    for (const auto& p : problems) text += "\n  " + p;
    ADD_FAILURE() << text << "\n  program: " << reproduce;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tessera::test
