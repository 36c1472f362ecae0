// The instruction set of the abstract machine: one list from which the opcode numbers, the mnemonic table of
// the assembler (`opcodelist`, sorted by name) and the table by opcode number used by the machine and the
// disassembler are all built, so that they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "amx_format.h"

namespace tessera::amx {

// How an entry's parameter text is read and how many bytes it lays out (sizes count every cell as 4 bytes).
enum class ArgForm : std::uint8_t {
  none,             // the opcode alone: 4 bytes
  value,            // the opcode and one number: 8 bytes
  value_value,      // the opcode and two numbers: 12 bytes
  label,            // the opcode and a label's code address: 8 bytes
  function_name,    // the opcode and the code address of a global function: 8 bytes
  value_label,      // no opcode: a number and a label's code address: 8 bytes ("case")
  number_filename,  // the opcode, a byte count, a number and a padded file name ("file")
  symbol_record,    // the opcode, a byte count, address, class and kind, a padded name ("symbol")
  values,           // data cells, one per number ("dump")
  number,           // a number that writes nothing ("curfile")
  ignored,          // anything, writes nothing (segment markers)
};

// The segment an entry's output belongs to.
enum class Segment : std::uint8_t { ignored = 0, code = 1, data = 2 };

// The instructions in opcode order: X(opcode, NAME, "mnemonic", argument form).
#define TESSERA_AMX_INSTRUCTIONS(X)                    \
  X(1, LOAD_PRI, "load.pri", value)                    \
  X(2, LOAD_ALT, "load.alt", value)                    \
  X(3, LOAD_S_PRI, "load.s.pri", value)                \
  X(4, LOAD_S_ALT, "load.s.alt", value)                \
  X(5, LREF_PRI, "lref.pri", value)                    \
  X(6, LREF_ALT, "lref.alt", value)                    \
  X(7, LREF_S_PRI, "lref.s.pri", value)                \
  X(8, LREF_S_ALT, "lref.s.alt", value)                \
  X(9, LOAD_I, "load.i", none)                         \
  X(10, LODB_I, "lodb.i", value)                       \
  X(11, CONST_PRI, "const.pri", value)                 \
  X(12, CONST_ALT, "const.alt", value)                 \
  X(13, ADDR_PRI, "addr.pri", value)                   \
  X(14, ADDR_ALT, "addr.alt", value)                   \
  X(15, STOR_PRI, "stor.pri", value)                   \
  X(16, STOR_ALT, "stor.alt", value)                   \
  X(17, STOR_S_PRI, "stor.s.pri", value)               \
  X(18, STOR_S_ALT, "stor.s.alt", value)               \
  X(19, SREF_PRI, "sref.pri", value)                   \
  X(20, SREF_ALT, "sref.alt", value)                   \
  X(21, SREF_S_PRI, "sref.s.pri", value)               \
  X(22, SREF_S_ALT, "sref.s.alt", value)               \
  X(23, STOR_I, "stor.i", none)                        \
  X(24, STRB_I, "strb.i", value)                       \
  X(25, LIDX, "lidx", none)                            \
  X(26, LIDX_B, "lidx.b", value)                       \
  X(27, IDXADDR, "idxaddr", none)                      \
  X(28, IDXADDR_B, "idxaddr.b", value)                 \
  X(29, ALIGN_PRI, "align.pri", value)                 \
  X(30, ALIGN_ALT, "align.alt", value)                 \
  X(31, LCTRL, "lctrl", value)                         \
  X(32, SCTRL, "sctrl", value)                         \
  X(33, MOVE_PRI, "move.pri", none)                    \
  X(34, MOVE_ALT, "move.alt", none)                    \
  X(35, XCHG, "xchg", none)                            \
  X(36, PUSH_PRI, "push.pri", none)                    \
  X(37, PUSH_ALT, "push.alt", none)                    \
  X(38, PUSH_R, "push.r", value)                       \
  X(39, PUSH_C, "push.c", value)                       \
  X(40, PUSH, "push", value)                           \
  X(41, PUSH_S, "push.s", value)                       \
  X(42, POP_PRI, "pop.pri", none)                      \
  X(43, POP_ALT, "pop.alt", none)                      \
  X(44, STACK, "stack", value)                         \
  X(45, HEAP, "heap", value)                           \
  X(46, PROC, "proc", none)                            \
  X(47, RET, "ret", none)                              \
  X(48, RETN, "retn", none)                            \
  X(49, CALL, "call", function_name)                   \
  X(50, CALL_PRI, "call.pri", none)                    \
  X(51, JUMP, "jump", label)                           \
  X(52, JREL, "jrel", value)                           \
  X(53, JZER, "jzer", label)                           \
  X(54, JNZ, "jnz", label)                             \
  X(55, JEQ, "jeq", label)                             \
  X(56, JNEQ, "jneq", label)                           \
  X(57, JLESS, "jless", label)                         \
  X(58, JLEQ, "jleq", label)                           \
  X(59, JGRTR, "jgrtr", label)                         \
  X(60, JGEQ, "jgeq", label)                           \
  X(61, JSLESS, "jsless", label)                       \
  X(62, JSLEQ, "jsleq", label)                         \
  X(63, JSGRTR, "jsgrtr", label)                       \
  X(64, JSGEQ, "jsgeq", label)                         \
  X(65, SHL, "shl", none)                              \
  X(66, SHR, "shr", none)                              \
  X(67, SSHR, "sshr", none)                            \
  X(68, SHL_C_PRI, "shl.c.pri", value)                 \
  X(69, SHL_C_ALT, "shl.c.alt", value)                 \
  X(70, SHR_C_PRI, "shr.c.pri", value)                 \
  X(71, SHR_C_ALT, "shr.c.alt", value)                 \
  X(72, SMUL, "smul", none)                            \
  X(73, SDIV, "sdiv", none)                            \
  X(74, SDIV_ALT, "sdiv.alt", none)                    \
  X(75, UMUL, "umul", none)                            \
  X(76, UDIV, "udiv", none)                            \
  X(77, UDIV_ALT, "udiv.alt", none)                    \
  X(78, ADD, "add", none)                              \
  X(79, SUB, "sub", none)                              \
  X(80, SUB_ALT, "sub.alt", none)                      \
  X(81, AND, "and", none)                              \
  X(82, OR, "or", none)                                \
  X(83, XOR, "xor", none)                              \
  X(84, NOT, "not", none)                              \
  X(85, NEG, "neg", none)                              \
  X(86, INVERT, "invert", none)                        \
  X(87, ADD_C, "add.c", value)                         \
  X(88, SMUL_C, "smul.c", value)                       \
  X(89, ZERO_PRI, "zero.pri", none)                    \
  X(90, ZERO_ALT, "zero.alt", none)                    \
  X(91, ZERO, "zero", value)                           \
  X(92, ZERO_S, "zero.s", value)                       \
  X(93, SIGN_PRI, "sign.pri", none)                    \
  X(94, SIGN_ALT, "sign.alt", none)                    \
  X(95, EQ, "eq", none)                                \
  X(96, NEQ, "neq", none)                              \
  X(97, LESS, "less", none)                            \
  X(98, LEQ, "leq", none)                              \
  X(99, GRTR, "grtr", none)                            \
  X(100, GEQ, "geq", none)                             \
  X(101, SLESS, "sless", none)                         \
  X(102, SLEQ, "sleq", none)                           \
  X(103, SGRTR, "sgrtr", none)                         \
  X(104, SGEQ, "sgeq", none)                           \
  X(105, EQ_C_PRI, "eq.c.pri", value)                  \
  X(106, EQ_C_ALT, "eq.c.alt", value)                  \
  X(107, INC_PRI, "inc.pri", none)                     \
  X(108, INC_ALT, "inc.alt", none)                     \
  X(109, INC, "inc", value)                            \
  X(110, INC_S, "inc.s", value)                        \
  X(111, INC_I, "inc.i", none)                         \
  X(112, DEC_PRI, "dec.pri", none)                     \
  X(113, DEC_ALT, "dec.alt", none)                     \
  X(114, DEC, "dec", value)                            \
  X(115, DEC_S, "dec.s", value)                        \
  X(116, DEC_I, "dec.i", none)                         \
  X(117, MOVS, "movs", value)                          \
  X(118, CMPS, "cmps", value)                          \
  X(119, FILL, "fill", value)                          \
  X(120, HALT, "halt", value)                          \
  X(121, BOUNDS, "bounds", value)                      \
  X(122, SYSREQ_PRI, "sysreq.pri", none)               \
  X(123, SYSREQ_C, "sysreq.c", value)                  \
  X(124, FILE, "file", number_filename)                \
  X(125, LINE, "line", value_value)                    \
  X(126, SYMBOL, "symbol", symbol_record)              \
  X(127, SRANGE, "srange", value_value)                \
  X(128, JUMP_PRI, "jump.pri", none)                   \
  X(129, SWITCH, "switch", label)                      \
  X(130, CASETBL, "casetbl", none)                     \
  X(131, SWAP_PRI, "swap.pri", none)                   \
  X(132, SWAP_ALT, "swap.alt", none)                   \
  X(133, PUSHADDR, "pushaddr", value)                  \
  X(134, NOP, "nop", none)

// The pseudo-instructions, which have no opcode: X("mnemonic", segment, argument form).
#define TESSERA_AMX_PSEUDO_INSTRUCTIONS(X) \
  X("case", code, value_label)             \
  X("curfile", code, number)               \
  X("dump", data, values)                  \
  X("code", ignored, ignored)              \
  X("data", ignored, ignored)              \
  X("stksize", ignored, ignored)

enum Opcode : cell {
#define TESSERA_AMX_ENUM(num, NAME, text, form) OP_##NAME = num,
  TESSERA_AMX_INSTRUCTIONS(TESSERA_AMX_ENUM)
#undef TESSERA_AMX_ENUM
};

constexpr cell OP_FIRST = OP_LOAD_PRI;
constexpr cell OP_LAST = OP_NOP;
constexpr std::size_t OPCODE_COUNT = 134;  // real instructions, opcodes 1 to 134
constexpr std::size_t MNEMONIC_COUNT = 140;  // real and pseudo-instructions: `opcodelist` entries 1 to 140

// One entry of the mnemonic table.
struct OpcodeEntry {
  cell opcode = 0;  // 0 for pseudo-instructions and for the "not found" entry
  std::string_view mnemonic;
  Segment segment = Segment::ignored;
  ArgForm argform = ArgForm::none;
};

// The mnemonic table: entry 0 is "not found" (no name); entries 1 to 140 sorted by name under case-insensitive
// comparison. `find_opcode` reaches them through a hash table built from it at compile time.
extern const std::array<OpcodeEntry, MNEMONIC_COUNT + 1> opcodelist;

// The index in `opcodelist` of a word, compared case-insensitively; 0 when the word has 30 or more characters
// or is not in the table.
std::size_t find_opcode(std::string_view word);

// Every entry with a name, in list order: the instructions by opcode (opcode n at n - 1), then the
// pseudo-instructions.
extern const std::array<OpcodeEntry, MNEMONIC_COUNT> listed_entries;

// The entry of a real instruction by its opcode, or nullptr for a number that is no opcode. The code
// generator asks for every instruction it writes, so this is inline.
inline const OpcodeEntry* opcode_entry(cell opcode) {
  if (opcode < OP_FIRST || opcode > OP_LAST) return nullptr;
  return &listed_entries[static_cast<std::size_t>(opcode - 1)];
}

// Case-insensitive ordering of mnemonics: negative, zero or positive like strcmp.
constexpr int compare_mnemonics(std::string_view a, std::string_view b) {
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (std::size_t i = 0;; ++i) {
    if (i == a.size() || i == b.size()) return a.size() == b.size() ? 0 : (i == a.size() ? -1 : 1);
    const auto ca = static_cast<unsigned char>(lower(a[i]));
    const auto cb = static_cast<unsigned char>(lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

// Bytes an instruction of a fixed-size argument form takes in the code; 0 for the forms without output and for
// the debug records, whose size depends on their byte count.
constexpr cell fixed_size(ArgForm form) {
  switch (form) {
    case ArgForm::none: return 4;
    case ArgForm::value: return 8;
    case ArgForm::value_value: return 12;
    case ArgForm::label: return 8;
    case ArgForm::function_name: return 8;
    case ArgForm::value_label: return 8;
    default: return 0;
  }
}

}  // namespace tessera::amx
