/*
 * Counts every executed instruction by its index and tracks the current call path as a node in a
 * tree that grows as new paths are seen. Each node is credited with the instructions run while it
 * was current. The constructor precomputes the code marks and a function id for each "proc", so
 * before() only indexes arrays and calls transition() at marks. finish() must run once after the
 * run so the last stretch is credited; only then do instructions(), functions(), folded() and
 * write_table() add up to every executed instruction. functions() merges nodes by function name,
 * lines() groups the per-instruction counts by source place, and folded() writes one text line per
 * node.
 */
#include "profiler.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tessera::amxrun {
namespace {
// Formats part as a share of whole with one decimal, padded to five characters before the sign,
// e.g. 25 of 200 gives " 12.5%"; a zero whole prints 0.0% instead of dividing by zero.
std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}
}  // namespace

Profiler::Profiler(const amx::Machine& m, const amx::DebugInfo& info)
    : m_(m), info_(info), marks_(code_marks(m)), counts_(marks_.size(), 0), names_{"(exit point)"} {
  // Every function gets its id up front: the run then only follows indices.
  function_of_entry_.assign(marks_.size(), 0);
  // The last entry of marks_ is left out here as it is in lines(), so only earlier "proc" indices
  // get a function id.
  for (std::uint32_t i = 0; i + 1 < marks_.size(); ++i)
    if (marks_[i] == CodeMark::enter) function_of_entry_[i] = function_id(m.instruction_address(i));
  // Node 0 is the root: function id 0 ("(exit point)"), its own parent, one call; self_ grows in
  // step with nodes_ so both share indices.
  nodes_.push_back({0, 0, 1, {}});
  self_.push_back(0);
}

// Adds a new name on every call, so two "proc"s that resolve to the same name still get separate
// ids; functions() merges them again by name.
std::uint32_t Profiler::function_id(amx::cell address) {
  const amx::DebugFunction* fn = info_.function_at(address);
  const std::string name = fn != nullptr ? fn->name : amx::hex_address(address);
  names_.push_back(name);
  return static_cast<std::uint32_t>(names_.size() - 1);
}

// Finds the child by a linear scan of the node's children, so a repeated call path reuses its node
// and accumulates calls and self cost there; a new node starts at zero.
std::uint32_t Profiler::child(std::uint32_t node, std::uint32_t function) {
  for (const auto& [f, n] : nodes_[node].children)
    if (f == function) return n;
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({function, node, 0, {}});
  self_.push_back(0);
  nodes_[node].children.emplace_back(function, n);
  return n;
}

// The counter is raised before transition() runs, so at a mark executed_ already includes the
// marked instruction itself.
void Profiler::before(std::uint32_t index, amx::cell, amx::cell, amx::cell) {
  ++counts_[index];
  ++executed_;
  if (marks_[index] != CodeMark::plain) [[unlikely]]
    transition(index);
}

// The current call path changes only at "proc" and returns: the instructions executed since the last change
// are then credited to the path all at once.
void Profiler::transition(std::uint32_t index) {
  if (marks_[index] == CodeMark::enter) {
    // With since_ 10 and executed_ 15, the caller gets 4 and since_ becomes 14, so the "proc" at
    // 15 becomes the callee's first instruction.
    self_[node_] += executed_ - 1 - since_;  // the "proc" is the callee's
    since_ = executed_ - 1;
    node_ = child(node_, function_of_entry_[index]);
    ++nodes_[node_].calls;
  } else if (marks_[index] == CodeMark::leave && node_ != 0) {
    // Returns are only followed below the root, so the cursor never climbs above the host's side.
    // With since_ 14 and executed_ 20, the function gets 6, which includes the return.
    self_[node_] += executed_ - since_;  // the return is the function's own
    since_ = executed_;
    node_ = nodes_[node_].parent;
  }
}

// A second call adds nothing, because since_ has already caught up with executed_.
void Profiler::finish() {
  self_[node_] += executed_ - since_;
  since_ = executed_;
}

// After finish() this equals executed_: each credit advances since_ by exactly the amount it adds.
std::uint64_t Profiler::instructions() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t s : self_) sum += s;
  return sum;
}

std::vector<Profiler::FunctionCost> Profiler::functions() const {
  // Totals: a node's subtree, counted once per function however deep a recursion nests it.
  std::vector<std::uint64_t> inclusive(self_);
  // Walking from the last index down, each subtree sum is complete before it is added to the
  // parent. For example, root self 2, main self 5 and f under main self 3 give f 3, main 8, root
  // 10.
  for (std::size_t n = nodes_.size(); n-- > 1;) inclusive[nodes_[n].parent] += inclusive[n];  // children follow parents
  std::map<std::string, FunctionCost> by_name;
  std::vector<std::uint32_t> open(names_.size(), 0);  // nodes of each function on the current path
  // Depth first, so that a node's ancestors are known as it is visited.
  std::vector<std::pair<std::uint32_t, bool>> work{{0, true}};
  while (!work.empty()) {
    const auto [n, entering] = work.back();
    work.pop_back();
    const Node& node = nodes_[n];
    if (!entering) {
      --open[node.function];
      continue;
    }
    // The root appears only if the host's side ran instructions of its own, and its calls stay 0.
    // Other nodes add their subtree total only when no node of the same function is open above
    // them, so in f→g→f the outer f's subtree is counted once.
    if (n != 0 || self_[0] != 0) {
      FunctionCost& c = by_name[names_[node.function]];
      c.name = names_[node.function];
      c.calls += n == 0 ? 0 : node.calls;
      c.self += self_[n];
      if (n == 0) c.total += self_[0];  // the host's side: only the exit point's own instructions
      else if (open[node.function] == 0) c.total += inclusive[n];
    }
    // The counter rises here and drops when the exit marker, pushed beneath the children, is
    // popped, so it counts only the nodes on the path being walked.
    ++open[node.function];
    work.push_back({n, false});
    for (const auto& [f, child] : node.children) work.push_back({child, true});
  }
  std::vector<FunctionCost> out;
  for (auto& [name, c] : by_name) out.push_back(std::move(c));
  // A stable sort keeps the map's alphabetical order among equal self costs, which gives the tie
  // order by name.
  std::stable_sort(out.begin(), out.end(), [](const FunctionCost& a, const FunctionCost& b) { return a.self > b.self; });
  return out;
}

// Instructions without a line record fall back to their function's name, or to "(exit point)" when
// no function covers them, so they share one row per function.
std::vector<Profiler::LineCost> Profiler::lines() const {
  std::map<std::string, std::uint64_t> by_place;
  for (std::uint32_t i = 0; i + 1 < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    const amx::cell address = m_.instruction_address(i);
    const auto place = info_.place_at(address);
    std::string key;
    if (place) {
      key = place->file.empty() ? "line " + std::to_string(place->line) : place->file + ":" + std::to_string(place->line);
    } else {
      const amx::DebugFunction* fn = info_.function_at(address);
      key = fn != nullptr ? fn->name : "(exit point)";
    }
    by_place[key] += counts_[i];
  }
  std::vector<LineCost> out;
  for (const auto& [place, n] : by_place) out.push_back({place, n});
  std::stable_sort(out.begin(), out.end(), [](const LineCost& a, const LineCost& b) { return a.instructions > b.instructions; });
  return out;
}

// Each path is found by following parents up to the root and written from the top. The root is
// named only when it is the node itself, giving "(exit point) N" for the host's own instructions,
// while every other path starts at its first called function.
std::vector<std::string> Profiler::folded() const {
  std::vector<std::string> out;
  for (std::uint32_t n = 0; n < nodes_.size(); ++n) {
    if (self_[n] == 0) continue;
    std::vector<std::uint32_t> path;
    for (std::uint32_t k = n; k != 0; k = nodes_[k].parent) path.push_back(k);
    std::string line;
    if (path.empty()) line = names_[0];
    for (auto it = path.rbegin(); it != path.rend(); ++it) line += (line.empty() ? "" : ";") + names_[nodes_[*it].function];
    out.push_back(line + " " + std::to_string(self_[n]));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Percentages in both tables are against instructions(); each row is formatted into a 256-byte
// buffer by snprintf before it is written.
void Profiler::write_table(std::ostream& out) const {
  const std::uint64_t all = instructions();
  out << "profile: " << all << " instructions executed\n\n";
  char row[256];
  std::snprintf(row, sizeof row, "%-24s %10s %14s %6s %14s %6s\n", "function", "calls", "self", "%", "total", "%");
  out << row;
  for (const FunctionCost& f : functions()) {
    std::snprintf(row, sizeof row, "%-24s %10llu %14llu %s %14llu %s\n", f.name.c_str(),
                  static_cast<unsigned long long>(f.calls), static_cast<unsigned long long>(f.self),
                  percent(f.self, all).c_str(), static_cast<unsigned long long>(f.total), percent(f.total, all).c_str());
    out << row;
  }
  std::snprintf(row, sizeof row, "\n%-40s %14s %6s\n", "source line", "instructions", "%");
  out << row;
  for (const LineCost& l : lines()) {
    std::snprintf(row, sizeof row, "%-40s %14llu %s\n", l.place.c_str(), static_cast<unsigned long long>(l.instructions),
                  percent(l.instructions, all).c_str());
    out << row;
  }
}

}  // namespace tessera::amxrun
