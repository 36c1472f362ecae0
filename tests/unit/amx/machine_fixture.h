// Runs code built with the AmxBuilder on a fresh machine with the host natives and a few natives of its own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "amx_builder.h"
#include "machine.h"
#include "natives.h"

namespace tessera::test {

using namespace amx;

class MachineTest : public ::testing::Test {
 protected:
  // The code a test appends is main's: it starts right after the exit point.
  MachineTest() { b.label("main").main("main"); }

  // Builds the file, loads it and runs main.
  RunResult run() {
    load();
    return machine->run_main();
  }
  void load() {
    NativeTable natives = host_natives(out, in);
    // Records its arguments and returns their count.
    natives["record"] = [this](Machine&, std::span<const cell> args) -> cell {
      recorded.assign(args.begin(), args.end());
      return static_cast<cell>(args.size());
    };
    natives["fails"] = [](Machine&, std::span<const cell>) -> cell { throw NativeError("out of luck"); };
    machine.emplace(b.build(), natives);
  }
  // Runs and expects a halt with code 0.
  const Registers& run_ok() {
    const RunResult r = run();
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.halt_code, 0);
    return machine->registers();
  }
  cell memory_cell(cell address) const { return machine->read_cell(address); }

  AmxBuilder b;
  std::ostringstream out;
  std::istringstream in;
  std::optional<Machine> machine;
  std::vector<cell> recorded;
};

}  // namespace tessera::test
