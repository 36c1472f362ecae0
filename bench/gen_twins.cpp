// gen_twins: writes a twin program (bench/twin_program.h) on standard output.
//
//   gen_twins --lang c|script --lines N --seed S [--print] [--stats]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "twin_program.h"

namespace {

// Prints the reason and the option summary to standard error and returns 2, so a caller can exit
// with `return usage(...)`; the help path discards that value and exits 0.
int usage(const char* why) {
  std::fprintf(stderr,
               "gen_twins: %s\n"
               "usage: gen_twins --lang c|script --lines N [--seed S] [--print] [--stats]\n"
               "  --lang    the language of the twin: C or the script language\n"
               "  --lines   about this many lines\n"
               "  --seed    the program (default 1); the same arguments give the same bytes\n"
               "  --print   main prints its running result after every call (for comparing the twins)\n"
               "  --stats   a summary on standard error\n",
               why);
  return 2;
}

// A whole non-negative decimal number, or -1.
long long number(const char* text) {
  // A missing value (null), a sign or leading space fails this first-character test and gives -1,
  // though strtoll would accept "-5" or " 5".
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // errno catches values past long long, and the end check rejects trailing text: "12x" gives -1.
  return errno != 0 || *end != '\0' ? -1 : value;
}

}  // namespace

int main(int argc, char** argv) {
  tessera::twins::TwinOptions options;
  bool have_lang = false, have_lines = false, stats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null when the option is the last argument; options that take a value skip it with ++i.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--lang") {
      if (value == nullptr) return usage("--lang needs c or script");
      if (std::strcmp(value, "c") == 0) {
        options.lang = tessera::twins::Lang::c;
      } else if (std::strcmp(value, "script") == 0) {
        options.lang = tessera::twins::Lang::script;
      } else {
        return usage("--lang is c or script");
      }
      have_lang = true;
      ++i;
    } else if (arg == "--lines") {
      const long long n = number(value);
      // The cap keeps the cast to long within range on every platform.
      if (n < 1 || n > 10000000) return usage("--lines needs a number from 1 to 10000000");
      options.lines = static_cast<long>(n);
      have_lines = true;
      ++i;
    } else if (arg == "--seed") {
      const long long n = number(value);
      // Zero passes, so any non-negative seed is accepted.
      if (n < 0) return usage("--seed needs a non-negative number");
      options.seed = static_cast<std::uint64_t>(n);
      ++i;
    } else if (arg == "--print") {
      options.print = true;
    } else if (arg == "--stats") {
      stats = true;
    } else if (arg == "-h" || arg == "--help") {
      usage("a program in C and in the script language, line for line");
      return 0;
    } else {
      // The temporary string lives until the end of the full expression, so c_str stays valid
      // inside usage.
      return usage(("unknown argument " + arg).c_str());
    }
  }
  // Checked only after the whole loop, so options may come in any order.
  if (!have_lang || !have_lines) return usage("--lang and --lines are required");

  tessera::twins::TwinStats summary;
  const std::string text = tessera::twins::generate_twin(options, &summary);
  // The flush surfaces buffered write errors; exit 1 keeps write failure apart from usage errors
  // (2).
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "gen_twins: cannot write the program: %s\n", std::strerror(errno));
    return 1;
  }
  // The summary goes to standard error so standard output holds only the program.
  if (stats)
    std::fprintf(stderr, "lines=%ld functions=%ld globals=%ld uncalled=%ld called_by_main=%ld max_cost=%ld\n",
                 summary.lines, summary.functions, summary.globals, summary.uncalled, summary.called_by_main,
                 summary.max_cost);
  return 0;
}
