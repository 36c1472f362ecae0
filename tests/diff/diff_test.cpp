// Differential test against a C compiler: the twin generator (bench/twin_program.h, the program gen_twins)
// writes the same program in C and in the language. The C twin, built by tcc and run, is the reference; the
// script twin, compiled in this process at -d0, -d1, -d2 and -d3 and run on the abstract machine, must print
// exactly the same lines, and compile without a diagnostic (main calls every function that no other calls).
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
#include "twin_program.h"

namespace tessera::test {
namespace {

constexpr int kDefaultLines = 2000;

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

// The generator's command line for the script twin, as a person would type it to reproduce a failure.
std::string reproduction(int seed) {
  return "gen_twins --lang script --lines " + std::to_string(lines()) + " --seed " + std::to_string(seed) +
         " --print";
}

std::string generate(twins::Lang lang, int seed, long line_count = lines(), bool print = true) {
  twins::TwinOptions options;
  options.lang = lang;
  options.lines = line_count;
  options.seed = static_cast<std::uint64_t>(seed);
  options.print = print;
  return twins::generate_twin(options);
}

class Differential : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    tcc = find_program("tcc");
    ASSERT_FALSE(tcc.empty()) << "tcc is needed for the reference (scripts/setup installs it)";
  }

  std::string tcc;
};

TEST_P(Differential, ScriptTwinPrintsWhatTheCTwinPrints) {
  const int seed = GetParam();
  TempDir dir;

  // The reference: the C twin built by tcc and run.
  const std::string c_source = generate(twins::Lang::c, seed);
  ASSERT_FALSE(c_source.empty());
  dir.write("prog.c", c_source);
  const ProcessResult built = run_process(tcc, {tcc, "-o", dir / "prog", dir / "prog.c"});
  ASSERT_EQ(built.status, 0) << "tcc could not build the C twin of seed " << seed << ":\n" << built.err;
  // main returns its running result, so the exit status is arbitrary: only the printed lines count.
  const ProcessResult reference = run_process(dir / "prog", {"prog"});
  ASSERT_GT(split_lines(reference.out).size(), 1u) << "the C twin of seed " << seed << " printed nothing";

  const std::string script = generate(twins::Lang::script, seed);
  ASSERT_FALSE(script.empty());
  const std::string name = "/memory/diff_seed" + std::to_string(seed) + ".sma";
  const std::string reproduce = reproduction(seed);
  for (int level : {0, 1, 2, 3}) {
    const std::vector<std::string> options = {"-d" + std::to_string(level)};
    const CompiledScript compiled = compile_script(name, options, {TESSERA_INCLUDE_DIR}, {}, script);
    std::vector<std::string> problems =
        reparse_differences(compiled, name, options, {TESSERA_INCLUDE_DIR}, {}, script);
    // Every function is called and every variable read: any diagnostic is a finding.
    std::string unexpected;
    int shown_count = 0;
    for (const auto& d : compiled.diagnostics)
      if (shown_count++ < 10) unexpected += " \"" + to_string(d) + "\"";
    if (compiled.status != 0 || !unexpected.empty())
      problems.push_back("compiler status " + std::to_string(compiled.status) +
                         ", diagnostics:" + (unexpected.empty() ? " none" : unexpected));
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

// --- The generator itself ---------------------------------------------------------------------------------

// The leading spaces of every line: the twins are the same program line for line, so they must agree.
std::vector<std::size_t> indentation(const std::string& text) {
  std::vector<std::size_t> margins;
  for (const std::string& line : split_lines(text)) margins.push_back(line.find_first_not_of(' '));
  return margins;
}

TEST(TwinProgram, SameArgumentsGiveTheSameBytesAndSeedsDiffer) {
  for (const twins::Lang lang : {twins::Lang::c, twins::Lang::script}) {
    const std::string first = generate(lang, 7, 3000);
    EXPECT_EQ(first, generate(lang, 7, 3000));
    EXPECT_NE(first, generate(lang, 8, 3000));
    EXPECT_NE(first, generate(lang, 7, 3000, false));
  }
}

TEST(TwinProgram, TwinsAgreeLineForLineAndKeepToTheSize) {
  for (const long size : {60L, 2000L, 20000L}) {
    for (const bool print : {false, true}) {
      twins::TwinStats stats;
      twins::TwinOptions options;
      options.lines = size;
      options.print = print;
      options.lang = twins::Lang::script;
      const std::string script = twins::generate_twin(options, &stats);
      options.lang = twins::Lang::c;
      const std::string c_source = twins::generate_twin(options);
      EXPECT_EQ(indentation(script), indentation(c_source)) << size << " lines, print " << print;
      EXPECT_EQ(static_cast<long>(split_lines(script).size()), stats.lines);
      // A small program is at least one module of functions and main.
      if (size >= 2000) {
        EXPECT_LT(std::labs(stats.lines - size), size / 50) << stats.lines << " for " << size;
      }
      EXPECT_GE(stats.functions, 1);
      EXPECT_GE(stats.called_by_main, stats.uncalled);
      // Each twin in its own language: the script's "^" escapes, C's backslashes and declarations.
      EXPECT_EQ(script.find("printf(\"%d\\n\""), std::string::npos);
      EXPECT_EQ(c_source.find("new "), std::string::npos);
      if (print) {
        EXPECT_NE(script.find("printf(\"%d^n\", r);"), std::string::npos);
        EXPECT_NE(c_source.find("printf(\"%d\\n\", r);"), std::string::npos);
      }
    }
  }
}

// Without --print (the benchmark's programs) the script twin compiles cleanly against the native string
// function, and the C twin compiles with tcc -c.
TEST(TwinProgram, BenchmarkTwinsCompileCleanly) {
  const std::string tcc = find_program("tcc");
  ASSERT_FALSE(tcc.empty()) << "tcc is needed (scripts/setup installs it)";
  TempDir dir;
  for (int seed : {1, 2}) {
    dir.write("bench.c", generate(twins::Lang::c, seed, 5000, false));
    const ProcessResult built = run_process(tcc, {tcc, "-c", "-o", dir / "bench.o", dir / "bench.c"});
    EXPECT_EQ(built.status, 0) << "seed " << seed << ": " << built.err;
    const CompiledScript compiled = compile_script("/memory/bench.sma", {"-d1"}, {TESSERA_INCLUDE_DIR}, {},
                                                   generate(twins::Lang::script, seed, 5000, false));
    EXPECT_EQ(compiled.status, 0) << "seed " << seed;
    EXPECT_TRUE(compiled.diagnostics.empty())
        << "seed " << seed << ": " << to_string(compiled.diagnostics[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tessera::test
