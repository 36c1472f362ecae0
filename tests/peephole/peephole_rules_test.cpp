// Every built-in optimiser rule, checked on the abstract machine: the pattern's instructions and the
// replacement's run from the same register and memory states with the same operands, and must leave the same
// PRI, ALT, STK, FRM, HEA, data memory and live stack. Also the saving of each rule against the opcode table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "amx_builder.h"
#include "machine.h"
#include "opcodes.h"
#include "peephole.h"

namespace tessera {
namespace {

using amx::cell;

struct Line {
  std::string mnemonic;
  std::string operand;  // empty, a literal number or "%n"
};

std::vector<Line> split_lines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t from = 0;
  for (std::size_t bang; (bang = text.find('!', from)) != std::string::npos; from = bang + 1) {
    const std::string line = text.substr(from, bang - from);
    const std::size_t space = line.find(' ');
    lines.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  EXPECT_EQ(from, text.size()) << "text after the last line end: " << text;
  return lines;
}

const amx::OpcodeEntry& entry_of(const std::string& mnemonic) {
  return amx::opcodelist[amx::find_opcode(mnemonic)];
}

cell code_bytes(const std::vector<Line>& lines) {
  cell bytes = 0;
  for (const Line& line : lines) bytes += amx::fixed_size(entry_of(line.mnemonic).argform);
  return bytes;
}

// What a variable stands for, from the instruction that takes it.
enum class Kind { data_address, frame_offset, constant };

Kind kind_of(const std::string& mnemonic) {
  if (mnemonic == "load.pri" || mnemonic == "load.alt" || mnemonic == "stor.pri" || mnemonic == "stor.alt" ||
      mnemonic == "push")
    return Kind::data_address;
  if (mnemonic.find(".s") != std::string::npos || mnemonic.starts_with("addr.") || mnemonic == "pushaddr")
    return Kind::frame_offset;
  return Kind::constant;
}

// Operands as the emitters write them: hexadecimal, negative numbers in two's complement.
const std::map<Kind, std::vector<std::string>> kSamples = {
    {Kind::data_address, {"0", "8"}},
    {Kind::frame_offset, {"fffffffc", "fffffff4"}},
    {Kind::constant, {"0", "7", "fffffffd"}},
};

struct StartState {
  cell pri, alt;
  std::vector<cell> data;    // three data cells, at 0, 4 and 8
  std::vector<cell> locals;  // at -4, -8, -12 and -16 from the frame
};

const StartState kStates[] = {
    {11, 22, {100, 200, 300}, {-1, -2, -3, -4}},
    {0, -5, {0, 8, 4}, {8, 0, -7, 1}},
    {8, 4, {-9, 4, 0}, {4, 4, 12, -12}},
};

struct Outcome {
  amx::Registers regs;
  std::vector<cell> data;
  std::vector<cell> live_stack;  // from STK up to the top of memory: the frame and what was pushed
};

Outcome execute(const std::vector<Line>& lines, const std::map<std::string, std::string>& binding,
                const StartState& s) {
  test::AmxBuilder b;
  b.data(s.data);
  b.label("main");
  b.op(amx::OP_PROC);
  for (cell local : s.locals) b.op(amx::OP_PUSH_C, local);
  b.op(amx::OP_CONST_PRI, s.pri);
  b.op(amx::OP_CONST_ALT, s.alt);
  for (const Line& line : lines) {
    const amx::OpcodeEntry& e = entry_of(line.mnemonic);
    if (line.operand.empty()) {
      b.op(static_cast<amx::Opcode>(e.opcode));
    } else {
      const std::string text = line.operand[0] == '%' ? binding.at(line.operand) : line.operand;
      b.op(static_cast<amx::Opcode>(e.opcode), static_cast<cell>(std::strtoul(text.c_str(), nullptr, 16)));
    }
  }
  b.op(amx::OP_HALT, 0);
  b.main("main");
  amx::Machine m(b.build(), {});
  const amx::RunResult r = m.run_main();
  EXPECT_TRUE(r.ok()) << r.message;
  Outcome o{m.registers(), {}, {}};
  for (cell at = 0; at < 12; at += 4) o.data.push_back(m.read_cell(at));
  for (cell at = o.regs.stk; at < static_cast<cell>(m.memory_size()); at += 4) o.live_stack.push_back(m.read_cell(at));
  return o;
}

// Every assignment of sample operands to the variables, the same variable taking the same operand.
std::vector<std::map<std::string, std::string>> bindings_of(const std::map<std::string, Kind>& variables) {
  std::vector<std::map<std::string, std::string>> all{{}};
  for (const auto& [name, kind] : variables) {
    std::vector<std::map<std::string, std::string>> next;
    for (const auto& partial : all) {
      for (const std::string& sample : kSamples.at(kind)) {
        auto extended = partial;
        extended[name] = sample;
        next.push_back(extended);
      }
    }
    all = next;
  }
  return all;
}

TEST(PeepholeRules, EveryLineIsAnInstructionAndEverySavingIsTheSizeDifference) {
  const auto rules = builtin_rules();
  ASSERT_FALSE(rules.empty());
  for (const PackedRule& rule : rules) {
    SCOPED_TRACE(rule.find);
    const auto find = split_lines(rule.find);
    const auto replace = split_lines(rule.replace);
    ASSERT_FALSE(find.empty());
    ASSERT_FALSE(replace.empty());
    for (const auto* lines : {&find, &replace}) {
      for (const Line& line : *lines) {
        const amx::OpcodeEntry& e = entry_of(line.mnemonic);
        ASSERT_NE(e.opcode, 0) << line.mnemonic;
        const bool takes_operand = e.argform == amx::ArgForm::value;
        ASSERT_TRUE(takes_operand || e.argform == amx::ArgForm::none) << line.mnemonic;
        EXPECT_EQ(!line.operand.empty(), takes_operand) << line.mnemonic;
        // A replacement line with its tab and the longest operands stays below the line buffer.
        EXPECT_LT(1 + line.mnemonic.size() + 1 + 10 + 1, 60u);
      }
    }
    EXPECT_EQ(rule.saving, code_bytes(find) - code_bytes(replace));
    EXPECT_GT(rule.saving, 0) << "a rule that saves nothing";
  }
}

TEST(PeepholeRules, EveryReplacementLeavesTheMachineAsItsPatternDoes) {
  for (const PackedRule& rule : builtin_rules()) {
    SCOPED_TRACE(std::string(rule.find) + "  =>  " + rule.replace);
    const auto find = split_lines(rule.find);
    const auto replace = split_lines(rule.replace);
    std::map<std::string, Kind> variables;
    for (const auto* lines : {&find, &replace}) {
      for (const Line& line : *lines) {
        if (line.operand.empty() || line.operand[0] != '%') continue;
        const Kind kind = kind_of(line.mnemonic);
        const auto [it, fresh] = variables.emplace(line.operand, kind);
        EXPECT_EQ(it->second, kind) << line.operand << " stands for different things";
        if (lines == &replace) {
          EXPECT_FALSE(fresh) << line.operand << " is not bound by the pattern";
        }
      }
    }
    for (const auto& binding : bindings_of(variables)) {
      for (const StartState& state : kStates) {
        const Outcome before = execute(find, binding, state);
        const Outcome after = execute(replace, binding, state);
        std::string where = "state pri=" + std::to_string(state.pri) + " alt=" + std::to_string(state.alt);
        for (const auto& [name, value] : binding) where += " " + name + "=" + value;
        SCOPED_TRACE(where);
        EXPECT_EQ(after.regs.pri, before.regs.pri);
        EXPECT_EQ(after.regs.alt, before.regs.alt);
        EXPECT_EQ(after.regs.stk, before.regs.stk);
        EXPECT_EQ(after.regs.frm, before.regs.frm);
        EXPECT_EQ(after.regs.hea, before.regs.hea);
        EXPECT_EQ(after.data, before.data);
        EXPECT_EQ(after.live_stack, before.live_stack);
      }
    }
  }
}

// The check itself must see a difference where there is one: a rule that forgets what PRI held.
TEST(PeepholeRules, TheComparisonCatchesARuleThatDropsARegister) {
  const auto find = split_lines("load.pri %1!push.pri!");
  const auto replace = split_lines("push %1!");
  const Outcome before = execute(find, {{"%1", "8"}}, kStates[0]);
  const Outcome after = execute(replace, {{"%1", "8"}}, kStates[0]);
  EXPECT_EQ(after.live_stack, before.live_stack);
  EXPECT_NE(after.regs.pri, before.regs.pri);
}

}  // namespace
}  // namespace tessera
