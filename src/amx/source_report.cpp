#include "source_report.h"

#include <optional>

namespace tessera::amx {
namespace {

constexpr std::size_t kMaxFrames = 1u << 16;  // frames read; a stack of 64 KB cells holds fewer
constexpr std::size_t kArrayElementsShown = 8;
constexpr std::size_t kStringCharsShown = 64;

std::optional<cell> cell_at(const Machine& m, std::int64_t address) {
  if (address < 0 || static_cast<std::uint64_t>(address) + 4 > m.memory_size()) return std::nullopt;
  return m.read_cell(static_cast<cell>(address));
}

// "scripts/be.sma:4", "line 4", or empty.
std::string place_text(const DebugInfo& info, cell address) {
  const std::optional<SourcePlace> place = info.place_at(address);
  if (!place) return {};
  return place->file.empty() ? "line " + std::to_string(place->line)
                             : place->file + ":" + std::to_string(place->line);
}

// The text of a zero-terminated run of printable characters (one per cell) at `address`, if the array
// holds one within `limit` cells.
std::optional<std::string> text_at(const Machine& m, cell address, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < limit; ++i) {
    const auto c = cell_at(m, std::int64_t{address} + 4 * static_cast<std::int64_t>(i));
    if (!c) return std::nullopt;
    if (*c == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
    if (*c < 0x20 || *c > 0x7e) return std::nullopt;
    if (text.size() < kStringCharsShown) text += static_cast<char>(*c);
  }
  return std::nullopt;
}

std::string array_text(const Machine& m, const DebugSymbol& s, cell address) {
  std::string text = s.name;
  for (const cell d : s.dims) text += "[" + (d > 0 ? std::to_string(d) : std::string()) + "]";
  if (s.dims.empty()) text += "[]";
  if (s.dims.size() > 1) return text + " at data address " + hex_address(address);
  const std::size_t size = s.dims.empty() || s.dims[0] == 0 ? 0 : static_cast<std::size_t>(s.dims[0]);
  if (size > 0)
    if (const auto str = text_at(m, address, size)) return text + " = \"" + *str + "\"";
  const std::size_t shown = size == 0 ? 4 : std::min(size, kArrayElementsShown);
  text += " = {";
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = cell_at(m, std::int64_t{address} + 4 * static_cast<std::int64_t>(i));
    if (!c) return text + (i > 0 ? ", " : "") + "? (outside data memory)}";
    text += (i > 0 ? ", " : "") + std::to_string(*c);
  }
  return text + (shown < size || size == 0 ? ", ...}" : "}");
}

// One variable of the frame at `frm`: "count = 3", "values[3] = {1, 2, 3}".
std::string variable_text(const Machine& m, const DebugSymbol& s, cell frm) {
  const std::int64_t home = s.vclass == SymbolClass::local ? std::int64_t{frm} + s.address : std::int64_t{s.address};
  const auto unreadable = [&] { return s.name + " = ? (outside data memory)"; };
  switch (s.kind) {
    case SymbolKind::variable: {
      const auto v = cell_at(m, home);
      return v ? s.name + " = " + std::to_string(*v) : unreadable();
    }
    case SymbolKind::reference: {
      const auto target = cell_at(m, home);
      const auto v = target ? cell_at(m, *target) : std::nullopt;
      return v ? "&" + s.name + " = " + std::to_string(*v) : unreadable();
    }
    case SymbolKind::array:
      if (home < 0 || home > INT32_MAX) return unreadable();
      return array_text(m, s, static_cast<cell>(home));
    case SymbolKind::reference_array: {
      const auto target = cell_at(m, home);
      return target ? array_text(m, s, *target) : unreadable();
    }
    case SymbolKind::function: break;
  }
  return s.name;
}

}  // namespace

std::string describe_address(const DebugInfo& info, cell address) {
  const DebugFunction* fn = info.function_at(address);
  const std::string place = place_text(info, address);
  if (fn == nullptr) return place.empty() ? hex_address(address) : place;
  return place.empty() ? fn->name : fn->name + " (" + place + ")";
}

SourceReport source_report(const DebugInfo& info, const Machine& m, cell stop) {
  SourceReport report;
  if (!info.has_lines() && !info.has_symbols()) return report;
  const Registers& regs = m.registers();
  const DebugFunction* fn = info.function_at(stop);
  const std::string place = place_text(info, stop);
  // Outside every function and line (before a run started) there is nothing to say in the script's terms.
  if (fn == nullptr && place.empty()) return report;
  {
    report.where = " (";
    if (!place.empty()) report.where += place;
    // A function known only by its address reads as one.
    if (fn != nullptr)
      report.where += std::string(place.empty() ? "in " : ", in ") + (fn->name.starts_with("0x") ? "the function at " : "") + fn->name;
    report.where += ")";
  }

  // The frame chain: each frame holds the caller's FRM and the return address. Stopped at a "proc", the
  // function has no frame yet: its return address is on top of the stack.
  const bool at_entry = fn != nullptr && stop == fn->start;
  std::optional<cell> ret = at_entry ? cell_at(m, regs.stk) : cell_at(m, std::int64_t{regs.frm} + 4);
  std::optional<cell> frm = at_entry ? std::optional<cell>(regs.frm) : cell_at(m, regs.frm);
  std::vector<std::string> frames{"  at " + describe_address(info, stop)};
  std::int64_t previous = at_entry ? std::int64_t{regs.frm} - 1 : regs.frm;
  // Each frame lies above the one it called, so the walk ends; the cap guards only the report's length.
  while (ret && *ret != 0 && frm && *frm > previous && frames.size() < kMaxFrames) {
    // The call is the instruction before the return address.
    frames.push_back("  at " + describe_address(info, *ret - 4));
    previous = *frm;
    ret = cell_at(m, std::int64_t{*frm} + 4);
    frm = cell_at(m, *frm);
  }
  // A recursion shows each call once, with how many times it repeats.
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t same = 1;
    while (i + same < frames.size() && frames[i + same] == frames[i]) ++same;
    report.details.push_back(frames[i]);
    if (same > 2) {
      report.details.push_back("  ... " + std::to_string(same - 1) + " more frames like the one above");
    } else if (same == 2) {
      report.details.push_back(frames[i]);
    }
    i += same;
  }
  if (frames.size() == kMaxFrames) report.details.push_back("  ... (the stack goes deeper)");

  if (fn != nullptr && !at_entry) {
    const std::vector<const DebugSymbol*> vars = info.variables_at(*fn, stop);
    if (!vars.empty()) {
      report.details.push_back("  variables of " + fn->name + ":");
      for (const DebugSymbol* s : vars) report.details.push_back("    " + variable_text(m, *s, regs.frm));
    }
  }
  return report;
}

}  // namespace tessera::amx
