// The script generator outside the fuzzer: for fixed inputs its programs compile, print the same at -d0, -d1
// and -d3 and as their opaque twins, and together they use the constructs the generator is there to cover.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "script_gen.h"

namespace tessera::fuzz {
namespace {

// Gives 64 to 1023 bytes (64 plus a draw modulo 960), keeping only the low byte of each draw;
// mt19937 is deterministic, so a seed always yields the same input.
std::vector<std::uint8_t> random_bytes(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(64 + random() % 960);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Unlike the fuzzer's version, a failed compile only fails the test and returns an empty Outcome
// (loaded false), so the loop goes on to later seeds.
Outcome compile_and_run(const std::string& source, const char* level) {
  const Compiled compiled = compile_in_memory(source, {level});
  EXPECT_LE(compiled.status, 1) << level << "\n" << source << "\n" << compiled.console;
  if (!compiled.amx) return {};
  return run_file(*compiled.amx, 2'000'000);
}

TEST(ScriptGenerator, ProgramsCompileAndPrintTheSameAtEveryLevelAndUnfolded) {
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::vector<std::uint8_t> bytes = random_bytes(seed);
    const std::string source = generate_script(bytes);
    // The -d1 run is the reference that the other levels and the twin are compared against.
    const Outcome d1 = compile_and_run(source, "-d1");
    ASSERT_TRUE(d1.loaded) << "seed " << seed << ": " << d1.load_error;
    // A run that hits the budget proves nothing and is not counted in `compared`.
    if (d1.error == amx::RunErrorKind::budget_exhausted) continue;
    EXPECT_EQ(d1.error, amx::RunErrorKind::none) << "seed " << seed << ": " << d1.message << "\n" << source;
    for (const char* level : {"-d0", "-d3"}) {
      const Outcome other = compile_and_run(source, level);
      EXPECT_EQ(other.output, d1.output) << "seed " << seed << " at " << level << "\n" << source;
      EXPECT_EQ(other.error, d1.error) << "seed " << seed << " at " << level;
    }
    // Only the output is compared for the twin, not the error kind.
    const Outcome twin = compile_and_run(generate_script(bytes, true), "-d1");
    EXPECT_EQ(twin.output, d1.output) << "seed " << seed << ", opaque twin";
    ++compared;
  }
  // At least 30 of the 40 seeds must reach the comparisons, so the test fails if budget skips grow
  // common.
  EXPECT_GE(compared, 30);  // most programs end well within the budget
}

TEST(ScriptGenerator, TheSameBytesGiveTheSameScriptAndTheTwinDiffersOnlyInItsLiterals) {
  const std::vector<std::uint8_t> bytes = random_bytes(7);
  EXPECT_EQ(generate_script(bytes), generate_script(bytes));
  const std::string plain = generate_script(bytes);
  const std::string twin = generate_script(bytes, true);
  EXPECT_NE(plain, twin);
  // The twin's literals come out as expressions ending in " + zero)", which the compiler cannot
  // fold.
  EXPECT_NE(twin.find(" + zero)"), std::string::npos);
  EXPECT_EQ(generate_script({}), generate_script({}));  // no bytes: the smallest program
}

TEST(ScriptGenerator, TheProgramsCoverTheLanguagesConstructs) {
  std::string all;
  // Each construct is looked for as a substring of all 60 scripts joined, so one occurrence in any
  // script is enough.
  for (std::uint32_t seed = 1; seed <= 60; ++seed) all += generate_script(random_bytes(seed));
  for (const char* construct :
       {"for (new", "while (", "do\n", "} while (", "switch (", "case ", " .. ", "default:", "if (", "else",
        "break;", "continue;", "return ", "printf(", "&a", "[]", "[4][8]", "= {", ", ...}", "const K", "sizeof ",
        " ? ", " / ((", " % ((", " << ", " >>> ", " >> ", " && ", " || ", " == ", " != ", " <= ", " >= ", "~(",
        "!(", "-(", "++", "--", " += ", " <<= ", " /= ", " %= ", "cellmin", "cellmax", "'"}) {
    EXPECT_NE(all.find(construct), std::string::npos) << construct;
  }
}

}  // namespace
}  // namespace tessera::fuzz
