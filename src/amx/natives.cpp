#include "natives.h"

#include <bit>
#include <cstdio>

namespace tessera::amx {
namespace {

// Width and precision beyond this are cut: a format must not make the machine allocate without bound.
constexpr int kMaxFieldWidth = 1024;

// One conversion of a printf format: "%" flags width [. precision] conversion.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char kind = 0;
  std::size_t end = 0;  // index just past the conversion character
};

int read_number(const std::string& text, std::size_t& i) {
  int value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = std::min(value * 10 + (text[i] - '0'), kMaxFieldWidth);
    ++i;
  }
  return value;
}

Conversion parse_conversion(const std::string& format, std::size_t percent) {
  Conversion c;
  std::size_t i = percent + 1;
  while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos)
    c.flags += format[i++];
  if (i < format.size() && format[i] >= '0' && format[i] <= '9') c.width = read_number(format, i);
  if (i < format.size() && format[i] == '.') {
    ++i;
    c.precision = read_number(format, i);
  }
  if (i < format.size()) c.kind = format[i++];
  c.end = i;
  return c;
}

template <typename T>
std::string c_format(const Conversion& c, char kind, T value) {
  std::string spec = "%" + c.flags;
  if (c.width >= 0) spec += std::to_string(c.width);
  if (c.precision >= 0) spec += "." + std::to_string(c.precision);
  spec += kind;
  const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec.c_str(), value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string character_text(cell value) {
  std::string text;
  append_character(text, static_cast<ucell>(value));
  return text;
}

void need_arguments(std::span<const cell> args, std::size_t count, const char* name) {
  if (args.size() < count)
    throw NativeError(std::string(name) + " needs " + std::to_string(count) + " argument" +
                      (count == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
}

}  // namespace

std::string format_text(const Machine& amx, const std::string& format, std::span<const cell> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    const Conversion c = parse_conversion(format, i);
    const std::string as_written = format.substr(i, c.end - i);
    i = c.end;
    if (c.kind == '%') {
      out += '%';
      continue;
    }
    if (std::string_view("dicsxf").find(c.kind) == std::string_view::npos || c.kind == 0 || next >= args.size()) {
      out += as_written;  // not a conversion this printf knows, or no argument left for it
      continue;
    }
    const cell address = args[next++];
    switch (c.kind) {
      case 'd':
      case 'i': out += c_format(c, 'd', static_cast<int>(amx.read_cell(address))); break;
      case 'x': out += c_format(c, 'x', static_cast<unsigned>(amx.read_cell(address))); break;
      case 'f': {
        const float value = std::bit_cast<float>(amx.read_cell(address));
        out += c_format(c, 'f', static_cast<double>(value));
        break;
      }
      case 'c': out += c_format(c, 's', character_text(amx.read_cell(address)).c_str()); break;
      case 's': out += c_format(c, 's', amx.read_string(address).c_str()); break;
    }
  }
  return out;
}

NativeTable host_natives(std::ostream& out, std::istream& in) {
  NativeTable table;
  table["print"] = [&out](Machine& amx, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "print");
    const std::string text = amx.read_string(args[0]);
    out << text;
    return static_cast<cell>(text.size());
  };
  table["printf"] = [&out](Machine& amx, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "printf");
    const std::string text = format_text(amx, amx.read_string(args[0]), args.subspan(1));
    out << text;
    return static_cast<cell>(text.size());
  };
  table["getchar"] = [&in, &out](Machine&, std::span<const cell>) -> cell {
    out.flush();  // a prompt written before the read shows before the program waits
    const int c = in.get();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<cell>(static_cast<unsigned char>(c));
  };
  return table;
}

}  // namespace tessera::amx
