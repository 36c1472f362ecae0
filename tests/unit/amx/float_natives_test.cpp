// The single-precision natives of include/float.inc, called as compiled code calls them: each case is a
// program that pushes the arguments, calls the native with sysreq.c and halts with its result in PRI.
#include <bit>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "machine_fixture.h"

namespace tessera::test {
namespace {

cell F(float value) {
  return std::bit_cast<cell>(value);
}

constexpr cell kNan = 0x7FC00000;  // the only NaN the natives return
constexpr cell kNegativeNan = static_cast<cell>(0xFFC00000);
constexpr cell kCellMax = std::numeric_limits<cell>::max();
constexpr cell kCellMin = std::numeric_limits<cell>::min();
const float kInf = std::numeric_limits<float>::infinity();

// floatround's modes, as float.inc's enum floatround_method numbers them.
enum : cell { kRound, kFloor, kCeil, kToZero, kUnbiased };

std::string describe(cell c) {
  std::ostringstream s;
  s << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<amx::ucell>(c) << " (" << std::dec
    << c << ", " << std::bit_cast<float>(c) << ")";
  return s.str();
}

class FloatNatives : public MachineTest {
 protected:
  // The native's index in the program being built (each name is entered once).
  cell native(const std::string& name) {
    const auto found = indexes_.find(name);
    if (found != indexes_.end()) return found->second;
    return indexes_[name] = b.native(name);
  }
  // A call leaving the result in PRI: arguments pushed last to first, their byte count, sysreq.c, and the
  // clean-up of the arguments and the count by the caller.
  void emit_call(const std::string& name, const std::vector<cell>& args) {
    const cell index = native(name);
    for (std::size_t i = args.size(); i-- > 0;) b.op(OP_PUSH_C, args[i]);
    b.op(OP_PUSH_C, static_cast<cell>(4 * args.size())).op(OP_SYSREQ_C, index);
    b.op(OP_STACK, static_cast<cell>(4 * (args.size() + 1)));
  }
  // A fresh program that makes one call and halts.
  RunResult call(const std::string& name, const std::vector<cell>& args) {
    b = AmxBuilder();
    b.label("main").main("main");
    indexes_.clear();
    emit_call(name, args);
    b.op(OP_HALT, 0);
    return run();
  }
  // printf(format, PRI): PRI goes to a fresh heap cell whose address is passed, as for every "..." argument.
  void emit_printf_pri(cell format) {
    b.op(OP_HEAP, 4).op(OP_STOR_I).op(OP_MOVE_PRI).op(OP_PUSH_PRI);
    b.op(OP_PUSH_C, format).op(OP_PUSH_C, 8).op(OP_SYSREQ_C, native("printf")).op(OP_STACK, 12);
  }

  std::map<std::string, cell> indexes_;
};

struct Case {
  const char* native;
  std::vector<cell> args;
  cell want;  // compared bit for bit: -0.0 is not 0.0, and every NaN result is kNan
};

const std::vector<Case> kCases = {
    // float: an integer to a Float, rounded to nearest beyond 24 bits
    {"float", {0}, F(0.0f)},
    {"float", {7}, F(7.0f)},
    {"float", {-3}, F(-3.0f)},
    {"float", {16777217}, F(16777216.0f)},
    {"float", {kCellMax}, F(2147483648.0f)},
    {"float", {kCellMin}, F(-2147483648.0f)},
    // floatadd, floatsub, floatmul: single precision, IEEE special values
    {"floatadd", {F(1.5f), F(2.25f)}, F(3.75f)},
    {"floatadd", {F(0.1f), F(0.2f)}, F(0.3f)},      // 0.30000000447 rounds to the float 0.3
    {"floatadd", {F(1.0e8f), F(1.0f)}, F(1.0e8f)},  // 1 is below the precision of 1e8
    {"floatadd", {F(kInf), F(-kInf)}, kNan},
    {"floatadd", {kNegativeNan, F(1.0f)}, kNan},  // a NaN operand gives the one NaN
    {"floatsub", {F(1.0f), F(2.5f)}, F(-1.5f)},
    {"floatsub", {F(-0.0f), F(0.0f)}, F(-0.0f)},
    {"floatsub", {F(kInf), F(kInf)}, kNan},
    {"floatmul", {F(1.5f), F(-2.0f)}, F(-3.0f)},
    {"floatmul", {F(-0.0f), F(5.0f)}, F(-0.0f)},
    {"floatmul", {F(3.0e38f), F(10.0f)}, F(kInf)},
    {"floatmul", {F(0.0f), F(kInf)}, kNan},
    // floatdiv: division by zero is an infinity or NaN, never a fault
    {"floatdiv", {F(7.0f), F(2.0f)}, F(3.5f)},
    {"floatdiv", {F(1.0f), F(3.0f)}, F(1.0f / 3.0f)},
    {"floatdiv", {F(1.0f), F(0.0f)}, F(kInf)},
    {"floatdiv", {F(-1.0f), F(0.0f)}, F(-kInf)},
    {"floatdiv", {F(1.0f), F(-0.0f)}, F(-kInf)},
    {"floatdiv", {F(-1.0f), F(-0.0f)}, F(kInf)},
    {"floatdiv", {F(kInf), F(0.0f)}, F(kInf)},
    {"floatdiv", {F(0.0f), F(0.0f)}, kNan},
    {"floatdiv", {kNan, F(0.0f)}, kNan},
    {"floatdiv", {F(1.0f), F(kInf)}, F(0.0f)},
    // floatneg, floatabs: only the sign bit
    {"floatneg", {F(1.5f)}, F(-1.5f)},
    {"floatneg", {F(0.0f)}, F(-0.0f)},
    {"floatneg", {F(-kInf)}, F(kInf)},
    {"floatneg", {kNan}, kNan},
    {"floatabs", {F(-1.5f)}, F(1.5f)},
    {"floatabs", {F(-0.0f)}, F(0.0f)},
    {"floatabs", {F(-kInf)}, F(kInf)},
    {"floatabs", {kNegativeNan}, kNan},
    // floatfract: the fraction with the value's sign
    {"floatfract", {F(3.75f)}, F(0.75f)},
    {"floatfract", {F(-1.25f)}, F(-0.25f)},
    {"floatfract", {F(-3.0f)}, F(0.0f)},
    {"floatfract", {F(kInf)}, F(0.0f)},
    {"floatfract", {kNan}, kNan},
    // floatsqroot
    {"floatsqroot", {F(2.25f)}, F(1.5f)},
    {"floatsqroot", {F(2.0f)}, F(1.41421354f)},
    {"floatsqroot", {F(-1.0f)}, kNan},
    {"floatsqroot", {F(-0.0f)}, F(-0.0f)},
    {"floatsqroot", {F(kInf)}, F(kInf)},
    // floatcmp: -1, 0, 1, and 1 when either side is NaN
    {"floatcmp", {F(1.0f), F(2.0f)}, -1},
    {"floatcmp", {F(2.0f), F(1.0f)}, 1},
    {"floatcmp", {F(2.0f), F(2.0f)}, 0},
    {"floatcmp", {F(0.0f), F(-0.0f)}, 0},
    {"floatcmp", {F(-kInf), F(kInf)}, -1},
    {"floatcmp", {F(-2.0f), F(-1.0f)}, -1},
    {"floatcmp", {kNan, F(1.0f)}, 1},
    {"floatcmp", {F(1.0f), kNan}, 1},
    {"floatcmp", {kNan, kNan}, 1},
    // floatround, mode by mode, halves on both sides of zero
    {"floatround", {F(2.5f), kRound}, 3},
    {"floatround", {F(-2.5f), kRound}, -3},
    {"floatround", {F(-0.5f), kRound}, -1},
    {"floatround", {F(2.4f), kRound}, 2},
    {"floatround", {F(-2.6f), kRound}, -3},
    {"floatround", {F(0.49999997f), kRound}, 0},
    {"floatround", {F(2.5f), kFloor}, 2},
    {"floatround", {F(-2.5f), kFloor}, -3},
    {"floatround", {F(-0.5f), kFloor}, -1},
    {"floatround", {F(2.5f), kCeil}, 3},
    {"floatround", {F(-2.5f), kCeil}, -2},
    {"floatround", {F(-0.5f), kCeil}, 0},
    {"floatround", {F(2.7f), kToZero}, 2},
    {"floatround", {F(-2.7f), kToZero}, -2},
    {"floatround", {F(-2.5f), kToZero}, -2},
    {"floatround", {F(0.5f), kUnbiased}, 0},
    {"floatround", {F(1.5f), kUnbiased}, 2},
    {"floatround", {F(2.5f), kUnbiased}, 2},
    {"floatround", {F(3.5f), kUnbiased}, 4},
    {"floatround", {F(-0.5f), kUnbiased}, 0},
    {"floatround", {F(-2.5f), kUnbiased}, -2},
    {"floatround", {F(-3.5f), kUnbiased}, -4},
    {"floatround", {F(2.6f), kUnbiased}, 3},
    {"floatround", {F(-2.4f), kUnbiased}, -2},
    {"floatround", {F(2.5f)}, 3},  // without a mode: to nearest
    // floatround: beyond a cell's range its nearest end, NaN 0
    {"floatround", {F(2147483520.0f), kRound}, 2147483520},
    {"floatround", {F(2147483648.0f), kToZero}, kCellMax},
    {"floatround", {F(-2147483648.0f), kToZero}, kCellMin},
    {"floatround", {F(3.0e9f), kFloor}, kCellMax},
    {"floatround", {F(-3.0e9f), kCeil}, kCellMin},
    {"floatround", {F(kInf), kRound}, kCellMax},
    {"floatround", {F(-kInf), kUnbiased}, kCellMin},
    {"floatround", {kNan, kRound}, 0},
};

TEST_F(FloatNatives, EachCaseGivesItsResultInPri) {
  for (const Case& c : kCases) {
    std::string args;
    for (cell a : c.args) args += " " + describe(a);
    SCOPED_TRACE(std::string(c.native) + args);
    const RunResult r = call(c.native, c.args);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.halt_code, 0);
    EXPECT_EQ(r.pri, c.want) << "got " << describe(r.pri) << ", want " << describe(c.want);
  }
}

TEST_F(FloatNatives, FloatstrReadsTheNumberAtTheStartOfAPackedOrUnpackedString) {
  const std::vector<std::pair<std::string, cell>> cases = {
      {"3.25", F(3.25f)},
      {"  -1.5e2xyz", F(-150.0f)},
      {"\t\n+2", F(2.0f)},
      {".5", F(0.5f)},
      {"5.", F(5.0f)},
      {"0.1", F(0.1f)},
      {"1.5E-1", F(0.15f)},
      {"1.5e+1", F(15.0f)},
      {"1.5e", F(1.5f)},  // an exponent needs digits
      {"2e-x", F(2.0f)},
      {"12345678901234567890", F(12345678901234567890.0f)},
      {"0000000000000000000000000000000000000000001e-1", F(0.1f)},
      {"1e40", F(kInf)},
      {"-1e40", F(-kInf)},
      {"1e99999999999", F(kInf)},
      {"0.000000000000000000000000000000000000000000000000001e52", F(10.0f)},
      {"1e-50", F(0.0f)},
      {"-1e-50", F(-0.0f)},
      {"0e999999", F(0.0f)},
      {"abc", F(0.0f)},
      {"", F(0.0f)},
      {"-", F(0.0f)},
      {".", F(0.0f)},
      {"inf", F(0.0f)},  // decimal numbers only
      {"nan", F(0.0f)},
      {"0x10", F(0.0f)},
  };
  for (const auto& [text, want] : cases) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE((packed ? "packed \"" : "unpacked \"") + text + "\"");
      b = AmxBuilder();
      b.label("main").main("main");
      indexes_.clear();
      const cell address = packed ? b.packed_string(text) : b.unpacked_string(text);
      emit_call("floatstr", {address});
      b.op(OP_HALT, 0);
      const RunResult r = run();
      ASSERT_TRUE(r.ok()) << r.message;
      EXPECT_EQ(r.pri, want) << "got " << describe(r.pri) << ", want " << describe(want);
    }
  }
}

TEST_F(FloatNatives, PrintfShowsAFloatResultWithPercentF) {
  struct Shown {
    const char* native;
    std::vector<cell> args;
    const char* format;
    const char* text;
  };
  const std::vector<Shown> shown = {
      {"floatadd", {F(1.5f), F(2.25f)}, "%f|", "3.750000|"},
      {"floatdiv", {F(1.0f), F(3.0f)}, "%.3f|", "0.333|"},
      {"float", {-7}, "%6.1f|", "  -7.0|"},
      {"floatmul", {F(1.0e10f), F(1.0f)}, "%.0f|", "10000000000|"},
      {"floatdiv", {F(1.0f), F(0.0f)}, "%f|", "inf|"},
      {"floatdiv", {F(-1.0f), F(0.0f)}, "%f|", "-inf|"},
      {"floatdiv", {F(0.0f), F(0.0f)}, "%f|", "nan|"},
      {"floatneg", {F(0.0f)}, "%.1f|", "-0.0|"},
      {"floatsqroot", {F(2.0f)}, "%.7f\n", "1.4142135\n"},
  };
  std::string want;
  for (const Shown& s : shown) {
    emit_call(s.native, s.args);
    emit_printf_pri(b.packed_string(s.format));
    want += s.text;
  }
  b.op(OP_HALT, 0);
  run_ok();
  EXPECT_EQ(out.str(), want);
}

TEST_F(FloatNatives, ResultsFeedFurtherCalls) {
  // floatround(floatsqroot(float(2) * 8.0) + 0.5, floor): results travel in PRI like any cell.
  emit_call("float", {2});
  b.op(OP_PUSH_C, F(8.0f))
      .op(OP_PUSH_PRI)
      .op(OP_PUSH_C, 8)
      .op(OP_SYSREQ_C, native("floatmul"))
      .op(OP_STACK, 12);
  b.op(OP_PUSH_PRI).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, native("floatsqroot")).op(OP_STACK, 8);
  b.op(OP_PUSH_C, F(0.5f))
      .op(OP_PUSH_PRI)
      .op(OP_PUSH_C, 8)
      .op(OP_SYSREQ_C, native("floatadd"))
      .op(OP_STACK, 12);
  b.op(OP_PUSH_C, kFloor)
      .op(OP_PUSH_PRI)
      .op(OP_PUSH_C, 8)
      .op(OP_SYSREQ_C, native("floatround"))
      .op(OP_STACK, 12);
  b.op(OP_HALT, 0);
  EXPECT_EQ(run_ok().pri, 4);
}

TEST_F(FloatNatives, WrongArgumentsStopTheRunWithANativeFailure) {
  const std::vector<std::pair<Case, const char*>> failures = {
      {{"floatround", {F(2.5f), 5}, 0}, "floatround: unknown rounding mode 5"},
      {{"floatround", {F(2.5f), -1}, 0}, "floatround: unknown rounding mode -1"},
      {{"floatround", {kNan, 9}, 0}, "floatround: unknown rounding mode 9"},
      {{"floatadd", {F(1.0f)}, 0}, "floatadd needs 2 arguments, got 1"},
      {{"floatcmp", {F(1.0f)}, 0}, "floatcmp needs 2 arguments, got 1"},
  };
  for (const auto& [c, message] : failures) {
    SCOPED_TRACE(c.native);
    const RunResult r = call(c.native, c.args);
    EXPECT_EQ(r.error, RunErrorKind::native_failure);
    EXPECT_NE(r.message.find(message), std::string::npos) << r.message;
  }
  NativeTable table;
  add_float_natives(table);
  for (const auto& [name, function] : table) {
    SCOPED_TRACE(name);
    const RunResult r = call(name, {});
    EXPECT_EQ(r.error, RunErrorKind::native_failure) << r.message;
    EXPECT_NE(r.message.find(name + " needs "), std::string::npos) << r.message;
  }
  // floatstr reads its string through the machine's checked memory access.
  const RunResult r = call("floatstr", {0x7FFFFFF0});
  EXPECT_EQ(r.error, RunErrorKind::memory_access) << r.message;
}

// include/float.inc cannot be compiled yet; this keeps its natives and amxrun's in step: every name that it
// declares with "native" (or exports with "= name") is provided, and every float native is declared there.
TEST_F(FloatNatives, FloatIncludeDeclaresExactlyTheNativesThatAmxrunProvides) {
  std::ifstream file(TESSERA_INCLUDE_DIR "/float.inc");
  ASSERT_TRUE(file) << "cannot read " TESSERA_INCLUDE_DIR "/float.inc";
  std::stringstream text;
  text << file.rdbuf();
  std::string source = text.str();
  source = std::regex_replace(source, std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/)"), " ");  // comments

  std::set<std::string> declared;
  const std::regex native_decl(R"(native\s+(?:\w+:)?(\w+)\s*\(([^)]*)\)\s*(?:=\s*(\w+))?\s*;)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), native_decl);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    declared.insert(m[3].matched ? m[3] : m[1]);
  }
  // Native operators: "operator" followed by the operator's characters, then "= name".
  const std::regex native_operator(R"(native\s+(?:\w+:)?operator\S+\s*\([^)]*\)\s*=\s*(\w+)\s*;)");
  std::size_t operators = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), native_operator);
       it != std::sregex_iterator(); ++it, ++operators)
    declared.insert((*it)[1]);
  EXPECT_EQ(operators, 5u);  // + - * / and unary -

  NativeTable table;
  add_float_natives(table);
  std::set<std::string> provided;
  for (const auto& [name, function] : table) provided.insert(name);
  EXPECT_EQ(declared, provided);

  const NativeTable host = host_natives(out, in);
  for (const std::string& name : provided)
    EXPECT_TRUE(host.contains(name)) << name << " is not in amxrun's table";
}

}  // namespace
}  // namespace tessera::test
