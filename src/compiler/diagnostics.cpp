/*
 * Turns a reported problem into a record and delivers it. report_error first asks is_shown whether
 * the diagnostic counts in this pass; if not, it only counts it as dropped. report builds the
 * record with make_record (the place, the token columns, any symbol place, and the message filled
 * in by format_message), counts it by its kind and hands it to the host and to the error file or
 * the console. An error suppresses further errors until set_error_state enables them again. A
 * fatal error, or an error past the limit, ends the compilation through abandon, which throws
 * CompilationAbort.
 */
#include "diagnostics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "context.h"
#include "messages.h"
#include "types.h"

namespace tessera {

DiagnosticKind diagnostic_kind(int number) {
  static constexpr DiagnosticKind kinds[] = {DiagnosticKind::Error, DiagnosticKind::Fatal,
                                             DiagnosticKind::Warning};
  // The hundred picks the class: 17 gives 0, an error; 150 gives 1, a fatal error; 214 gives 2, a
  // warning. The clamp maps negative numbers to error and 300 or more to warning.
  return kinds[std::clamp(number / 100, 0, 2)];
}

const char* diagnostic_class_word(int number) {
  static constexpr const char* words[] = {"error", "fatal error", "warning"};
  return words[std::clamp(number / 100, 0, 2)];
}

namespace {

void append_decimal(std::string& out, long value) {
  char digits[24];
  // Twenty-four characters hold every digit and the sign of a 64-bit long, so to_chars always has
  // room here.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

std::string format_message(const std::string& format, const std::vector<DiagArg>& args) {
  std::string out;
  std::size_t next_arg = 0;
  out.reserve(format.size() + 32);
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the very end of the text is copied as plain text too.
    if (format[i] != '%' || i + 1 >= format.size()) {
      // The text up to the next conversion, in one piece.
      const std::size_t percent = format.find('%', i + 1);
      const std::size_t end = percent == std::string::npos ? format.size() : percent;
      out.append(format, i, end - i);
      // i is set one short of the next '%' because the loop's ++i then moves onto it.
      i = end - 1;
      continue;
    }
    // A conversion: flags and width, then one of d, i, s, c or %.
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    // A conversion cut off by the end of the text, such as a trailing "%-5", is copied as it
    // stands.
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
    // A conversion with no argument left produces nothing, and later conversions also find none.
    if (!arg) continue;
    char buffer[64];
    switch (conversion) {
      case 'd':
      case 'i':
        // A text argument under %d is appended as it stands, without the flags or width.
        if (arg->is_text) {
          out += arg->text;
        } else {
          // The spec keeps the flags and width and gets "ld", so the long prints in full: "%05"
          // with 42 gives "00042".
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
      // This is the line a construct that spans lines begins on; make_record reports the range
      // from it.
      error_range_start = c.current_line;
      break;
    case errNOMARK:
      error_range_start = -1;
      break;
    default:
      break;
  }
}

std::string diagnostic_line(const Diagnostic& d) {
  std::string line = d.file;
  line += '(';
  if (d.first_line >= 0) {
    append_decimal(line, d.first_line);
    line += " -- ";
  }
  append_decimal(line, d.line);
  line += ") : ";
  line += diagnostic_class_word(d.number);
  line += ' ';
  char number[16];
  // Numbers are zero-padded to three digits, so 17 shows as 017.
  std::snprintf(number, sizeof number, "%03d", d.number);
  line += number;
  line += ": ";
  line += d.text;
  return line;
}

bool Diagnostics::is_shown(Diag d) const {
  // Fatal errors pass both the suppression and the pass check.
  return is_fatal(d) || (!error_suppressed && (c.sc_status == statGENERATE ||
                                               (report_unused_declarations && c.sc_status == statDISCARD)));
}

int Diagnostics::report_error(Diag d, std::initializer_list<DiagArg> args) {
  // Most diagnostics of the first pass and of a suppressed statement are dropped: copy nothing for them.
  if (!is_shown(d)) {
    ++diagnostics_dropped;
    return 0;
  }
  report(d, std::vector<DiagArg>(args));
  return 0;
}

void Diagnostics::report_fatal(Diag d, std::initializer_list<DiagArg> args) {
  report(d, std::vector<DiagArg>(args));
  abandon(2);  // not reached: report ends every fatal error
}

Diagnostic Diagnostics::make_record(Diag d, const std::vector<DiagArg>& args) const {
  Diagnostic record;
  record.number = diag_number(d);
  record.kind = diagnostic_kind(record.number);
  record.file = c.current_source_name;
  record.line = c.current_line;
  // A range is shown only when the construct began on a line other than the current one.
  if (error_range_start >= 0 && error_range_start != c.current_line) record.first_line = error_range_start;
  const Tokenizer& t = c.tokenizer;
  // Columns are given only when the last token read lies on the reported line of the same file;
  // token_start counts from zero, so 1 is added.
  if (t.token_line == c.current_line && t.token_file == c.file_number && t.token_end > t.token_start) {
    record.column = t.token_start + 1;
    record.end_column = t.token_end + 1;
  }
  if (symbol_place != nullptr && symbol_place->line > 0) {
    const std::vector<std::string>& names = c.reader.file_names;
    const auto file = static_cast<std::size_t>(symbol_place->file);
    // A file index outside the known names falls back to the current source name.
    record.symbol_file = file < names.size() ? names[file] : c.current_source_name;
    record.symbol_line = symbol_place->line;
    record.symbol_column = symbol_place->column;
    record.symbol_end_column = symbol_place->end_column;
  }
  std::string message = message_text(d);
  // Only the message text is cut to sMAX_MESSAGE; the arguments formatted into it can still make
  // the result longer.
  if (message.size() > static_cast<std::size_t>(sMAX_MESSAGE)) message.resize(sMAX_MESSAGE);
  record.text = format_message(message, args);
  return record;
}

void Diagnostics::report(Diag d, const std::vector<DiagArg>& args) {
  const Diagnostic record = make_record(d, args);
  switch (record.kind) {
    case DiagnosticKind::Error:
      ++error_count;
      // Further errors stay suppressed until errENABLE, so a statement reports at most one error.
      error_suppressed = true;  // one error per statement
      break;
    case DiagnosticKind::Fatal:
      ++error_count;
      break;
    case DiagnosticKind::Warning:
      ++warning_count;
      break;
  }
  // The host gets every shown record, whether or not an error file is in use.
  c.host.host_record(record);
  if (!c.error_file_name.empty()) {
    // When the error file cannot be written the diagnostic is shown on the console instead of being lost.
    if (!c.outputs.write_error_line(diagnostic_line(record))) c.host.host_report(record);
  } else if (c.host.host_report(record) != 0) {
    discard_asm_file();
    throw CompilationAbort{3};
  }
  // The compilation is abandoned with code 2 after a fatal error or once error_count passes
  // sMAX_ERRORS.
  if (!is_fatal(d) && error_count <= sMAX_ERRORS) return;
  abandon(2);
}

void Diagnostics::abandon(int jmpcode) {
  // The abort notice goes to the console only when no error file takes the diagnostics.
  if (c.error_file_name.empty()) {
    c.host.host_print("\nCompilation aborted.");
    c.host.host_flush();
  }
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
