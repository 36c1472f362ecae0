// Arithmetic, logic, shifts and comparisons: PRI and ALT after one instruction on given registers.
#include "machine_fixture.h"

namespace tessera::test {
namespace {

// Written as -2147483647 - 1 so that the whole expression stays an int, because the literal
// 2147483648 alone does not fit in a 32-bit int.
constexpr cell kMin = -2147483647 - 1;
constexpr cell kMax = 2147483647;

// One row of a table test: the opcode, the values loaded into PRI and ALT before it, and both
// registers expected after it. An opcode that leaves a register alone lists that register's input
// again as its expected value.
struct BinaryCase {
  Opcode op;
  cell pri, alt;
  cell want_pri, want_alt;
};

class Arithmetic : public MachineTest {
 protected:
  // Each row builds its own program: const.pri, const.alt, the opcode under test, then halt 0. The
  // builder is replaced first, because without that the instructions of earlier rows would pile up
  // in the same program.
  void check(const BinaryCase& c) {
    AmxBuilder fresh;
    b = fresh;
    b.label("main").main("main").op(OP_CONST_PRI, c.pri).op(OP_CONST_ALT, c.alt).op(c.op).op(OP_HALT, 0);
    const Registers& r = run_ok();
    // Names the mnemonic and both inputs, so that a failing row of a table can be told from the
    // others.
    const std::string what = std::string(opcode_entry(c.op)->mnemonic) + " with PRI " + std::to_string(c.pri) +
                             ", ALT " + std::to_string(c.alt);
    EXPECT_EQ(r.pri, c.want_pri) << what;
    EXPECT_EQ(r.alt, c.want_alt) << what;
  }
};

// Floored division rounds the quotient toward minus infinity, so the remainder takes the divisor's
// sign. For -7 / 2 that gives -4 with remainder 1, since -4 * 2 + 1 = -7. For kMax / kMin the
// quotient is -1 and the remainder is kMax - (-1 * kMin) = -1. kMin / -1 wraps back to kMin with
// remainder 0. In the unsigned rows, -1 counts as 0xFFFFFFFF, so dividing it by 2 gives 0x7FFFFFFF
// with remainder 1.
TEST_F(Arithmetic, DivisionIsFlooredAndLeavesTheRemainderInAlt) {
  const BinaryCase cases[] = {
      {OP_SDIV, 7, 2, 3, 1},
      {OP_SDIV, -7, 2, -4, 1},
      {OP_SDIV, 7, -2, -4, -1},
      {OP_SDIV, -7, -2, 3, -1},
      {OP_SDIV, -6, 3, -2, 0},
      {OP_SDIV, 0, -5, 0, 0},
      {OP_SDIV, kMin, -1, kMin, 0},
      {OP_SDIV, kMin, 2, kMin / 2, 0},
      {OP_SDIV, kMax, kMin, -1, -1},
      // sdiv.alt divides ALT by PRI.
      {OP_SDIV_ALT, 2, -7, -4, 1},
      {OP_SDIV_ALT, -2, 7, -4, -1},
      {OP_SDIV_ALT, 3, 10, 3, 1},
      // Unsigned: all 32 bits are magnitude.
      {OP_UDIV, -1, 2, kMax, 1},
      {OP_UDIV, 7, -1, 0, 7},
      {OP_UDIV_ALT, 16, -16, 0x0FFFFFFF, 0},
  };
  for (const BinaryCase& c : cases) check(c);
}

// Results keep only the low 32 bits. For example, kMax + 1 gives kMin, 0x10000 * 0x10000 = 2^32
// gives 0, and the unsigned 0xFFFFFFFF squared leaves 1. xchg and the move opcodes are checked
// here too, since they also write to both registers.
TEST_F(Arithmetic, AddSubtractMultiplyWrapAround) {
  const BinaryCase cases[] = {
      {OP_ADD, kMax, 1, kMin, 1},         {OP_SUB, 5, 7, -2, 7},
      {OP_SUB, kMin, 1, kMax, 1},         {OP_SUB_ALT, 5, 7, 2, 7},
      {OP_SMUL, -3, 7, -21, 7},           {OP_SMUL, 0x10000, 0x10000, 0, 0x10000},
      {OP_UMUL, -1, -1, 1, -1},           {OP_XCHG, 1, 2, 2, 1},
      {OP_MOVE_PRI, 1, 2, 2, 2},          {OP_MOVE_ALT, 1, 2, 1, 1},
  };
  for (const BinaryCase& c : cases) check(c);
}

// PRI is shifted by ALT. A count of 33 acts as 1, so 1 << 33 gives 2. shr fills from the left with
// zeros, so -8 (0xFFFFFFF8) >> 1 gives 0x7FFFFFFC. sshr copies the sign bit instead, so the same
// shift gives -4, and kMin >> 31 gives -1 where shr gives 1.
TEST_F(Arithmetic, BitwiseAndShiftsTakeTheCountModulo32) {
  const BinaryCase cases[] = {
      {OP_AND, 0x0FF0, 0x00FF, 0x00F0, 0x00FF},
      {OP_OR, 0x0F00, 0x00F0, 0x0FF0, 0x00F0},
      {OP_XOR, 0x0FF0, 0x00FF, 0x0F0F, 0x00FF},
      {OP_SHL, 1, 4, 16, 4},
      {OP_SHL, 1, 33, 2, 33},
      {OP_SHR, -8, 1, 0x7FFFFFFC, 1},
      {OP_SSHR, -8, 1, -4, 1},
      {OP_SSHR, kMin, 31, -1, 31},
      {OP_SHR, kMin, 31, 1, 31},
  };
  for (const BinaryCase& c : cases) check(c);
}

// Each comparison tests PRI against ALT, puts 1 or 0 in PRI and leaves ALT as it was. For example,
// the unsigned geq of 0 against -1 gives 0, because -1 is 0xFFFFFFFF.
TEST_F(Arithmetic, ComparisonsSignedAndUnsigned) {
  const BinaryCase cases[] = {
      {OP_EQ, 3, 3, 1, 3},     {OP_NEQ, 3, 3, 0, 3},    {OP_EQ, 3, 4, 0, 4},
      // -1 is the largest unsigned value and the smallest of these signed ones.
      {OP_LESS, -1, 1, 0, 1},  {OP_SLESS, -1, 1, 1, 1}, {OP_LEQ, 1, 1, 1, 1},
      {OP_SLEQ, 2, 1, 0, 1},   {OP_GRTR, -1, 1, 1, 1},  {OP_SGRTR, -1, 1, 0, 1},
      {OP_GEQ, 0, -1, 0, -1},  {OP_SGEQ, 0, -1, 1, -1}, {OP_SGEQ, -1, -1, 1, -1},
  };
  for (const BinaryCase& c : cases) check(c);
}

TEST_F(Arithmetic, UnaryAndConstantOperandForms) {
  // Each result is pushed so that all of them can be read back from the stack at the end. sign.pri
  // sign-extends the low byte only, so 0x17F gives 0x7F = 127. shr.c.pri shifts in zeros, so -16
  // >> 28 gives 0xF. The first ALT chain goes 0xFF to -1, then -2, then -1 again.
  b.op(OP_CONST_PRI, 5).op(OP_NEG).op(OP_PUSH_PRI)                // -5
      .op(OP_CONST_PRI, 0).op(OP_NOT).op(OP_PUSH_PRI)              // 1
      .op(OP_CONST_PRI, 9).op(OP_NOT).op(OP_PUSH_PRI)              // 0
      .op(OP_CONST_PRI, 0).op(OP_INVERT).op(OP_PUSH_PRI)           // -1
      .op(OP_CONST_PRI, kMax).op(OP_ADD_C, 1).op(OP_PUSH_PRI)      // kMin
      .op(OP_CONST_PRI, -6).op(OP_SMUL_C, 7).op(OP_PUSH_PRI)       // -42
      .op(OP_CONST_PRI, 0x80).op(OP_SIGN_PRI).op(OP_PUSH_PRI)      // -128
      .op(OP_CONST_PRI, 0x17F).op(OP_SIGN_PRI).op(OP_PUSH_PRI)     // 127
      .op(OP_CONST_PRI, 3).op(OP_SHL_C_PRI, 4).op(OP_PUSH_PRI)     // 48
      .op(OP_CONST_PRI, -16).op(OP_SHR_C_PRI, 28).op(OP_PUSH_PRI)  // 15
      .op(OP_CONST_PRI, kMax).op(OP_INC_PRI).op(OP_PUSH_PRI)       // kMin
      .op(OP_CONST_PRI, kMin).op(OP_DEC_PRI).op(OP_PUSH_PRI)       // kMax
      .op(OP_CONST_PRI, 12).op(OP_EQ_C_PRI, 12).op(OP_PUSH_PRI)    // 1
      .op(OP_CONST_ALT, 12).op(OP_EQ_C_ALT, 13).op(OP_PUSH_PRI)    // 0
      .op(OP_CONST_ALT, 0xFF).op(OP_SIGN_ALT).op(OP_SHL_C_ALT, 1).op(OP_INC_ALT).op(OP_PUSH_ALT)  // -1
      .op(OP_CONST_ALT, -1).op(OP_SHR_C_ALT, 1).op(OP_DEC_ALT).op(OP_PUSH_ALT)                    // kMax - 1
      .op(OP_ZERO_PRI).op(OP_ZERO_ALT).op(OP_HALT, 0);
  const Registers& r = run_ok();
  // The closing zero.pri and zero.alt make these checks independent of the last values the
  // registers held.
  EXPECT_EQ(r.pri, 0);
  EXPECT_EQ(r.alt, 0);
  // One value for each of the sixteen pushes, in push order. Push i lies at stk + 4 * (15 - i), so
  // -5 is at stk + 60 and kMax - 1 is at stk itself.
  const std::vector<cell> want = {-5, 1, 0, -1, kMin, -42, -128, 127, 48, 15, kMin, kMax, 1, 0, -1, kMax - 1};
  // The stack grows downward: the last push is on top.
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(memory_cell(r.stk + static_cast<cell>(4 * (want.size() - 1 - i))), want[i]) << "push " << i;
}

}  // namespace
}  // namespace tessera::test
