/*
 * Writes one line for each marked instruction and ignores plain ones at once: source lines
 * (skipped for calls only), calls with up to 16 argument cells read off the stack, and returns
 * with PRI. Names of entered functions are kept on a stack, so each return is labelled with its
 * matching call and indented to the same depth as that call's line.
 */
#include "trace.h"

#include <algorithm>

namespace tessera::amxrun {
namespace {
constexpr std::size_t kMaxIndent = 32;     // levels of indentation; deeper calls are written at this one
constexpr amx::cell kMaxArgumentsShown = 16;
}  // namespace

Tracer::Tracer(const amx::Machine& m, const amx::DebugInfo& info, std::ostream& out, bool calls_only)
    : m_(m), info_(info), out_(out), calls_only_(calls_only), marks_(code_marks(m)) {}

// Two spaces per open call, capped at kMaxIndent levels (64 spaces), so deep recursion does not
// widen lines without bound.
void Tracer::indent() { out_ << std::string(2 * std::min(called_.size(), kMaxIndent), ' '); }

void Tracer::before(std::uint32_t index, amx::cell pri, amx::cell, amx::cell stk) {
  const CodeMark mark = marks_[index];
  if (mark == CodeMark::plain) return;
  const amx::cell address = m_.instruction_address(index);
  if (mark == CodeMark::line) {
    if (calls_only_) return;
    const auto place = info_.place_at(address);
    if (!place) return;
    indent();
    const amx::DebugFunction* fn = info_.function_at(address);
    out_ << "line " << (place->file.empty() ? "" : place->file + ":") << place->line;
    if (fn != nullptr) out_ << " in " << fn->name;
    out_ << "\n";
    return;
  }
  if (mark == CodeMark::enter) {
    // Before "proc" the return address is on top of the stack, then the byte count of the arguments.
    const amx::DebugFunction* fn = info_.function_at(address);
    const std::string name = fn != nullptr ? fn->name : amx::hex_address(address);
    indent();
    out_ << "call " << name << "(";
    // The check covers a whole four-byte cell in 64-bit arithmetic, so a negative or very large
    // stk cannot wrap around the bound.
    const auto in_memory = [&](std::int64_t a) { return a >= 0 && static_cast<std::uint64_t>(a) + 4 <= m_.memory_size(); };
    if (in_memory(std::int64_t{stk} + 4)) {
      // The cell holds a byte count, so 12 means three arguments read from stk+8 on; a count of 80
      // bytes shows 16 values followed by ", ...".
      const amx::cell count = m_.read_cell(stk + 4) / 4;
      for (amx::cell i = 0; i < std::min(count, kMaxArgumentsShown); ++i) {
        const std::int64_t at = std::int64_t{stk} + 8 + 4 * std::int64_t{i};
        if (!in_memory(at)) break;
        out_ << (i > 0 ? ", " : "") << m_.read_cell(static_cast<amx::cell>(at));
      }
      if (count > kMaxArgumentsShown) out_ << ", ...";
    }
    out_ << ")\n";
    called_.push_back(name);
    return;
  }
  // A return: PRI holds the function's value.
  if (called_.empty()) return;
  const std::string name = std::move(called_.back());
  called_.pop_back();
  indent();
  out_ << "return " << pri << " from " << name << "\n";
}

}  // namespace tessera::amxrun
