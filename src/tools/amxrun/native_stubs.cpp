#include "native_stubs.h"

#include <algorithm>
#include <optional>

#include "machine.h"
#include "native_bridge.h"

namespace tessera::amxrun {
namespace {

constexpr std::size_t kStringCells = 256;  // the longest string an argument is looked at for
constexpr std::size_t kShownChars = 80;

void quote(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text.substr(0, kShownChars)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += text.size() > kShownChars ? "...\"" : "\"";
}

// The string at `address`, if data memory holds one there: packed or unpacked, printable (tab and line
// feed allowed), at least one character, ended by a zero within kStringCells cells.
std::optional<std::string> string_at(const amx::Machine& m, Cell address) {
  const auto a = static_cast<std::uint64_t>(static_cast<std::uint32_t>(address));
  if (a % 4 != 0 || a + 4 > m.memory_size()) return std::nullopt;
  auto printable = [](std::uint32_t c) { return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n'; };
  // A number that happens to point into the middle of a text is no string: the cell before a string's
  // start is not one of its characters.
  if (a >= 4) {
    const auto before = static_cast<std::uint32_t>(m.read_cell(static_cast<Cell>(a - 4)));
    if (printable(before & 0xff)) return std::nullopt;
  }
  std::string text;
  const auto first = static_cast<std::uint32_t>(m.read_cell(address));
  const bool packed = first > 255;
  for (std::size_t i = 0; i < kStringCells && a + 4 * i + 4 <= m.memory_size(); ++i) {
    const auto c = static_cast<std::uint32_t>(m.read_cell(static_cast<Cell>(a + 4 * i)));
    if (!packed) {
      if (c == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
      if (!printable(c)) return std::nullopt;
      text += static_cast<char>(c);
      continue;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      const std::uint32_t ch = (c >> shift) & 0xff;
      if (ch == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
      if (!printable(ch)) return std::nullopt;
      text += static_cast<char>(ch);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> register_stubs(tessera::Machine& host, const std::vector<std::string>& needed,
                                        const std::vector<std::string>& provided, bool all_missing,
                                        const std::map<std::string, Cell, std::less<>>& values, std::ostream& log) {
  std::vector<std::string> stubbed;
  for (const std::string& name : needed) {
    const auto given = values.find(name);
    const bool missing = std::find(provided.begin(), provided.end(), name) == provided.end();
    if (given == values.end() && !(all_missing && missing)) continue;
    if (std::find(stubbed.begin(), stubbed.end(), name) != stubbed.end()) continue;
    const Cell result = given != values.end() ? given->second : 0;
    host.register_native(name, [name, result, &log](NativeCall& call) -> Cell {
      const amx::Machine& m = amx::NativeCallAccess::machine(call);
      std::string line = "stub: " + name + "(";
      for (std::size_t i = 0; i < call.count(); ++i) {
        const Cell v = call.cell(i);
        line += (i > 0 ? ", " : "") + std::to_string(v);
        if (const auto text = string_at(m, v)) {
          line += ' ';
          quote(line, *text);
        }
      }
      line += ") = " + std::to_string(result) + "\n";
      log << line << std::flush;
      return result;
    });
    stubbed.push_back(name);
  }
  return stubbed;
}

}  // namespace tessera::amxrun
