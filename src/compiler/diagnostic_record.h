// A diagnostic as a record (what the console, the error file, the workbench and the language server are
// given), and the arguments of its message: a number or a piece of text, formatted by the message's %d or %s.
#pragma once

#include <string>
#include <vector>

namespace tessera {

struct DiagArg {
  DiagArg(int value) : is_text(false), number(value) {}
  DiagArg(long value) : is_text(false), number(value) {}
  DiagArg(const char* value) : is_text(true), text(value ? value : "") {}
  DiagArg(std::string value) : is_text(true), text(std::move(value)) {}

  bool is_text;
  long number = 0;
  std::string text;
};

// Formats a message text of the diagnostics tables: %s, %d (with flags and width), %c and %% are understood;
// a missing argument formats as nothing, so a bad table entry can never read past the arguments.
std::string format_message(const std::string& format, const std::vector<DiagArg>& args);

enum class DiagnosticKind { Error, Fatal, Warning };

// The class of a diagnostic number: its hundred.
DiagnosticKind diagnostic_kind(int number);
// The class word users see: "error", "fatal error" or "warning".
const char* diagnostic_class_word(int number);

struct Diagnostic {
  int number = 0;
  DiagnosticKind kind = DiagnosticKind::Error;
  std::string file;
  // The lines: `first_line` is the first of a construct that spans lines up to `line`, or -1.
  int first_line = -1;
  int line = 0;
  // The token where the diagnostic was found, as byte columns of `line` counted from 1, `end_column` just
  // past its last character; both 0 when the token is not on that line (or there is none).
  int column = 0;
  int end_column = 0;
  // The message with its arguments, ending in a line feed as every message text does.
  std::string text;
  // A diagnostic about a symbol (one never used, say, reported where its block or the file ends): where the
  // symbol's name was declared, in the same terms; `symbol_line` is 0 for any other diagnostic. The console
  // and the error file show `file` and `line` only.
  std::string symbol_file;
  int symbol_line = 0;
  int symbol_column = 0;
  int symbol_end_column = 0;
};

// The diagnostic as the console and the error file show it: "name(line) : class nnn: text", or
// "name(first -- last) : ..." for a range of lines.
std::string diagnostic_line(const Diagnostic& d);

}  // namespace tessera
