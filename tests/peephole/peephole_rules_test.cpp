// Every built-in optimiser rule, checked on the abstract machine: the pattern's instructions and the
// replacement's run from the same register and memory states with the same operands, and must end at the same
// place (the end, or the same jump target) and leave the same PRI, ALT, STK, FRM, HEA, data memory and live
// stack; a register that the rule declares it may change is not compared. A rule with labels is also entered
// at each label that both texts define and the pattern does not jump to itself. Also the saving of each rule
// against the opcode table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "amx_builder.h"
#include "machine.h"
#include "opcodes.h"
#include "peephole.h"

namespace tessera {
namespace {

using amx::cell;
using amx::ucell;

struct Line {
  std::string mnemonic;  // "l." for a label
  std::string operand;   // empty, a literal number, "%n", or a computed "%+nm" / "%-n"
  bool is_label() const { return mnemonic == "l."; }
};

// The lines of a rule text; the end-of-run mark "$" of a pattern is no line.
std::vector<Line> split_lines(std::string text) {
  if (!text.empty() && text.back() == '$') text.pop_back();
  std::vector<Line> lines;
  std::size_t from = 0;
  for (std::size_t bang; (bang = text.find('!', from)) != std::string::npos; from = bang + 1) {
    const std::string line = text.substr(from, bang - from);
    if (line.starts_with("l.")) {
      lines.push_back({"l.", line.substr(2)});
      continue;
    }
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
  for (const Line& line : lines)
    if (!line.is_label()) bytes += amx::fixed_size(entry_of(line.mnemonic).argform);
  return bytes;
}

// What a variable stands for, from the instruction that takes it.
enum class Kind { data_address, frame_offset, constant, label };

Kind kind_of(const Line& line) {
  const std::string& m = line.mnemonic;
  if (line.is_label() || entry_of(m).argform == amx::ArgForm::label) return Kind::label;
  if (m == "load.pri" || m == "load.alt" || m == "stor.pri" || m == "stor.alt" || m == "push")
    return Kind::data_address;
  if (m.find(".s") != std::string::npos || m.starts_with("addr.") || m == "pushaddr")
    return Kind::frame_offset;
  return Kind::constant;
}

bool is_constant_and_address(Kind a, Kind b) {
  return (a == Kind::constant && b == Kind::data_address) || (a == Kind::data_address && b == Kind::constant);
}

bool is_variable(const std::string& operand) {
  return operand.size() == 2 && operand[0] == '%';
}

// Operands as the emitters write them: hexadecimal, negative numbers in two's complement. A label variable
// stands for a label of its own name.
const std::map<Kind, std::vector<std::string>> kSamples = {
    {Kind::data_address, {"0", "8"}},
    {Kind::frame_offset, {"fffffffc", "fffffff4"}},
    {Kind::constant, {"0", "7", "fffffffd"}},
};

using Binding = std::map<std::string, std::string>;

ucell number(const std::string& hex) {
  return static_cast<ucell>(std::strtoul(hex.c_str(), nullptr, 16));
}

// A line's operand as a number: a literal, a bound variable, or a sum or negation of bound numbers.
cell operand_value(const std::string& operand, const Binding& binding) {
  if (operand[0] != '%') return static_cast<cell>(number(operand));
  if (operand[1] == '+')
    return static_cast<cell>(number(binding.at(operand.substr(0, 1) + operand[2])) +
                             number(binding.at(std::string("%") + operand[3])));
  if (operand[1] == '-') return static_cast<cell>(0u - number(binding.at(std::string("%") + operand[2])));
  return static_cast<cell>(number(binding.at(operand)));
}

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
  amx::RunResult result;
  amx::Registers regs;
  std::vector<cell> data;
  std::vector<cell> live_stack;  // from STK up to the top of memory: the frame and what was pushed
};

// The halt code at a jump target outside the lines: each target its own.
cell exit_code(const std::string& label_variable) {
  return 10 + (label_variable[1] - '0');
}

// Runs the lines from a start state, entered at their top or (with `entry`) at one of their labels. Falling
// off the end halts with 0, a jump out of the lines halts with the target's own code.
Outcome execute(const std::vector<Line>& lines, const Binding& binding, const StartState& s,
                const std::string& entry = "") {
  test::AmxBuilder b;
  b.data(s.data);
  b.label("main");
  b.op(amx::OP_PROC);
  for (cell local : s.locals) b.op(amx::OP_PUSH_C, local);
  b.op(amx::OP_CONST_PRI, s.pri);
  b.op(amx::OP_CONST_ALT, s.alt);
  if (!entry.empty()) b.op(amx::OP_JUMP, entry);
  std::set<std::string> defined, targets;
  for (const Line& line : lines) {
    if (line.is_label()) {
      b.label(line.operand);
      defined.insert(line.operand);
      continue;
    }
    const amx::OpcodeEntry& e = entry_of(line.mnemonic);
    const auto opcode = static_cast<amx::Opcode>(e.opcode);
    if (line.operand.empty()) {
      b.op(opcode);
    } else if (e.argform == amx::ArgForm::label) {
      b.op(opcode, line.operand);
      targets.insert(line.operand);
    } else {
      b.op(opcode, operand_value(line.operand, binding));
    }
  }
  b.op(amx::OP_HALT, 0);
  for (const std::string& target : targets) {
    if (defined.count(target) != 0) continue;
    b.label(target);
    b.op(amx::OP_HALT, exit_code(target));
  }
  b.main("main");
  amx::Machine m(b.build(), {});
  Outcome o{m.run_main(), m.registers(), {}, {}};
  for (cell at = 0; at < 12; at += 4) o.data.push_back(m.read_cell(at));
  for (cell at = o.regs.stk; at < static_cast<cell>(m.memory_size()); at += 4)
    o.live_stack.push_back(m.read_cell(at));
  return o;
}

// Every assignment of sample operands to the variables, the same variable taking the same operand.
std::vector<Binding> bindings_of(const std::map<std::string, Kind>& variables) {
  std::vector<Binding> all{{}};
  for (const auto& [name, kind] : variables) {
    if (kind == Kind::label) continue;
    std::vector<Binding> next;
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

// Compares two outcomes, all but the registers in `changes`.
void expect_same(const Outcome& before, const Outcome& after, std::uint8_t changes) {
  ASSERT_EQ(after.result.ok(), before.result.ok()) << after.result.message << " / " << before.result.message;
  if (!before.result.ok()) {
    EXPECT_EQ(after.result.error, before.result.error);
    return;
  }
  EXPECT_EQ(after.result.halt_code, before.result.halt_code) << "the lines end at another place";
  if ((changes & kChangesPri) == 0) {
    EXPECT_EQ(after.regs.pri, before.regs.pri);
  }
  if ((changes & kChangesAlt) == 0) {
    EXPECT_EQ(after.regs.alt, before.regs.alt);
  }
  EXPECT_EQ(after.regs.stk, before.regs.stk);
  EXPECT_EQ(after.regs.frm, before.regs.frm);
  EXPECT_EQ(after.regs.hea, before.regs.hea);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.live_stack, before.live_stack);
}

// Runs a rule's pattern and replacement from every start state, with every binding, from every entry.
void check_rule(const RuleText& rule) {
  const auto find = split_lines(rule.find);
  const auto replace = split_lines(rule.replace);
  std::map<std::string, Kind> variables;
  std::set<std::string> pattern_labels, replacement_labels, pattern_targets;
  for (const auto* lines : {&find, &replace}) {
    for (const Line& line : *lines) {
      if (line.is_label()) (lines == &find ? pattern_labels : replacement_labels).insert(line.operand);
      if (lines == &find && !line.is_label() && entry_of(line.mnemonic).argform == amx::ArgForm::label)
        pattern_targets.insert(line.operand);
      if (line.operand.empty() || line.operand[0] != '%') continue;
      if (!is_variable(line.operand)) {
        EXPECT_EQ(lines, &replace) << "a computed operand in a pattern: " << line.operand;
        continue;
      }
      const Kind kind = kind_of(line);
      const auto [it, fresh] = variables.emplace(line.operand, kind);
      // A global's address is loaded as a constant ("const.pri"): a variable that is both a constant and a
      // data address takes the data addresses.
      if (is_constant_and_address(it->second, kind)) it->second = Kind::data_address;
      EXPECT_TRUE(it->second == kind || is_constant_and_address(it->second, kind))
          << line.operand << " stands for different things";
      if (lines == &replace) {
        EXPECT_FALSE(fresh) << line.operand << " is not bound by the pattern";
      }
    }
  }
  // Entries: the top, and each label that code outside the lines jumps to (one that the pattern jumps to
  // itself is its own, such as a chain's end).
  std::vector<std::string> entries{""};
  for (const std::string& label : pattern_labels)
    if (replacement_labels.count(label) != 0 && pattern_targets.count(label) == 0) entries.push_back(label);
  for (const auto& binding : bindings_of(variables)) {
    for (const StartState& state : kStates) {
      for (const std::string& entry : entries) {
        std::string where = "state pri=" + std::to_string(state.pri) + " alt=" + std::to_string(state.alt);
        for (const auto& [name, value] : binding) where += " " + name + "=" + value;
        if (!entry.empty()) where += " entered at " + entry;
        SCOPED_TRACE(where);
        expect_same(execute(find, binding, state, entry), execute(replace, binding, state, entry),
                    rule.changes);
      }
    }
  }
}

TEST(PeepholeRules, EveryLineIsAnInstructionAndEverySavingIsTheSizeDifference) {
  const auto rules = builtin_rules();
  ASSERT_FALSE(rules.empty());
  for (const RuleText& rule : rules) {
    SCOPED_TRACE(rule.find);
    const auto find = split_lines(rule.find);
    const auto replace = split_lines(rule.replace);
    ASSERT_FALSE(find.empty());
    ASSERT_FALSE(replace.empty());
    for (const auto* lines : {&find, &replace}) {
      for (const Line& line : *lines) {
        if (line.is_label()) {
          EXPECT_TRUE(is_variable(line.operand)) << "a label that is no variable";
          continue;
        }
        const amx::OpcodeEntry& e = entry_of(line.mnemonic);
        ASSERT_NE(e.opcode, 0) << line.mnemonic;
        const bool takes_operand = e.argform == amx::ArgForm::value || e.argform == amx::ArgForm::label;
        ASSERT_TRUE(takes_operand || e.argform == amx::ArgForm::none) << line.mnemonic;
        EXPECT_EQ(!line.operand.empty(), takes_operand) << line.mnemonic;
        // A replacement line with its tab and the longest operands stays below the line buffer.
        EXPECT_LT(1 + line.mnemonic.size() + 1 + 10 + 1, 60u);
      }
    }
    EXPECT_EQ(rule.saving, code_bytes(find) - code_bytes(replace));
    EXPECT_GT(rule.saving, 0) << "a rule that saves nothing";
    // Only PRI and ALT may be declared changed.
    EXPECT_EQ(rule.changes & ~(kChangesPri | kChangesAlt), 0);
  }
}

TEST(PeepholeRules, EveryReplacementLeavesTheMachineAsItsPatternDoes) {
  for (const RuleText& rule : builtin_rules()) {
    SCOPED_TRACE(rule.find + "  =>  " + rule.replace + "  (changes " + std::to_string(rule.changes) + ")");
    check_rule(rule);
  }
}

// The check itself must see a difference where there is one: a rule that forgets what PRI held, and a jump
// taken the wrong way round.
TEST(PeepholeRules, TheComparisonCatchesARuleThatDropsARegisterOrJumpsElsewhere) {
  const Binding binding{{"%1", "8"}};
  const Outcome before = execute(split_lines("load.pri %1!push.pri!"), binding, kStates[0]);
  const Outcome after = execute(split_lines("push %1!"), binding, kStates[0]);
  EXPECT_EQ(after.live_stack, before.live_stack);
  EXPECT_NE(after.regs.pri, before.regs.pri);

  // PRI 11, ALT 22: "sless" gives 1, so "jzer" falls through; a "jsless" would jump.
  const Outcome test = execute(split_lines("sless!jzer %3!"), {}, kStates[0]);
  const Outcome wrong = execute(split_lines("jsless %3!"), {}, kStates[0]);
  const Outcome right = execute(split_lines("jsgeq %3!"), {}, kStates[0]);
  EXPECT_EQ(test.result.halt_code, 0);
  EXPECT_EQ(wrong.result.halt_code, exit_code("%3"));
  EXPECT_EQ(right.result.halt_code, 0);
}

}  // namespace
}  // namespace tessera
