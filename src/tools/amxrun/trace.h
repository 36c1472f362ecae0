// --trace: each source line as it executes (its "line" record), and each function entry with its arguments
// and each return with its value, indented by call depth. --trace=calls: the calls and returns only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "code_marks.h"
#include "debug_info.h"
#include "machine.h"

namespace tessera::amxrun {

class Tracer : public amx::RunObserver {
 public:
  Tracer(const amx::Machine& m, const amx::DebugInfo& info, std::ostream& out, bool calls_only);
  void before(std::uint32_t index, amx::cell pri, amx::cell frm, amx::cell stk) override;

 private:
  void indent();
  const amx::Machine& m_;
  const amx::DebugInfo& info_;
  std::ostream& out_;
  bool calls_only_;
  std::vector<CodeMark> marks_;
  std::vector<std::string> called_;  // the names of the functions entered and not yet left
};

}  // namespace tessera::amxrun
