// The second pass steps over the bodies of unused functions that the first pass recorded. Whatever it steps
// over, the compilation must come out as if it had parsed the body again: the same status, diagnostics,
// assembler text (label numbers included) and AMX file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "amx_format.h"
#include "compiler.h"
#include "fake_os.h"
#include "script_run.h"

namespace tessera::test {
namespace {

struct Outcome {
  int status = -1;
  std::vector<ScriptDiagnostic> diagnostics;
  std::string console;
  std::optional<std::string> output;  // prog.asm with -a, else prog.amx
  int stepped_over = 0;
};

struct BodyCase {
  const char* name;
  std::string source;
  int stepped_over;          // bodies the second pass steps over
  std::string include = {};  // part.inc, when the script includes it
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

Outcome compile_with(const BodyCase& c, const std::vector<std::string>& options, bool reparse) {
  ScriptHost host;
  FakeOs os;
  os.exe = "/nonexistent/bin/sc";
  host.set_file("prog.sma", c.source);
  if (!c.include.empty()) host.set_file("part.inc", c.include);
  host.set_main_source("prog.sma");
  std::vector<std::string> args = {"sc", "prog.sma"};
  args.insert(args.end(), options.begin(), options.end());
  Outcome out;
  RunSettings settings;
  settings.reparse_unused_bodies = reparse;
  settings.bodies_stepped_over = &out.stepped_over;
  out.status = run_compiler(host, os, args, settings);
  out.diagnostics = host.diagnostics();
  out.console = host.console();
  const bool asm_only = std::find(options.begin(), options.end(), "-a") != options.end();
  const char* written = asm_only ? "prog.asm" : "prog.amx";
  if (host.has_file(written)) out.output = host.file(written);
  return out;
}

// "#emit" names a native in a body that the second pass parses (a directive) and throws away.
const char* const kEmittedNative =
    "native print(const s[]);\nnative printf(const f[], ...);\nstock unused() {\n#emit push.c 0\n#emit "
    "sysreq.c print\n}\nmain() {\n  printf(\"x\");\n}\n";

const std::vector<BodyCase> kCases = {
    {"a global read and written only in an unused function is never used",
     "new g;\nnew h;\nnew unread;\nstock unused() {\n  g = 1;\n  return h;\n}\nmain() {\n  unread = 2;\n}\n",
     1},
    {"a global used by an unused function and by a used one",
     "new g;\nnew only;\nstock unused() {\n  only = g;\n  g = 2;\n}\nshow() {\n  return g;\n}\nmain() {\n  "
     "g = show() + 1;\n}\n",
     1},
    {"labels after a stepped-over body keep their numbers",
     "native printf(const f[], ...);\nstock unused(a) {\n  if (a && a > 2) return 1;\n  while (a--) { a = a "
     "|| 1; }\n"
     "  return a ? 4 : 5;\n}\nmain() {\n  new i = 3;\n  while (i--) { if (i == 1) printf(\"one\"); }\n}\n",
     1},
    {"literals of an unused body begin the data segment",
     "native print(const s[]);\nstock unused() {\n  print(\"hello\");\n  new a[] = {1, 2, 3};\n  return "
     "a[1];\n}\n"
     "main() {\n  print(\"world\");\n}\n",
     1},
    {"a directive inside a body makes it parsed again",
     "native printf(const f[], ...);\nstock unused() {\n#define K 3\n  return K;\n}\nmain() {\n  "
     "printf(\"%d\", K);\n}\n",
     0},
    {"a body that ends the file", "main() {\n}\nstock unused() {\n  return 1;\n}", 0},
    {"functions that share a line, and a comment after the brace",
     "stock u1() { return 1; } stock u2() { return 2; } /* a\ncomment */ main() { new a = 1; return a; }\n"
     "stock u3(x) { if (x) return 1; return 0; } // the rest\n\n",
     3},
    {"two-dimensional global arrays marked by element",
     "new grid[3][4];\nnew table[2][2];\nstock unused() {\n  grid[1][2] = 5;\n  return grid[0][0];\n}\n"
     "main() {\n  table[1][1] = 1;\n}\n",
     1},
    {"constants named only in an unused function",
     "const K = 5;\nenum Colour { red, green };\nstock unused() {\n  return K + _:green;\n}\nmain() {\n}\n",
     1},
    {"undefined names in an unused body",
     "stock unused() {\n  undefined_x = 1;\n  return nothing;\n}\nmain() {\n}\n", 0},
    {"a body never closed", "main() {\n}\nstock unused() {\n  if (1) {\n    return 2;\n", 0},
    {"two definitions of one function",
     "stock f() {\n  return 1;\n}\nstock f() {\n  return 2;\n}\nmain() {\n}\n", 1},
    {"a condition that differs between the passes",
     "#if defined later\nstock unused() {\n  return 1 && 2;\n}\n#else\nstock unused() {\n  new a = 1;\n  "
     "return a || "
     "2;\n}\n#endif\nmain() {\n  later();\n}\nlater() {\n}\n",
     0},
    {"a line joined by a backslash", "stock unused() {\n  return 1 + \\\n    2;\n}\nmain() {\n}\n", 1},
    {"natives called only from unused functions keep the table's numbering",
     "native a_first();\nnative b_second();\nnative c_third();\nstock unused() {\n  a_first();\n  "
     "b_second();\n}\n"
     "main() {\n  c_third();\n  b_second();\n}\n",
     1},
    {"an unused function reading a function's result",
     "get_it() {\n  return 3;\n}\nstock unused() {\n  return get_it() + get_it();\n}\nmain() {\n  "
     "get_it();\n}\n",
     1},
    {"a user-defined operator used in an unused body",
     "stock Fix:operator+(Fix:a, Fix:b) {\n  return Fix:(_:a * 2 + _:b);\n}\nstock unused(Fix:x) {\n  return "
     "_:(x + x);\n}\n"
     "main() {\n}\n",
     1},
    {"unused functions in an included file", "#include \"part\"\nmain() {\n  used(1);\n}\n", 2,
     "new shared;\nstock unused_a(x) {\n  shared = x;\n  return x > 1 && x < 5;\n}\nused(x) {\n  return x * "
     "2;\n}\n"
     "stock unused_b() {\n  return shared;\n}\n"},
    // Globals and functions declared further on survive into the second pass, which then resolves names the
    // first pass could not: such a body is parsed again.
    {"a global declared after the unused function",
     "stock unused() {\n  return g + 1;\n}\nnew g;\nmain() {\n}\n", 0},
    {"\"defined\" of a function declared further on",
     "stock unused() {\n  if (defined later) return 1 && later();\n  return 2;\n}\nlater() {\n  return "
     "1;\n}\n"
     "main() {\n  later();\n}\n",
     0},
    {"a named argument of a function declared further on",
     "new g;\nstock unused() {\n  return later(.b = 1 || g, .a = 3);\n}\nlater(a, b) {\n  return a + b;\n}\n"
     "main() {\n  later(1, 2);\n}\n",
     0},
    {"a native named by \"#emit\" in an unused body", kEmittedNative, 0},
    // The first pass shows no diagnostics: a body that had one is parsed again, for the second pass to show.
    {"a diagnostic in an unused body", "stock unused() {\n  return 0x1_0000_0000;\n}\nmain() {\n}\n", 0},
    {"an error in an unused body", "stock unused() {\n  return 1 +;\n}\nmain() {\n}\n", 0},
    {"a static local and a label in an unused body",
     "stock unused(n) {\n  static count;\n  count++;\nagain:\n  if (--n > 0) goto again;\n  return "
     "count;\n}\n"
     "main() {\n}\n",
     1},
};

class UnusedBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(UnusedBodies, SteppingOverGivesWhatParsingGives) {
  const BodyCase& c = GetParam();
  for (const char* level : {"-d0", "-d1", "-d2", "-d3"}) {
    for (const bool asm_only : {false, true}) {
      std::vector<std::string> options = {level};
      if (asm_only) options.push_back("-a");
      const std::string where = std::string(level) + (asm_only ? " -a" : "");
      const Outcome stepped = compile_with(c, options, false);
      const Outcome parsed = compile_with(c, options, true);
      EXPECT_EQ(stepped.stepped_over, c.stepped_over) << where;
      EXPECT_EQ(parsed.stepped_over, 0) << where;
      EXPECT_EQ(stepped.status, parsed.status) << where;
      EXPECT_EQ(stepped.diagnostics, parsed.diagnostics) << where;
      EXPECT_EQ(stepped.console, parsed.console) << where;
      EXPECT_EQ(stepped.output, parsed.output) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusedBodies, ::testing::ValuesIn(kCases));

// What a stepped-over body does with a global does not count, as it does not in a body parsed again: "g"
// and "h", which only the unused function uses, are never used; "unread" is assigned a value nobody reads.
TEST(UnusedBodiesMarks, TheStepLeavesNoUseOfGlobals) {
  const Outcome out = compile_with(kCases[0], {"-d1"}, false);
  ASSERT_EQ(out.stepped_over, 1);
  std::vector<int> numbers;
  for (const auto& d : out.diagnostics) numbers.push_back(d.number);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, std::vector<int>({203, 203, 204})) << out.console;
  EXPECT_NE(out.console.find("warning 203: \"g\""), std::string::npos) << out.console;
  EXPECT_NE(out.console.find("warning 203: \"h\""), std::string::npos) << out.console;
  EXPECT_NE(out.console.find("warning 204: \"unread\""), std::string::npos) << out.console;
}

// A native that only code thrown away names, with "#emit" as with a call, is not used: the table of natives
// holds only what the kept code calls, numbered from 0.
TEST(UnusedBodiesMarks, ANativeEmittedOnlyInAnUnusedBodyIsNotInTheTable) {
  for (const bool reparse : {false, true}) {
    const Outcome out = compile_with({"emitted native", kEmittedNative, 0}, {"-d1"}, reparse);
    ASSERT_EQ(out.status, 0) << out.console;
    ASSERT_TRUE(out.output.has_value());
    const amx::ReadAmx r = amx::read_amx(std::vector<std::uint8_t>(out.output->begin(), out.output->end()));
    ASSERT_EQ(r.file.natives.size(), 1u);
    EXPECT_EQ(r.file.natives[0].name, "printf");
  }
}

}  // namespace
}  // namespace tessera::test
