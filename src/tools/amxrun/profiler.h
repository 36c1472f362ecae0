// --profile: counts every instruction a run executes and keeps the calls as a tree of call paths, so that a
// function's cost comes out both by itself (self) and with everything it called (total), and each call path
// becomes one line of the folded format ("main;g;f 1234") that flame-graph tools read. Instructions are
// attributed to source lines through the "line" records and to functions by the code's "proc" ranges, so a
// file compiled without debug records still profiles by functions named by their addresses.
//
// Each instruction counts one, whatever it works through: the counts are of executed instructions.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "code_marks.h"
#include "debug_info.h"
#include "machine.h"

namespace tessera::amxrun {

class Profiler : public amx::RunObserver {
 public:
  Profiler(const amx::Machine& m, const amx::DebugInfo& info);
  void before(std::uint32_t index, amx::cell pri, amx::cell frm, amx::cell stk) override;
  // Credits the instructions since the last call or return; call once the run has ended, before the results.
  void finish();

  struct FunctionCost {
    std::string name;
    std::uint64_t calls = 0, self = 0, total = 0;
  };
  struct LineCost {
    std::string place;  // "file:line", "line 4" or the function's name where no line is known
    std::uint64_t instructions = 0;
  };
  std::uint64_t instructions() const;
  // By self cost, the highest first (names break ties).
  std::vector<FunctionCost> functions() const;
  std::vector<LineCost> lines() const;
  // One line per call path that executed instructions of its own: the names from the entry down, ";"
  // between them, then the path's self count.
  std::vector<std::string> folded() const;
  void write_table(std::ostream& out) const;

 private:
  struct Node {
    std::uint32_t function;  // index into names_
    std::uint32_t parent;
    std::uint64_t calls = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> children;  // (function, node)
  };
  std::uint32_t child(std::uint32_t node, std::uint32_t function);
  void transition(std::uint32_t index);
  std::uint32_t function_id(amx::cell address);

  const amx::Machine& m_;
  const amx::DebugInfo& info_;
  std::vector<CodeMark> marks_;
  std::vector<std::uint64_t> counts_;   // by instruction index
  std::vector<std::string> names_;      // by function id: 0 is the host's side (the exit point), then functions
  std::vector<std::uint32_t> function_of_entry_;  // function id by instruction index, for "proc" only
  std::vector<Node> nodes_;             // node 0: the host that called the entry function
  std::vector<std::uint64_t> self_;     // by node
  std::uint32_t node_ = 0;
  std::uint64_t executed_ = 0;  // instructions so far
  std::uint64_t since_ = 0;     // executed_ at the last change of the call path
};

}  // namespace tessera::amxrun
