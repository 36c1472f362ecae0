// An argument of a diagnostic's message: a number or a piece of text, formatted by the message's %d or %s.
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

}  // namespace tessera
