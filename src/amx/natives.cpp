#include "natives.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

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

// --- Single-precision natives (include/float.inc) ----------------------------------------------------------

namespace {

static_assert(std::numeric_limits<float>::is_iec559, "a Float cell holds an IEEE 754 single-precision value");

// The one NaN that these natives return, whatever NaN the hardware or an operand made: a quiet NaN with the
// sign bit clear, which printf's %f shows as "nan".
constexpr cell kFloatNan = 0x7FC00000;

float cell_float(cell value) {
  return std::bit_cast<float>(value);
}
cell float_cell(float value) {
  return std::isnan(value) ? kFloatNan : std::bit_cast<cell>(value);
}

// IEEE division, spelled out for a zero divisor so that no build setting can turn it into a trap: a non-zero
// dividend gives an infinity with the sign of the quotient, 0/0 (and NaN/0) a NaN.
float float_divide(float a, float b) {
  if (b != 0.0f) return a / b;
  if (a == 0.0f || std::isnan(a)) return std::numeric_limits<float>::quiet_NaN();
  const bool negative = std::signbit(a) != std::signbit(b);
  return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

// The fractional part with the sign of the value: value - floatround(value, floatround_tozero). An infinity
// has none (0.0); a NaN stays NaN.
float float_fraction(float value) {
  if (std::isinf(value)) return 0.0f;
  return value - std::trunc(value);
}

// -1 when a < b, 0 when a == b (also +0.0 and -0.0), 1 when a > b or when either is NaN (unordered).
// float.inc's comparison operators test only "< 0", "<= 0" and "== 0" (swapping the operands for > and >=),
// so every one of them is false for a NaN except !=, as IEEE has it.
cell float_compare(float a, float b) {
  if (a < b) return -1;
  if (a == b) return 0;
  return 1;
}

// The rounding modes of floatround, the values of float.inc's enum floatround_method.
enum FloatRound : cell {
  kRoundNearest = 0,   // to the nearest integer, halves away from zero: 2.5 -> 3, -2.5 -> -3
  kRoundFloor = 1,     // toward minus infinity: -2.5 -> -3
  kRoundCeil = 2,      // toward plus infinity: -2.5 -> -2
  kRoundToZero = 3,    // toward zero: -2.7 -> -2
  kRoundUnbiased = 4,  // to the nearest integer, halves to the even one: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2
};

float round_float(float value, cell mode) {
  if (mode < kRoundNearest || mode > kRoundUnbiased)
    throw NativeError("floatround: unknown rounding mode " + std::to_string(mode) + " (0 to 4)");
  if (!std::isfinite(value)) return value;
  switch (mode) {
    case kRoundNearest:
      return std::round(value);
    case kRoundFloor:
      return std::floor(value);
    case kRoundCeil:
      return std::ceil(value);
    case kRoundToZero:
      return std::trunc(value);
    case kRoundUnbiased: {
      const float below = std::floor(value);
      const float rest = value - below;  // exact: the fraction of a float is a float
      if (rest < 0.5f) return below;
      if (rest > 0.5f) return below + 1.0f;
      return std::fmod(below, 2.0f) == 0.0f ? below : below + 1.0f;
    }
  }
  return value;  // not reached: the mode was checked above
}

// An integral float as a cell: beyond the cell's range the nearest end of it, NaN 0.
cell float_to_cell(float integral) {
  if (std::isnan(integral)) return 0;
  if (integral >= 2147483648.0f) return std::numeric_limits<cell>::max();
  if (integral < -2147483648.0f) return std::numeric_limits<cell>::min();
  return static_cast<cell>(integral);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// floatstr: after leading white space, the longest prefix of the text that reads as a decimal number: an
// optional sign, digits with an optional "." and fraction digits (at least one digit in all), then optionally
// "e" or "E", an optional sign and digits. No such prefix is 0.0. Rounded to the nearest float; beyond the
// range of a float an infinity, below its smallest value a zero, either with the number's sign.
float parse_float(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  int integer_digits = 0;
  int digits = 0;
  int first_nonzero = -1;  // the index of the first non-zero digit among all the digits, -1 for none
  auto read_digits = [&] {
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits)
      if (text[i] != '0' && first_nonzero < 0) first_nonzero = digits;
  };
  read_digits();
  integer_digits = digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    read_digits();
  }
  if (digits == 0) return 0.0f;
  std::size_t end = i;
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool exponent_negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      for (; j < text.size() && is_digit(text[j]); ++j)
        exponent = std::min(exponent * 10 + (text[j] - '0'), 100000);
      if (exponent_negative) exponent = -exponent;
      end = j;
    }
  }
  float value = 0.0f;
  const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a float: too large when its first non-zero digit stands for 10^0 or more.
    const bool large = first_nonzero >= 0 && integer_digits - 1 - first_nonzero + exponent >= 0;
    value = large ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc() || stop != text.data() + end) {
    value = 0.0f;  // cannot happen for the text scanned above
  }
  return negative ? -value : value;
}

NativeFunction float_unary(const char* name, float (*operation)(float)) {
  return [name, operation](Machine&, std::span<const cell> args) -> cell {
    need_arguments(args, 1, name);
    return float_cell(operation(cell_float(args[0])));
  };
}

NativeFunction float_binary(const char* name, float (*operation)(float, float)) {
  return [name, operation](Machine&, std::span<const cell> args) -> cell {
    need_arguments(args, 2, name);
    return float_cell(operation(cell_float(args[0]), cell_float(args[1])));
  };
}

}  // namespace

void add_float_natives(NativeTable& table) {
  table["float"] = [](Machine&, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "float");
    return float_cell(static_cast<float>(args[0]));
  };
  table["floatstr"] = [](Machine& amx, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "floatstr");
    return float_cell(parse_float(amx.read_string(args[0])));
  };
  table["floatadd"] = float_binary("floatadd", [](float a, float b) { return a + b; });
  table["floatsub"] = float_binary("floatsub", [](float a, float b) { return a - b; });
  table["floatmul"] = float_binary("floatmul", [](float a, float b) { return a * b; });
  table["floatdiv"] = float_binary("floatdiv", float_divide);
  table["floatneg"] = float_unary("floatneg", [](float a) { return -a; });
  table["floatabs"] = float_unary("floatabs", [](float a) { return std::fabs(a); });
  table["floatfract"] = float_unary("floatfract", float_fraction);
  table["floatsqroot"] = float_unary("floatsqroot", [](float a) { return std::sqrt(a); });
  table["floatcmp"] = [](Machine&, std::span<const cell> args) -> cell {
    need_arguments(args, 2, "floatcmp");
    return float_compare(cell_float(args[0]), cell_float(args[1]));
  };
  table["floatround"] = [](Machine&, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "floatround");
    const cell mode = args.size() > 1 ? args[1] : kRoundNearest;
    return float_to_cell(round_float(cell_float(args[0]), mode));
  };
}

namespace {

// A failed write stops the program: output that is lost (a full disk, a closed pipe) must not pass unnoticed,
// and a program writing in a loop must not spin on after its output is gone.
void check_output(const std::ostream& out) {
  if (!out) throw NativeError("cannot write the output");
}

}  // namespace

NativeTable host_natives(std::ostream& out, std::istream& in) {
  NativeTable table;
  table["print"] = [&out](Machine& amx, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "print");
    const std::string text = amx.read_string(args[0]);
    out << text;
    check_output(out);
    return static_cast<cell>(text.size());
  };
  table["printf"] = [&out](Machine& amx, std::span<const cell> args) -> cell {
    need_arguments(args, 1, "printf");
    const std::string text = format_text(amx, amx.read_string(args[0]), args.subspan(1));
    out << text;
    check_output(out);
    return static_cast<cell>(text.size());
  };
  table["getchar"] = [&in, &out](Machine&, std::span<const cell>) -> cell {
    out.flush();  // a prompt written before the read shows before the program waits
    check_output(out);
    const int c = in.get();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<cell>(static_cast<unsigned char>(c));
  };
  add_float_natives(table);
  return table;
}

}  // namespace tessera::amx
