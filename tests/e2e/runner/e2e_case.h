// An end-to-end case: a script whose expectation is a block comment in the script itself, and the check of
// one compilation and run at one debug level against it.
//
// The block starts at a line that reads "/* expect" and ends at the next line that reads "*/" (blanks around
// either are ignored); the last such block of the file counts. Inside it, one item per line:
//
//   status: 1                 the compiler's status (0, 1 or 2); without it, the one the diagnostics imply
//   warning 217 at 6          a diagnostic by class, number and line (the last line of a range)
//   error 17 at helper.inc:3  ... in an included file, named by its base name
//   runerror: bounds          the run stops with this run-time error (after the output below)
//   halt: 12                  the program ends with this halt code (exit 1, sleep 12); 0 when not given
//   output:                   every following line up to the "*/" is a line of the program's output,
//                             verbatim; a last line "(no final line feed)" says the output ends without one
//
// Blank lines and lines starting with "//" are ignored before "output:". A case with status 0 or 1 needs
// "output:" (possibly followed by nothing); a case with status 2 is only compiled, so it may have neither
// "output:" nor "runerror:".
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine.h"
#include "script_run.h"

namespace tessera::test {

// A malformed expectation block; the message names the line of the script.
class CaseFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Expectation {
  int status = 0;
  std::vector<ScriptDiagnostic> diagnostics;  // sorted
  std::optional<amx::RunErrorKind> runerror;
  int halt = 0;                       // the code of the halt that ends the program
  std::optional<std::string> output;  // the exact text; none for a status-2 case
};

// The names "runerror:" accepts.
inline const std::map<std::string, amx::RunErrorKind>& run_error_names() {
  using K = amx::RunErrorKind;
  static const std::map<std::string, K> names = {
      {"invalid_instruction", K::invalid_instruction},
      {"code_address", K::code_address},
      {"memory_access", K::memory_access},
      {"stack_collision", K::stack_collision},
      {"stack_underflow", K::stack_underflow},
      {"heap_underflow", K::heap_underflow},
      {"divide_by_zero", K::divide_by_zero},
      {"bounds", K::bounds},
      {"native_failure", K::native_failure},
  };
  return names;
}

inline std::string run_error_label(amx::RunErrorKind kind) {
  for (const auto& [name, k] : run_error_names())
    if (k == kind) return name;
  return std::string(amx::run_error_name(kind));
}

namespace e2e_detail {

inline std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

inline bool parse_int(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
  value = std::stoi(text);
  return true;
}

}  // namespace e2e_detail

inline constexpr const char* kNoFinalLineFeed = "(no final line feed)";

// Reads the expectation block of a script's text. Throws CaseFormatError.
inline Expectation parse_expectation(const std::string& script) {
  using e2e_detail::trim;
  std::vector<std::string> lines;
  {
    std::size_t start = 0;
    while (start <= script.size()) {
      std::size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      std::string line = script.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
  }
  std::size_t open = lines.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (trim(lines[i]) == "/* expect") {
      open = i;
      break;
    }
  }
  if (open == lines.size())
    throw CaseFormatError("no expectation block (a line \"/* expect\" ... a line \"*/\")");
  std::size_t close = open + 1;
  while (close < lines.size() && trim(lines[close]) != "*/") ++close;
  if (close == lines.size())
    throw CaseFormatError("line " + std::to_string(open + 1) +
                          ": the expectation block has no closing \"*/\" line");

  Expectation e;
  std::optional<int> status;
  bool has_warning = false, has_error = false;
  for (std::size_t i = open + 1; i < close; ++i) {
    const std::string item = trim(lines[i]);
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (item.empty() || item.starts_with("//")) continue;
    if (item == "output:") {
      std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   lines.begin() + static_cast<std::ptrdiff_t>(close));
      bool final_lf = true;
      if (!out.empty() && trim(out.back()) == kNoFinalLineFeed) {
        out.pop_back();
        final_lf = false;
      }
      std::string text;
      for (std::size_t k = 0; k < out.size(); ++k) {
        text += out[k];
        if (k + 1 < out.size() || final_lf) text += '\n';
      }
      e.output = text;
      break;
    }
    if (item.starts_with("status:")) {
      int value = 0;
      if (!e2e_detail::parse_int(trim(item.substr(7)), value) || value > 2)
        throw CaseFormatError(where + "status must be 0, 1 or 2: " + item);
      status = value;
      continue;
    }
    if (item.starts_with("halt:")) {
      if (!e2e_detail::parse_int(trim(item.substr(5)), e.halt))
        throw CaseFormatError(where + "halt needs a code from 0 up: " + item);
      continue;
    }
    if (item.starts_with("runerror:")) {
      const std::string name = trim(item.substr(9));
      const auto found = run_error_names().find(name);
      if (found == run_error_names().end()) {
        std::string known;
        for (const auto& [n, k] : run_error_names()) known += (known.empty() ? "" : ", ") + n;
        throw CaseFormatError(where + "unknown run-time error \"" + name + "\" (known: " + known + ")");
      }
      e.runerror = found->second;
      continue;
    }
    // "<class> <number> at [file:]<line>"
    const auto space = item.find(' ');
    const std::string word = item.substr(0, space);
    if (word == "error" || word == "fatal" || word == "warning") {
      const std::string rest = space == std::string::npos ? "" : trim(item.substr(space + 1));
      const auto at = rest.find(" at ");
      ScriptDiagnostic d;
      std::string place = at == std::string::npos ? "" : trim(rest.substr(at + 4));
      const auto colon = place.rfind(':');
      if (colon != std::string::npos) {
        d.file = place.substr(0, colon);
        place = place.substr(colon + 1);
      }
      if (at == std::string::npos || !e2e_detail::parse_int(trim(rest.substr(0, at)), d.number) ||
          !e2e_detail::parse_int(place, d.line) || (colon != std::string::npos && d.file.empty()))
        throw CaseFormatError(where + "a diagnostic reads \"" + word + " <number> at <line>\": " + item);
      if (diagnostic_class(d.number) != word)
        throw CaseFormatError(where + std::to_string(d.number) + " is a " + diagnostic_class(d.number) +
                              ", not a " + word + ": " + item);
      (word == "warning" ? has_warning : has_error) = true;
      e.diagnostics.push_back(d);
      continue;
    }
    throw CaseFormatError(
        where + "not an expectation (status:, error/fatal/warning N at L, runerror:, output:): " + item);
  }
  std::sort(e.diagnostics.begin(), e.diagnostics.end());

  const int implied = has_error ? 2 : has_warning ? 1 : 0;
  e.status = status.value_or(implied);
  if (e.status != implied)
    throw CaseFormatError("status " + std::to_string(e.status) +
                          " does not fit the diagnostics listed, which give " + "status " +
                          std::to_string(implied));
  if (e.status == 2 && (e.output || e.runerror))
    throw CaseFormatError("a case with errors (status 2) is not run: it has no \"output:\" or \"runerror:\"");
  if (e.status < 2 && !e.output)
    throw CaseFormatError("a case that compiles needs \"output:\" (followed by the expected lines, if any)");
  return e;
}

// The debug levels every case is compiled at: without checks, the default, with symbols (still optimised) and
// without optimisation. The same expectation holds at each, so the optimiser never changes what a program
// does.
inline const std::vector<int>& e2e_levels() {
  static const std::vector<int> levels = {0, 1, 2, 3};
  return levels;
}

// A case expecting an out-of-bounds index is not run at -d0, which compiles no bounds checks.
inline bool runs_at_level(const Expectation& e, int level) {
  return !(level == 0 && e.runerror == amx::RunErrorKind::bounds);
}

// What went wrong at one level, one line each; empty when the level passes.
inline std::vector<std::string> check_level(const Expectation& e, int level, const CompiledScript& compiled,
                                            const std::optional<ProgramRun>& run) {
  std::vector<std::string> problems;
  if (compiled.status != e.status)
    problems.push_back("status: expected " + std::to_string(e.status) + ", got " +
                       std::to_string(compiled.status));

  std::vector<ScriptDiagnostic> got = compiled.diagnostics;
  std::sort(got.begin(), got.end());
  if (got != e.diagnostics) {
    std::vector<ScriptDiagnostic> missing, unexpected;
    std::set_difference(e.diagnostics.begin(), e.diagnostics.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), e.diagnostics.begin(), e.diagnostics.end(),
                        std::back_inserter(unexpected));
    std::string text = "diagnostics:";
    for (const auto& d : missing) text += " missing \"" + to_string(d) + "\";";
    for (const auto& d : unexpected) text += " unexpected \"" + to_string(d) + "\";";
    text.pop_back();
    problems.push_back(text);
  }

  if (e.status == 2 || !runs_at_level(e, level)) return problems;
  if (!compiled.amx) {
    problems.push_back("no AMX file was written, so nothing ran");
    return problems;
  }
  if (!run) return problems;
  if (!run->loaded) {
    problems.push_back("the program did not load: " + run->load_error);
    return problems;
  }
  const amx::RunResult& r = run->result;
  if (e.runerror) {
    if (r.ok())
      problems.push_back("expected the run-time error \"" + run_error_label(*e.runerror) +
                         "\", the program halted with code " + std::to_string(r.halt_code));
    else if (r.error != *e.runerror)
      problems.push_back("expected the run-time error \"" + run_error_label(*e.runerror) + "\", got \"" +
                         run_error_label(r.error) + "\": " + r.message);
  } else if (!r.ok()) {
    problems.push_back("run-time error \"" + run_error_label(r.error) + "\": " + r.message);
  } else if (r.halt_code != e.halt) {
    problems.push_back("the program halted with code " + std::to_string(r.halt_code) + " (PRI " +
                       std::to_string(r.pri) + ")");
  }
  if (const auto diff = first_difference(*e.output, run->output)) problems.push_back(*diff);
  return problems;
}

}  // namespace tessera::test
