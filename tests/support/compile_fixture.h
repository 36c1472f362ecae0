// Runs whole compilations against in-memory files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler.h"
#include "fake_os.h"
#include "host.h"

namespace tessera::test {

class CompileTest : public ::testing::Test {
 protected:
  // Compiles with the argument vector {"sc", args...}.
  int compile(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"sc"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const auto& a : all) argv.push_back(a.c_str());
    return compiler_run(static_cast<int>(argv.size()), argv.data(), host, os);
  }

  MemoryHost host;
  FakeOs os;
};

}  // namespace tessera::test
