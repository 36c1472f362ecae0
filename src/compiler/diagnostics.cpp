#include "diagnostics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "context.h"
#include "messages.h"
#include "types.h"

namespace tessera {

const char* diagnostic_class_word(int number) {
  static constexpr const char* words[] = {"error", "fatal error", "warning"};
  return words[std::clamp(number / 100, 0, 2)];
}

namespace {

void append_decimal(std::string& out, long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

std::string format_message(const std::string& format, const std::vector<DiagArg>& args) {
  std::string out;
  std::size_t next_arg = 0;
  out.reserve(format.size() + 32);
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      // The text up to the next conversion, in one piece.
      const std::size_t percent = format.find('%', i + 1);
      const std::size_t end = percent == std::string::npos ? format.size() : percent;
      out.append(format, i, end - i);
      i = end - 1;
      continue;
    }
    // A conversion: flags and width, then one of d, i, s, c or %.
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j >= format.size()) {
      out.append(format, i, std::string::npos);
      break;
    }
    std::string spec = format.substr(i, j - i);
    char conversion = format[j];
    i = j;
    if (conversion == '%') {
      out += '%';
      continue;
    }
    const DiagArg* arg = next_arg < args.size() ? &args[next_arg++] : nullptr;
    if (!arg) continue;
    char buffer[64];
    switch (conversion) {
      case 'd':
      case 'i':
        if (arg->is_text) {
          out += arg->text;
        } else {
          std::snprintf(buffer, sizeof buffer, (spec + "ld").c_str(), arg->number);
          out += buffer;
        }
        break;
      case 'c':
        out += arg->is_text ? (arg->text.empty() ? std::string() : arg->text.substr(0, 1))
                            : std::string(1, static_cast<char>(arg->number));
        break;
      default: {  // 's', and anything unknown prints the argument as text
        std::string text = arg->is_text ? arg->text : std::to_string(arg->number);
        std::size_t width = spec.size() > 1 ? static_cast<std::size_t>(std::atoi(spec.c_str() + 1)) : 0;
        if (text.size() < width) text.insert(0, width - text.size(), ' ');
        out += text;
        break;
      }
    }
  }
  return out;
}

void Diagnostics::set_error_state(int mode) {
  switch (mode) {
    case errENABLE:
      error_suppressed = false;
      break;
    case errSUPPRESS:
      error_suppressed = true;
      break;
    case errMARKLINE:
      error_range_start = c.current_line;
      break;
    case errNOMARK:
      error_range_start = -1;
      break;
    default:
      break;
  }
}

bool Diagnostics::is_shown(int number) const {
  const bool fatal = number >= 100 && number < 200;
  return fatal || (!error_suppressed && c.sc_status == statGENERATE);
}

int Diagnostics::report_error(int number, std::initializer_list<DiagArg> args) {
  // Most diagnostics of the first pass and of a suppressed statement are dropped: copy nothing for them.
  if (!is_shown(number)) {
    ++diagnostics_dropped;
    return 0;
  }
  return report_error_args(number, std::vector<DiagArg>(args));
}

int Diagnostics::report_error_args(int number, const std::vector<DiagArg>& args) {
  if (!is_shown(number)) {
    ++diagnostics_dropped;
    return 0;
  }
  const bool fatal = number >= 100 && number < 200;

  if (number < 100) {
    ++error_count;
    error_suppressed = true;
  } else if (fatal) {
    ++error_count;
  } else {
    ++warning_count;
  }

  const char* text = message_text(number);
  std::string message = text ? text : "";
  if (message.size() > static_cast<std::size_t>(sMAX_MESSAGE)) message.resize(sMAX_MESSAGE);

  if (!c.error_file_name.empty()) {
    // "name(line) : class nnn: message", or "name(first -- last) : ..." for a range of lines.
    std::string line = c.current_source_name;
    line += '(';
    if (error_range_start >= 0 && error_range_start != c.current_line) {
      append_decimal(line, error_range_start);
      line += " -- ";
    }
    append_decimal(line, c.current_line);
    line += ") : ";
    line += diagnostic_class_word(number);
    line += ' ';
    if (number >= 0) {
      if (number < 100) line += number < 10 ? "00" : "0";
      append_decimal(line, number);
    } else {
      char padded[16];
      std::snprintf(padded, sizeof padded, "%03d", number);
      line += padded;
    }
    line += ": ";
    line += format_message(message, args);
    // When the error file cannot be written the diagnostic is shown on the console instead of being lost.
    if (!c.outputs.write_error_line(line)) {
      const int firstline = error_range_start == c.current_line ? -1 : error_range_start;
      c.host.host_report(number, message, c.current_source_name, firstline, c.current_line, args);
    }
  } else {
    int firstline = error_range_start == c.current_line ? -1 : error_range_start;
    if (c.host.host_report(number, message, c.current_source_name, firstline, c.current_line, args) != 0) {
      discard_asm_file();
      throw CompilationAbort{3};
    }
  }

  if (!fatal && error_count <= sMAX_ERRORS) return 0;
  abandon(2);
}

void Diagnostics::abandon(int jmpcode) {
  if (c.error_file_name.empty()) c.host.host_report(0, "\nCompilation aborted.", "", -1, 0, {});
  discard_asm_file();
  throw CompilationAbort{jmpcode};
}

// Only a file that this compilation created is deleted: an abort before the assembler file was opened (an
// unreadable source, say) must not remove a file of the same name that was on disk before.
void Diagnostics::discard_asm_file() {
  if (c.asm_file == NO_HANDLE || c.outputs.owns(c.asm_file)) return;  // the clean-up drops an output
  c.host.close_asm(c.asm_file, true, c.asm_name);
  c.asm_file = NO_HANDLE;
}

}  // namespace tessera
