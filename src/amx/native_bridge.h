// The library's own natives (amxrun's print, printf and getchar, the float natives) are written against the
// machine directly; this registers them through the API for hosts, so that amxrun is a host like any other.
#pragma once

#include <span>
#include <utility>

#include "machine.h"
#include "tessera/amx.hpp"

namespace tessera::amx {

// What a NativeCall wraps: the machine and the arguments as the machine passed them.
struct NativeCallAccess {
  static Machine& machine(const NativeCall& call) { return *call.machine_; }
  static std::span<const cell> args(const NativeCall& call) { return call.args_; }
};

// The machine inside a host machine, none while no program is loaded: for the reports, the trace and the
// profile of amxrun, which read registers, memory and the code after (or while) a call runs.
struct HostAccess {
  static Machine* program(tessera::Machine& host);
};

// Registers every native of the table with the host machine.
inline void register_native_table(tessera::Machine& host, const NativeTable& table) {
  for (const auto& entry : table)  // not a structured binding: clang 14 cannot capture one
    host.register_native(entry.first, [function = entry.second](NativeCall& call) {
      return function(NativeCallAccess::machine(call), NativeCallAccess::args(call));
    });
}

}  // namespace tessera::amx
