/*
 * Parses the configuration file, the command-line arguments and any response files into the
 * compilation's options and file names. Each argument is sorted by its first character into an
 * option, a response file, a constant definition or the source name. Response files are split on
 * blanks and fed back through the same dispatcher, with their nesting depth counted. Settings are
 * applied in the order read, so the command line overrides the configuration file and a later
 * option overrides an earlier one. Any malformed argument goes to show_usage, which always throws
 * CompilationAbort{3}.
 */
#include "options.h"

#include <cctype>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "context.h"

namespace tessera {

namespace {

// Numbers in options read like strtol: leading blanks, an optional sign, the decimal digits up to the first
// other character; no digits give 0. The number counts only when it lies in [low, high]: one that does not
// fit its setting is refused (nullopt), never narrowed into a different value.
std::optional<long long> option_number(std::string_view text, long long low, long long high) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr auto kLargest = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  unsigned long long magnitude = 0;
  bool too_large = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    const auto digit = static_cast<unsigned long long>(text[i] - '0');
    // Tests whether magnitude*10+digit would pass kLargest without computing it: with magnitude
    // 922337203685477580, digit 8 gives (kLargest-8)/10 = ...579, so it overflows; digit 7 gives
    // ...580, so it still fits.
    if (magnitude > (kLargest - digit) / 10) {
      too_large = true;  // the remaining digits are still read, as strtol does
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (too_large) return std::nullopt;
  // Negating cannot overflow, because the loop caps magnitude at kLargest.
  const auto value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  // The range is checked after the sign, so "-5" against a low of 0 is refused.
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Widens T's limits to long long, so they can serve as option_number's bounds and the parsed value
// can be cast back to T unchanged.
template <typename T>
constexpr long long lowest() {
  return std::numeric_limits<T>::min();
}
template <typename T>
constexpr long long highest() {
  return std::numeric_limits<T>::max();
}

// Unlike isspace, this excludes '\v' and '\f', so those characters stay inside a response-file
// argument.
bool is_blank_separator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

}  // namespace

// "bin/sc.exe" gives "bin/sc.cfg"; "tool.d/sc" keeps its dot because a '/' follows it, giving
// "tool.d/sc.cfg".
std::string config_file_name(const std::string& program) {
  std::string name = program;
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find('/', dot) == std::string::npos) name.resize(dot);
  return name + ".cfg";
}

// "src/prog.sma" gives "src/prog"; "a.b/c" and "src/.hidden" come back unchanged.
std::string output_base_name(const std::string& source) {
  std::size_t slash = source.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = source.rfind('.');
  // A dot that begins the file name (".hidden") starts no extension.
  return dot == std::string::npos || dot <= start ? source : source.substr(0, dot);
}

// Only the file name is taken from program: "/usr/bin/sc" with executable "/opt/t/bin/sc" gives
// "/opt/t/bin/sc.cfg".
std::string configuration_file_path(const std::string& program, const std::string& executable) {
  const std::size_t exe_slash = executable.rfind('/');
  if (exe_slash == std::string::npos) return std::string();
  const std::size_t slash = program.rfind('/');
  const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  if (name.empty()) return std::string();
  return executable.substr(0, exe_slash + 1) + config_file_name(name);
}

void CommandLine::parse_command_line(int argc, const char* const* argv) {
  // set_source_name refuses a second source while current_source_name is set, so it must be empty
  // before parsing starts.
  c.current_source_name.clear();
  c.binary_name.clear();
  c.error_file_name.clear();
  c.prefix_file_name.clear();
  c.report_file_name.clear();

  // The configuration file lies beside the program itself, never in whatever directory the user stands in
  // (unless the caller names one, as the workbench does).
  std::string config = c.configuration_file;
  if (config.empty() && argc > 0 && argv[0] != nullptr) {
    config = configuration_file_path(argv[0], c.os.executable_path());
  }
  // A configuration file that is missing or unreadable is skipped silently; passing it to
  // read_response_file would make it a fatal error.
  if (!config.empty() && c.host.file_readable(config)) {
    read_response_file(config, "configuration file");
  }
  std::vector<std::string> args;
  // Null entries become empty strings, so parse_arguments never sees a null pointer.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  parse_arguments(args);
  // show_usage throws, so this method returns only once a source name has been set.
  if (c.current_source_name.empty()) show_usage();
}

void CommandLine::parse_arguments(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // The '-' test comes first, so "-x=1" is read as an option rather than as a constant.
    if (!arg.empty() && arg[0] == '-') {
      parse_option(arg);
    } else if (!arg.empty() && arg[0] == '@') {
      read_response_file(arg.substr(1));
    } else if (arg.find('=') != std::string::npos) {
      define_constant(arg);
    } else {
      set_source_name(arg);
    }
  }
}

bool CommandLine::parse_toggle(const std::string& option, bool value) {
  // A bare "-C" flips the current value; "-C+" and "-C-" set it; any other suffix ends in the
  // usage exit.
  if (option.size() == 2) return !value;
  if (option.size() == 3 && option[2] == '+') return true;
  if (option.size() == 3 && option[2] == '-') return false;
  show_usage();
}

void CommandLine::parse_option(const std::string& arg) {
  Options& opt = c.opt;
  // A lone "-" yields '\0', which reaches the default case and the usage exit.
  const char letter = arg.size() > 1 ? arg[1] : '\0';
  const std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
  switch (letter) {
    case 'A': {
      const auto n = option_number(value, 4, sMAX_DATAALIGN);
      // show_usage does not return, so *n is read only when a value exists and is a multiple of 4:
      // "-A8" is accepted, "-A6" refused.
      if (!n || *n % 4 != 0) show_usage();
      opt.sc_dataalign = static_cast<int>(*n);
      break;
    }
    case 'a':
      if (!value.empty()) show_usage();
      opt.asm_only = true;
      break;
    case 'C':
      opt.compact_encoding = parse_toggle(arg, opt.compact_encoding);
      break;
    case 'c': {
      const auto n = option_number(value, 8, 16);
      // The range alone would admit 9 to 15, so "-c12" is refused here.
      if (!n || (*n != 8 && *n != 16)) show_usage();
      opt.char_bits = static_cast<int>(*n);
      break;
    }
    case 'D':
      set_base_directory(value);
      break;
    case 'd':
      // Only the first character is read, so "-d2x" acts as "-d2". Levels map to bit sets: 2 gives
      // 3 (checks plus symbols), 3 gives 7 (adds no optimisation).
      switch (value.empty() ? '\0' : value[0]) {
        case '0':
          opt.debug_level = 0;
          break;
        case '1':
          opt.debug_level = 1;
          break;
        case '2':
          opt.debug_level = 3;
          break;
        case '3':
          opt.debug_level = 7;
          break;
        default:
          show_usage();
      }
      break;
    case 'e':
      c.error_file_name = value;
      break;
    case 'H':
      // A number that is no window id, like a window that does not exist, is dropped without a message.
      opt.notify_window =
          static_cast<long>(option_number(value, lowest<long>(), highest<long>()).value_or(0));
      // The window is checked once, while parsing; a handle of 0 means none.
      if (!c.os.window_exists(opt.notify_window)) opt.notify_window = 0;
      break;
    case 'i':
      // A trailing '/' is added so the include path can be joined directly to file names; an empty
      // -i is ignored.
      if (!value.empty()) c.lists.include_path_add(value.back() == '/' ? value : value + "/");
      break;
    case 'o':
      c.binary_name = value;
      break;
    case 'P':
      opt.pack_strings_default = parse_toggle(arg, opt.pack_strings_default);
      break;
    case 'p':
      c.prefix_file_name = value;
      break;
    case 'r':
      c.report_file_name = value;
      // The report flag is set even when the name is empty; the usage text says the report then
      // goes to the console.
      opt.report = true;
      break;
    case 'S': {
      // A stack smaller than 65 cells is refused.
      const auto n = option_number(value, 65, highest<cell>());
      if (!n) show_usage();
      opt.stack_size = static_cast<cell>(*n);
      break;
    }
    case 's': {
      const auto n = option_number(value, lowest<int>(), highest<int>());
      if (!n) show_usage();
      opt.skip_lines = static_cast<int>(*n);
      break;
    }
    case 't': {
      const auto n = option_number(value, lowest<int>(), highest<int>());
      if (!n) show_usage();
      opt.tab_size = static_cast<int>(*n);
      break;
    }
    case '\\':
      // Any text after "-\" is ignored.
      opt.control_char = '\\';
      break;
    case ';':
      opt.require_semicolon = parse_toggle(arg, opt.require_semicolon);
      break;
    default:
      show_usage();
  }
}

void CommandLine::define_constant(const std::string& arg) {
  std::size_t eq = arg.find('=');
  // Text with no digits parses as 0, so "sym=" and "sym=abc" both define 0.
  const auto value = option_number(std::string_view(arg).substr(eq + 1), lowest<cell>(), highest<cell>());
  if (!value) show_usage();
  std::string name = arg.substr(0, eq);
  // An overlong name is cut to sNAMEMAX and reported, but the constant is still defined under the
  // shortened name.
  if (name.size() > static_cast<std::size_t>(sNAMEMAX)) {
    name.resize(sNAMEMAX);
    c.diag.report_error(Diag::NameTruncated, {name, sNAMEMAX});
  }
  c.define_constant(name, static_cast<cell>(*value));
}

void CommandLine::set_source_name(const std::string& arg) {
  if (!c.current_source_name.empty()) show_usage();
  c.current_source_name = arg;
  std::size_t slash = arg.rfind('/');
  // Only the last path component is searched for a dot: "dir.v/prog" becomes "dir.v/prog.sma",
  // with outputs "dir.v/prog.asm" and "dir.v/prog.amx".
  if (arg.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
    c.current_source_name += ".sma";
  }
  std::string base = output_base_name(arg);
  c.asm_name = base + ".asm";
  // A -o read before the source name is kept; one read after it overwrites this default anyway.
  if (c.binary_name.empty()) c.binary_name = base + ".amx";
}

// Later relative names resolve against the directory; the process's current directory stays as it is.
void CommandLine::set_base_directory(const std::string& value) {
  const std::string directory = strip_drive_prefix(value);
  // A value that is empty, or only a drive prefix such as "C:", leaves the base directory
  // unchanged.
  if (directory.empty()) return;
  if (!c.host.is_directory(directory)) {
    c.host.host_print("Refused: the directory \"" + directory + "\" (-D) does not exist.\n");
    c.host.host_flush();
    // Uses the same exit status, 3, as the usage exit.
    throw CompilationAbort{3};
  }
  c.host.set_base_directory(c.host.resolve_path(directory));
}

void CommandLine::read_response_file(const std::string& name, const char* role) {
  std::string text;
  if (!c.host.read_whole_file(name, text)) c.diag.report_fatal(Diag::CannotReadFile, {name});
  c.outputs.add_input(role, name);
  // Checked against the depth this file will reach, before the increment below, so a file that
  // names itself stops at the limit.
  check_limit(c, Limit::ResponseNesting, response_nesting_ + 1);

  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank_separator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank_separator(text[i])) ++i;
    if (i > start) {
      // The count is checked before each piece is kept, so an oversized file fails at the first
      // argument past the limit.
      check_limit(c, Limit::ResponseArguments, static_cast<std::int64_t>(pieces.size()) + 1);
      pieces.push_back(text.substr(start, i - start));
    }
  }
  // parse_arguments may reach this method again through '@' arguments, so the depth stays raised
  // while this file's pieces are parsed.
  ++response_nesting_;
  parse_arguments(pieces);
  --response_nesting_;
}

void CommandLine::add_default_include_path() {
  std::string path = c.os.executable_path();
  std::size_t cut = path.rfind('/');
  // With no '/', a drive-style prefix ends the directory: "C:sc" gives "C:include/".
  if (cut == std::string::npos) cut = path.find(':');
  if (cut == std::string::npos) return;
  // "/opt/t/bin/sc" gives "/opt/t/bin/include/".
  c.lists.include_path_add(path.substr(0, cut + 1) + "include/");
}

void CommandLine::print_banner() {
  c.host.host_print("Tessera compiler 2.1.0\t\tCopyright (c) 2026 the Tessera developers\n\n");
}

void CommandLine::show_usage() {
  // With an error file named, the compile is quiet: no usage text, only the abort.
  if (c.error_file_name.empty()) {
    auto sign = [](bool on) { return std::string(on ? "+" : "-"); };
    Host& h = c.host;
    auto print_lines = [&h](std::initializer_list<std::string> lines) {
      for (const std::string& line : lines) h.host_print(line);
    };
    print_banner();
    h.host_print("Usage:   sc <filename> [options]\n\n");
    h.host_print("Options:\n");
    print_lines({
        "         -A<num>  alignment in bytes of the data segment and the stack\n",
        "         -a       output assembler code\n",
        "         -C[+/-]  compact encoding for output file (default=" + sign(c.opt.compact_encoding) + ")\n",
        "         -c8      [default] a character is 8-bits (ASCII/ISO Latin-1)\n",
        "         -c16     a character is 16-bits (Unicode)\n",
        "         -Dpath   active directory path\n",
        "         -d0      no symbolic information, no run-time checks\n",
        "         -d1      [default] run-time checks, no symbolic information\n",
        "         -d2      full debug information and dynamic checking\n",
        "         -d3      full debug information, dynamic checking, no optimization\n",
        "         -e<name> set name of error file (quiet compile)\n",
        "         -H<hwnd> window handle to send notification message to\n",
        "         -i<name> path for include files\n",
        "         -o<name> set name of binary output file\n",
        "         -P[+/-]  strings are \"packed\" by default (default=" + sign(c.opt.pack_strings_default) +
            ")\n",
        "         -p<name> set name of \"prefix\" file\n",
        "         -r[name] write cross reference report to console or to specified file\n",
    });

    h.host_print("\nPress the space bar to continue, or \"Esc\" to abort");
    h.host_flush();
    int key;
    do {
      key = c.os.read_key();
    } while (key != ' ' && key != 27 && key > 0);
    h.host_print("\n\n");
    // The second page is shown only after a space; Esc skips it.
    if (key == ' ') {
      print_lines({
          "         -S<num>  stack/heap size in cells (default=" + std::to_string(c.opt.stack_size) + ")\n",
          "         -s<num>  skip lines from the input file\n",
          "         -t<num>  TAB indent size (in character positions)\n",
          "         -\\       use '\\' instead of '^' for control characters\n",
          "         -;[+/-]  require a semicolon to end each statement (default=" +
              sign(c.opt.require_semicolon) + ")\n",
          "         sym=val  define constant \"sym\" with value \"val\"\n",
          "         sym=     define constant \"sym\" with value 0\n",
      });
    }
    h.host_flush();
  }
  throw CompilationAbort{3};
}

}  // namespace tessera
