// Tables of faulty scripts for the front end's unit tests: each row is a script with the diagnostics it must
// give, as (number, line) in the order reported. A test file names its suite after what the table covers:
//
//   using StatementDiagnostics = test::DiagnosticCaseTest;
//   TEST_P(StatementDiagnostics, AreReportedAtTheirLines) { expect_reported_as_listed(); }
//   INSTANTIATE_TEST_SUITE_P(Table, StatementDiagnostics, ::testing::ValuesIn(kCases), test::case_name);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compiled_source.h"

namespace tessera::test {

// A row of a table of faulty scripts.
struct DiagnosticCase {
  const char* name;
  std::string source;
  std::vector<std::pair<int, int>> expected;
  // The fault derails the parse, and the diagnostics that follow from it are not the point: only the first
  // ones are compared.
  bool leading_only = false;
  std::vector<std::string> options = {};
};

inline void PrintTo(const DiagnosticCase& c, std::ostream* os) {
  *os << c.name;
}

// The test name of a row, for INSTANTIATE_TEST_SUITE_P.
inline std::string case_name(const ::testing::TestParamInfo<DiagnosticCase>& info) {
  return info.param.name;
}

class DiagnosticCaseTest : public ::testing::TestWithParam<DiagnosticCase> {
 protected:
  // Compiles the row's script with its options and checks the diagnostics against the row, and that the
  // status and the AMX file follow from them: an error (below 200) means status 2 and no AMX file; warnings
  // alone mean status 1 and a file; no diagnostic at all, status 0.
  void expect_reported_as_listed() const {
    const DiagnosticCase& c = GetParam();
    const CompiledSource compiled = compile_source(c.source, c.options);
    std::vector<std::pair<int, int>> reported = numbers_and_lines(compiled.diagnostics);
    if (c.leading_only && reported.size() > c.expected.size()) reported.resize(c.expected.size());
    EXPECT_EQ(reported, c.expected) << c.source;
    const bool errors =
        std::any_of(c.expected.begin(), c.expected.end(), [](auto d) { return d.first < 200; });
    EXPECT_EQ(compiled.status, errors ? 2 : c.expected.empty() ? 0 : 1) << c.source;
    EXPECT_EQ(compiled.amx.has_value(), !errors) << c.source;
  }
};

}  // namespace tessera::test
