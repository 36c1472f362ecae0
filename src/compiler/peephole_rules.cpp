// The optimiser's rule set, written as families over the lists of loaders, comparisons and operators below
// rather than rule by rule. The rules are tried in the order built here: at one line the first matching rule
// wins, so each family with longer patterns comes before the shorter ones that match a prefix of them.
//
// Most rules keep PRI, ALT, the stack and memory exactly as the lines they replace. A rule that leaves a
// register changed says so (`changes`), and relies on what the code generator guarantees about the place its
// pattern can only come from:
//
// - PRI after a "jzer" that tests a comparison, a "!" or a logical chain's result: a "jzer" closes a
//   condition (if, while, do, for; its false label leads to a statement), an operand of "&&" or "||" (both of
//   its targets load PRI: the next operand, or the chain's 0 or 1) or the test of "?:" (both branches load
//   PRI). Conditions that jump on "jnz" (assert, a tag's own "!") are left alone: a failed assertion halts
//   with PRI as the test left it.
// - PRI at the end of a staged run that ends in "push.pri": such a run is a call's argument (the next
//   argument's code or the call's own "push.c" follows), or the left operand pushed before a call, whose
//   result replaces PRI. An expression leaves its value in PRI, never on the stack, so no other run ends so.
// - ALT after "add", "smul", "and", "or", "xor", "sub.alt" and after an array element's address: the code
//   that follows sets ALT before it reads it (a further operand is popped into ALT, a store pops its address,
//   a user-defined operator takes both operands freshly). Comparisons are not in this list, since a chain of
//   comparisons (a < b < c) reads the right operand in ALT after each comparison; nor "sdiv.alt", whose ALT
//   is the remainder.
#include <initializer_list>
#include <string>
#include <vector>

#include "peephole.h"

namespace tessera {

namespace {

// An instruction that loads PRI from an operand without reading PRI or ALT, with its forms that load ALT and
// that push the same value. "%" stands for the operand's variable.
struct Loader {
  const char* pri;
  const char* alt;
  const char* push;
};

constexpr Loader kLoad = {"load.pri %", "load.alt %", "push %"};         // a global variable
constexpr Loader kLoadS = {"load.s.pri %", "load.s.alt %", "push.s %"};  // a local or an argument
constexpr Loader kConst = {"const.pri %", "const.alt %", "push.c %"};    // a constant, a global's address
constexpr Loader kAddr = {"addr.pri %", "addr.alt %", "pushaddr %"};     // a local's address
constexpr Loader kZero = {"zero.pri", "zero.alt", "push.c 0"};

// The lists below say where each loader occurs in the code the generator writes, as the optimiser report
// counts it; a family takes the list of its operand's place, so that it holds no rule that never fires.
// A left operand that is pushed is a variable: a constant left operand goes to ALT without the stack.
constexpr Loader kPushedOperands[] = {kLoad, kLoadS};
// A right operand loaded directly: a variable or a constant.
constexpr Loader kRightOperands[] = {kLoad, kLoadS, kConst, kZero};
// The right operand of a commutative operator: a constant one goes to ALT without the stack.
constexpr Loader kCommutedOperands[] = {kLoad, kLoadS};
// Any value that may be pushed or follow a push.
constexpr Loader kValues[] = {kLoad, kLoadS, kConst, kAddr};
constexpr Loader kAnyLoaders[] = {kLoad, kLoadS, kConst, kAddr, kZero};

// An array's address as indexing pushes it: a global array, a local one (both with their size, so the index
// is checked) and an array argument (of unknown size: no check). The index is a local variable.
struct ArrayBase {
  Loader base;
  bool checked;
};

constexpr ArrayBase kArrayBases[] = {{kConst, true}, {kAddr, true}, {kLoadS, false}};

// A signed comparison as the generator writes it for a < b: after "pop.alt" ALT holds a and PRI b, "xchg"
// turns them round and the comparison leaves 0 or 1 in PRI. The jumps taken when the comparison is false:
// with the registers exchanged (PRI a, ALT b), and as they stand before the "xchg" (PRI b, ALT a).
struct Comparison {
  const char* op;
  const char* jump_if_false;
  const char* jump_if_false_unexchanged;
};

constexpr Comparison kComparisons[] = {
    {"sless", "jsgeq", "jsleq"},
    {"sleq", "jsgrtr", "jsless"},
    {"sgrtr", "jsleq", "jsgeq"},
    {"sgeq", "jsless", "jsgrtr"},
};

// Equality needs no exchange: the jump taken when it is false.
struct Equality {
  const char* op;
  const char* jump_if_false;
};

constexpr Equality kEqualities[] = {{"eq", "jneq"}, {"neq", "jeq"}};

// Binary operators whose operands may change places: PRI op ALT is ALT op PRI.
constexpr const char* kCommutative[] = {"add", "smul", "and", "or", "xor"};

// A loader's text for the variable %n.
std::string with(const char* form, int variable) {
  std::string text;
  for (const char* p = form; *p != '\0'; ++p) {
    if (*p == '%') {
      text += '%';
      text += static_cast<char>('0' + variable);
    } else {
      text += *p;
    }
  }
  return text;
}

class RuleSet {
 public:
  // Adds a rule of a family; a member that would save nothing (zero.pri pushed is as long as push.c 0) is
  // left out.
  void add(const std::string& find, const std::string& replace, std::uint8_t changes = kKeepsRegisters) {
    const std::int32_t saving = rule_text_size(find) - rule_text_size(replace);
    if (saving > 0) rules_.push_back({find, replace, saving, changes});
  }
  std::vector<RuleText> take() { return std::move(rules_); }

 private:
  std::vector<RuleText> rules_;
};

// Array elements: the address of cell i is base + i * 4, the base pushed while the index is computed, and
// "bounds" checks the index first (not at -d0, nor for an array of unknown size). "lidx" and "idxaddr" do the
// scaling, the addition and the load in one, with the base in ALT.
void add_indexing(RuleSet& r, const std::string& before, const std::string& base_to_alt, bool checked) {
  const std::string index = with(kLoadS.pri, 2);
  const std::string check = checked ? "bounds %3!" : "";
  const std::string lines = before + index + "!" + check + "shl.c.pri 2!pop.alt!add!";
  const std::string kept = base_to_alt + index + "!" + check;
  r.add(lines + "load.i!", kept + "lidx!");
  r.add(lines, kept + "idxaddr!");
}

// Both operands of a binary operator loaded directly: "L1 x, push, L2 y, pop.alt" and what follows.
void add_two_loaded_operands(RuleSet& r) {
  for (const Loader& left : kPushedOperands) {
    const std::string l1 = with(left.pri, 1);
    const std::string l1_alt = with(left.alt, 1);
    for (const Loader& right : kRightOperands) {
      const std::string l2 = with(right.pri, 2);
      const std::string operands = l1 + "!push.pri!" + l2 + "!pop.alt!";
      // A comparison in a condition: the jump compares the registers itself.
      for (const Comparison& cmp : kComparisons) {
        r.add(operands + "xchg!" + cmp.op + "!jzer %3!",
              l1_alt + "!" + l2 + "!" + cmp.jump_if_false_unexchanged + " %3!", kChangesPri | kChangesAlt);
      }
      // Operands that the operator takes exchanged (shifts, comparisons): load them into the other registers.
      r.add(operands + "xchg!", l1 + "!" + with(right.alt, 2) + "!");
    }
    for (const Loader& right : kCommutedOperands) {
      const std::string l2 = with(right.pri, 2);
      for (const Equality& eq : kEqualities) {
        r.add(l1 + "!push.pri!" + l2 + "!pop.alt!" + eq.op + "!jzer %3!",
              l1_alt + "!" + l2 + "!" + eq.jump_if_false + " %3!", kChangesPri);
      }
    }
    // A constant subtracted is a negative constant added.
    r.add(l1 + "!push.pri!const.pri %2!pop.alt!sub.alt!", l1 + "!add.c %-2!", kChangesAlt);
  }
  for (const ArrayBase& array : kArrayBases) {
    add_indexing(r, with(array.base.pri, 1) + "!push.pri!", with(array.base.alt, 1) + "!", array.checked);
  }
  for (const Loader& left : kValues) {
    for (const Loader& right : kRightOperands) {
      const std::string l2 = with(right.pri, 2);
      r.add(with(left.pri, 1) + "!push.pri!" + l2 + "!pop.alt!", with(left.alt, 1) + "!" + l2 + "!");
    }
  }
}

// The left operand computed into PRI, the right one loaded directly.
void add_loaded_right_operand(RuleSet& r) {
  // A constant subtracted is a negative constant added.
  r.add("push.pri!const.pri %1!pop.alt!sub.alt!", "add.c %-1!", kChangesAlt);
  for (const Loader& right : kRightOperands) {
    const std::string l2 = with(right.pri, 2);
    const std::string l2_alt = with(right.alt, 2);
    const std::string operands = "push.pri!" + l2 + "!pop.alt!";
    for (const Comparison& cmp : kComparisons) {
      r.add(operands + "xchg!" + cmp.op + "!jzer %3!", l2_alt + "!" + cmp.jump_if_false + " %3!",
            kChangesPri);
    }
    r.add(operands + "xchg!", l2_alt + "!");
    // (A constant subtracted is added negated, above.)
    if (right.pri != kConst.pri) r.add(operands + "sub.alt!", l2_alt + "!sub!", kChangesAlt);
  }
  for (const Loader& right : kCommutedOperands) {
    const std::string l2 = with(right.pri, 2);
    const std::string l2_alt = with(right.alt, 2);
    const std::string operands = "push.pri!" + l2 + "!pop.alt!";
    for (const Equality& eq : kEqualities) {
      r.add(operands + eq.op + "!jzer %3!", l2_alt + "!" + eq.jump_if_false + " %3!",
            kChangesPri | kChangesAlt);
    }
    for (const char* op : kCommutative) r.add(operands + op + "!", l2_alt + "!" + op + "!", kChangesAlt);
  }
  add_indexing(r, "push.pri!", "move.alt!", true);
  add_indexing(r, "push.pri!", "move.alt!", false);
  for (const Loader& right : kAnyLoaders) {
    const std::string l2 = with(right.pri, 2);
    r.add("push.pri!" + l2 + "!pop.alt!", "move.alt!" + l2 + "!");
  }
}

// A value loaded and pushed: pushed straight from its source when PRI is loaded anew right after, or when the
// run ends (a call's argument).
void add_pushes(RuleSet& r) {
  for (const Loader& value : kValues) {
    const std::string l1 = with(value.pri, 1);
    const std::string push = with(value.push, 1);
    for (const Loader& next : kValues) {
      const std::string l2 = with(next.pri, 2);
      r.add(l1 + "!push.pri!" + l2 + "!", push + "!" + l2 + "!");
    }
    r.add(l1 + "!push.pri!$", push + "!", kChangesPri);
  }
  // A value copied to the heap for a variable argument: the cell's address is in ALT as well.
  r.add("heap %1!stor.i!move.pri!push.pri!$", "heap %1!stor.i!push.alt!", kChangesPri);
}

// A comparison or "!" right before the "jzer" of a test: the jump compares, the 0 or 1 is not needed.
void add_tests(RuleSet& r) {
  for (const Comparison& cmp : kComparisons) {
    r.add(std::string("xchg!") + cmp.op + "!jzer %1!", std::string(cmp.jump_if_false_unexchanged) + " %1!",
          kChangesPri | kChangesAlt);
  }
  for (const Equality& eq : kEqualities) {
    r.add(std::string(eq.op) + "!jzer %1!", std::string(eq.jump_if_false) + " %1!", kChangesPri);
  }
  r.add("not!jzer %1!", "jnz %1!", kChangesPri);
}

// The end of a logical chain, "&&" (1 when no operand jumped to its label, else 0) or "||" (0, else 1),
// tested at once. The operands jumped to the chain's label on "jzer" ("&&": PRI is 0 there) or "jnz" ("||").
void add_logical_chain_ends(RuleSet& r) {
  // &&, then jzer: fall through when no operand jumped, else on to the target.
  r.add("const.pri 1!jump %1!l.%2!zero.pri!l.%1!jzer %3!", "jump %1!l.%2!jump %3!l.%1!", kChangesPri);
  // ||, then jzer: on to the target when no operand jumped, else fall through.
  r.add("zero.pri!jump %1!l.%2!const.pri 1!l.%1!jzer %3!", "jump %3!l.%2!", kChangesPri);
  // &&, then jnz: on to the target when no operand jumped, else fall through with PRI 0.
  r.add("const.pri 1!jump %1!l.%2!zero.pri!l.%1!jnz %3!", "jump %3!l.%2!", kChangesPri);
  // ||, then jnz: fall through with PRI 0 when no operand jumped, else on to the target.
  r.add("zero.pri!jump %1!l.%2!const.pri 1!l.%1!jnz %3!", "jump %1!l.%2!jump %3!l.%1!", kChangesPri);
}

// An element of an array at a constant index: the address is a constant. Pushed at the end of a run (an
// argument), it is pushed from where it is.
void add_constant_addresses(RuleSet& r) {
  r.add("const.pri %1!const.alt %2!add!load.i!push.pri!$", "push %+12!", kChangesPri | kChangesAlt);
  r.add("addr.pri %1!const.alt %2!add!load.i!push.pri!$", "push.s %+12!", kChangesPri | kChangesAlt);
  r.add("const.pri %1!const.alt %2!add!push.pri!$", "push.c %+12!", kChangesPri | kChangesAlt);
  r.add("addr.pri %1!const.alt %2!add!push.pri!$", "pushaddr %+12!", kChangesPri | kChangesAlt);
  r.add("const.pri %1!const.alt %2!add!load.i!", "load.pri %+12!", kChangesAlt);
  r.add("addr.pri %1!const.alt %2!add!load.i!", "load.s.pri %+12!", kChangesAlt);
  r.add("const.pri %1!const.alt %2!add!", "const.pri %+12!", kChangesAlt);
  r.add("addr.pri %1!const.alt %2!add!", "addr.pri %+12!", kChangesAlt);
  // The first element (index 0 adds nothing).
  r.add("const.pri %1!load.i!", "load.pri %1!");
  r.add("addr.pri %1!load.i!", "load.s.pri %1!");
}

}  // namespace

namespace {

std::vector<RuleText> generate_rules() {
  RuleSet r;
  add_constant_addresses(r);
  add_two_loaded_operands(r);
  add_loaded_right_operand(r);
  add_pushes(r);
  add_tests(r);
  add_logical_chain_ends(r);
  // A row of a two-dimensional array: its address plus the offset that the indirection table holds there. For
  // a global array the table's cell is at a constant address.
  r.add("const.pri %1!push.pri!load.i!pop.alt!add!", "load.pri %1!add.c %1!", kChangesAlt);
  r.add("push.pri!load.i!pop.alt!add!", "move.alt!load.i!add!");
  // Scaling, adding and loading an element whose index was computed.
  r.add("shl.c.pri 2!pop.alt!add!load.i!", "pop.alt!lidx!");
  r.add("shl.c.pri 2!pop.alt!add!", "pop.alt!idxaddr!");
  // A constant added or multiplied through ALT; where ALT is popped right after, exactly.
  r.add("const.alt %1!add!pop.alt!", "add.c %1!pop.alt!");
  r.add("const.alt %1!add!", "add.c %1!", kChangesAlt);
  r.add("const.alt %1!smul!", "smul.c %1!", kChangesAlt);
  return r.take();
}

}  // namespace

const std::vector<RuleText>& builtin_rules() {
  // Generated once per process and never changed afterwards; the optimiser's rule table is built from it.
  static const std::vector<RuleText> rules = generate_rules();
  return rules;
}

std::int32_t rule_text_size(std::string_view text) {
  std::int32_t bytes = 0;
  bool line_start = true;
  bool counted_line = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '!' || ch == '$') {  // a line's end, the run's end
      line_start = true;
      continue;
    }
    if (line_start) {
      line_start = false;
      // A label ("l.n") or a comment lays out no code.
      counted_line = !(ch == ';' || (ch == 'l' && i + 1 < text.size() && text[i + 1] == '.'));
      if (counted_line) bytes += 4;
      continue;
    }
    if (ch == ' ' && counted_line) bytes += 4;  // an operand
  }
  return bytes;
}

}  // namespace tessera
