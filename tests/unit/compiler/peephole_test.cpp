#include "peephole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.h"
#include "fake_os.h"

namespace tessera {
namespace {

// Two rules of their own: A moves PRI to ALT without the stack, B pushes a variable straight from memory.
const RuleSource kRuleA{"push.pri!pop.alt!", "move.alt!", 4};
const RuleSource kRuleB{"load.pri %1!push.pri!", "push %1!", 4};
// Uses one variable twice: a load of what was just stored is dropped.
const RuleSource kRuleSame{"stor.pri %1!load.pri %1!", "stor.pri %1!", 8};

// A compilation in the second pass with its assembler file open, so that optimised text can be read back.
class PeepholeTest : public ::testing::Test {
 protected:
  PeepholeTest() : c(host, os) {
    c.sc_status = statGENERATE;
    c.asm_name = "t.asm";
    c.asm_file = host.open_asm("t.asm");
    c.codegen.code_idx = 100;
  }
  void use_rules(std::vector<RuleSource> rules) { ASSERT_TRUE(c.peephole.peephole_init(rules)); }
  // Stages each text as an item and flushes them as one run; returns what this wrote to the file.
  std::string run(const std::vector<std::string>& items) {
    const std::size_t before = host.file("t.asm").size();
    c.staging.staging_set(true);
    for (const std::string& item : items) c.staging.staging_write(item);
    c.staging.staging_flush(0);
    c.staging.staging_set(false);
    return host.file("t.asm").substr(before);
  }
  // Hands a raw run (items, marker bytes) to the optimiser directly.
  std::string run_raw(const std::string& bytes) {
    const std::size_t before = host.file("t.asm").size();
    c.peephole.optimize_run(bytes.data(), bytes.data() + bytes.size());
    return host.file("t.asm").substr(before);
  }

  MemoryHost host;
  test::FakeOs os;
  Compilation c;
};

TEST_F(PeepholeTest, AMatchingRuleReplacesItsLinesAndLowersCodeIdxBySaving) {
  use_rules({kRuleA});
  EXPECT_EQ(run({"\tconst.pri 5\n", "\tpush.pri\n", "\tpop.alt\n", "\tadd\n"}),
            "\tconst.pri 5\n\tmove.alt\n\tadd\n");
  EXPECT_EQ(c.codegen.code_idx, 96);
}

TEST_F(PeepholeTest, MatchingResumesAfterTheMatchedLines) {
  use_rules({kRuleA});
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n", "\tpush.pri\n", "\tpop.alt\n", "\tpush.pri\n"}),
            "\tmove.alt\n\tmove.alt\n\tpush.pri\n");
  EXPECT_EQ(c.codegen.code_idx, 92);
}

// A run with nothing in it writes nothing, before the optimiser has any text of its own (the sanitizer build
// watches the copies).
TEST_F(PeepholeTest, AnEmptyRunWritesNothing) {
  use_rules({kRuleA});
  EXPECT_EQ(run_raw(std::string(1, '\0')), "");
  EXPECT_EQ(run_raw(""), "");
  EXPECT_EQ(c.codegen.code_idx, 100);
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "\tmove.alt\n");  // and it still works afterwards
}

struct SpellingCase {
  const char* name;
  std::vector<std::string> items;
  bool matches;
};

TEST_F(PeepholeTest, LettersCaseAndBlanksDoNotMatterButLineBreaksDo) {
  const SpellingCase cases[] = {
      {"capitals", {"\tPUSH.PRI\n", "\tPop.Alt\n"}, true},
      {"blanks before the line feed", {"\tpush.pri  \t\n", "\tpop.alt \n"}, true},
      {"spaces instead of the tab", {"   push.pri\n", " \t pop.alt\n"}, true},
      {"another instruction", {"\tpush.pri\n", "\tpop.pri\n"}, false},
      {"a longer mnemonic", {"\tpush.pri\n", "\tpop.alternative\n"}, false},
      {"both lines in one item", {"\tpush.pri\n\tpop.alt\n"}, false},
      {"only the first line", {"\tpush.pri\n"}, false},
  };
  for (const SpellingCase& k : cases) {
    SCOPED_TRACE(k.name);
    c.codegen.code_idx = 100;
    use_rules({kRuleA});
    std::string unchanged;
    for (const std::string& item : k.items) unchanged += item;
    EXPECT_EQ(run(k.items), k.matches ? "\tmove.alt\n" : unchanged);
    EXPECT_EQ(c.codegen.code_idx, k.matches ? 96 : 100);
  }
}

struct MnemonicLengthCase {
  const char* staged;
  const char* written;  // null: the line stays as it is
};

// Staged mnemonics are read eight characters at a time where the run holds sixteen more bytes, and one at a
// time near its end: both must find the end of a word of 7, 8, 9, 16 or 17 characters, in any case.
TEST_F(PeepholeTest, MnemonicsOfEveryLengthUpToSixteenAreFoundNearAndFarFromTheRunsEnd) {
  const std::vector<RuleSource> rules = {{"abcdefg!", "nop!", 4},
                                         {"abcdefgh!", "nop!", 4},
                                         {"abcdefghi %1!", "nop %1!", 4},
                                         {"abcdefghijklmnop!", "nop!", 4}};
  const MnemonicLengthCase cases[] = {
      {"\tabcdefg\n", "\tnop\n"},          {"\tABCDEFGH\n", "\tnop\n"},
      {"\tabcdefgh \n", "\tnop\n"},        {"\tAbcdefghI 5\n", "\tnop 5\n"},
      {"\tabcdefghijklmnop\n", "\tnop\n"}, {"\tabcdefghIJKLMNOP \n", "\tnop\n"},
      {"\tabcdefghijklmnopq\n", nullptr},  {"\tabcdef\n", nullptr},
      {"\tabcdefgh\t5\n", nullptr},        {"\tabcdefg@\n", nullptr},
  };
  // Lines after the first make its sixteen characters readable at once; alone, a short one is read bytewise.
  const std::vector<std::string> tails[] = {{}, {"\tzero.pri\n", "\tzero.pri\n"}};
  for (const auto& tail : tails) {
    for (const MnemonicLengthCase& k : cases) {
      SCOPED_TRACE(std::string(k.staged) + (tail.empty() ? " alone" : " with lines after"));
      use_rules(rules);
      std::vector<std::string> items = {k.staged};
      items.insert(items.end(), tail.begin(), tail.end());
      std::string rest;
      for (const std::string& line : tail) rest += line;
      EXPECT_EQ(run(items), (k.written != nullptr ? k.written : k.staged) + rest);
    }
  }
}

TEST_F(PeepholeTest, APatternNeverSpansASegmentMark) {
  use_rules({kRuleA});
  std::string bytes = std::string("\tpush.pri\n") + '\0' + SEGMENT_MARK(1) + "\tpop.alt\n" + '\0';
  EXPECT_EQ(run_raw(bytes), "\tpush.pri\n\tpop.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 100);
}

TEST_F(PeepholeTest, LinesOfDifferentSegmentsAreDifferentRuns) {
  use_rules({kRuleA});
  c.staging.staging_set(true);
  c.staging.staging_mark(GROUP_START);
  c.staging.staging_mark(SEGMENT_MARK(0));
  c.staging.staging_write("\tpop.alt\n");
  c.staging.staging_mark(SEGMENT_MARK(1));
  c.staging.staging_write("\tpush.pri\n");
  c.staging.staging_mark(GROUP_END);
  c.staging.staging_flush(0);
  c.staging.staging_set(false);
  EXPECT_EQ(host.file("t.asm"), "\tpush.pri\n\tpop.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 100);
}

TEST_F(PeepholeTest, NoOptimisationAtDebugLevelThreeNorInTheFirstPass) {
  use_rules({kRuleA});
  c.opt.debug_level = 3;  // -d2: symbolic information, still optimised
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "\tmove.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 96);

  c.opt.debug_level = 7;  // -d3
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "\tpush.pri\n\tpop.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 96);

  c.opt.debug_level = 1;
  for (int status : {statCOLLECT, statDISCARD}) {
    c.sc_status = status;
    EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "");
    EXPECT_EQ(c.codegen.code_idx, 96);
  }
}

TEST_F(PeepholeTest, AVariableTakesTheOperandAndIsWrittenInTheReplacement) {
  use_rules({kRuleB});
  EXPECT_EQ(run({"\tload.pri 1c\n", "\tpush.pri\n", "\tload.pri Abc_9@\n", "\tpush.pri\n"}),
            "\tpush 1c\n\tpush Abc_9@\n");
  EXPECT_EQ(c.codegen.code_idx, 92);
}

TEST_F(PeepholeTest, AVariableUsedTwiceMatchesOnlyTheSameOperand) {
  use_rules({kRuleSame});
  EXPECT_EQ(run({"\tstor.pri 8\n", "\tload.pri 8\n", "\tstor.pri 8\n", "\tload.pri 80\n"}),
            "\tstor.pri 8\n\tstor.pri 8\n\tload.pri 80\n");
  EXPECT_EQ(c.codegen.code_idx, 92);
}

TEST_F(PeepholeTest, AnOperandThatIsMissingTooLongOrNoNameDoesNotMatch) {
  use_rules({kRuleB});
  EXPECT_EQ(run({"\tload.pri 123456789a\n", "\tpush.pri\n"}), "\tpush 123456789a\n");
  EXPECT_EQ(c.codegen.code_idx, 96);
  const std::vector<std::string> unmatched[] = {
      {"\tload.pri 123456789ab\n", "\tpush.pri\n"},
      {"\tload.pri\n", "\tpush.pri\n"},
      {"\tload.pri -4\n", "\tpush.pri\n"},
      {"\tload.pri 4+4\n", "\tpush.pri\n"},
  };
  for (const auto& items : unmatched) {
    std::string unchanged;
    for (const std::string& item : items) unchanged += item;
    EXPECT_EQ(run(items), unchanged);
  }
  EXPECT_EQ(c.codegen.code_idx, 96);
}

TEST_F(PeepholeTest, TheEarliestMatchingRuleWins) {
  const RuleSource push_only{"push.pri!", "push.alt!", 0};
  use_rules({kRuleA, push_only});
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "\tmove.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 96);
  use_rules({push_only, kRuleA});
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n"}), "\tpush.alt\n\tpop.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 96);
}

struct OrderCase {
  const char* name;
  std::vector<std::string> items;
  std::string written;
};

// The rules of a line's mnemonic are found by the mnemonics of its line and the next: those of both, those
// whose second line begins with a variable and those of one line are tried together in table order.
TEST_F(PeepholeTest, RulesOfOneFirstMnemonicAreTriedInTableOrderWhateverTheSecondLine) {
  const RuleSource label_after{"push.pri!l.%1!", "l.%1!", 4};
  const RuleSource push_pop{"push.pri!pop.alt!", "move.alt!", 4};
  const RuleSource push_only{"push.pri!", "push.alt!", 0};
  const RuleSource late_pair{"push.pri!pop.pri!", "nop!", 8};
  const OrderCase cases[] = {
      {"a variable second line", {"\tpush.pri\n", "l.3\n"}, "\tl.3\n"},
      {"a pair before a single line", {"\tpush.pri\n", "\tpop.alt\n"}, "\tmove.alt\n"},
      {"a single line before a later pair", {"\tpush.pri\n", "\tpop.pri\n"}, "\tpush.alt\n\tpop.pri\n"},
      {"a second mnemonic no rule names", {"\tpush.pri\n", "\tzero.pri\n"}, "\tpush.alt\n\tzero.pri\n"},
      {"no second line", {"\tpush.pri\n"}, "\tpush.alt\n"},
      {"capitals in both lines", {"\tPush.Pri\n", "\tPOP.ALT\n"}, "\tmove.alt\n"},
      {"a first mnemonic no rule names, then a match",
       {"\tzero.pri\n", "\tpush.pri\n", "\tpop.alt\n"},
       "\tzero.pri\n\tmove.alt\n"},
  };
  for (const OrderCase& k : cases) {
    SCOPED_TRACE(k.name);
    use_rules({label_after, push_pop, push_only, late_pair});
    EXPECT_EQ(run(k.items), k.written);
  }
}

TEST_F(PeepholeTest, MatchPatternReportsBindingsAndLineCount) {
  use_rules({});
  const std::string bytes =
      std::string("\tload.s.pri fffffffc\n") + '\0' + "\tpush.pri\n" + '\0' + "\tpop.alt\n" + '\0';
  PatternBindings symbols{};
  int lines = -1;
  ASSERT_TRUE(c.peephole.match_pattern(bytes.data(), bytes.data() + bytes.size(), "load.s.pri %2!push.pri!",
                                       symbols, lines));
  EXPECT_EQ(lines, 2);
  EXPECT_STREQ(symbols[0].data(), "");
  EXPECT_STREQ(symbols[1].data(), "fffffffc");
  // The run ends before the third line: the pattern cannot reach beyond it.
  const char* second_end = bytes.data() + bytes.find("\tpop.alt");
  EXPECT_FALSE(
      c.peephole.match_pattern(bytes.data(), second_end, "load.s.pri %1!push.pri!pop.alt!", symbols, lines));
  EXPECT_TRUE(c.peephole.match_pattern(bytes.data(), bytes.data() + bytes.size(),
                                       "load.s.pri %1!push.pri!pop.alt!", symbols, lines));
  EXPECT_EQ(lines, 3);
}

TEST_F(PeepholeTest, AReplacementWithSeveralVariablesAndLines) {
  use_rules({{"load.pri %1!push.pri!load.pri %2!pop.alt!", "load.alt %1!load.pri %2!", 8}});
  EXPECT_EQ(run({"\tload.pri 4\n", "\tpush.pri\n", "\tload.pri 8\n", "\tpop.alt\n"}),
            "\tload.alt 4\n\tload.pri 8\n");
  EXPECT_EQ(c.codegen.code_idx, 92);
}

TEST_F(PeepholeTest, InitExpandsEveryBuiltInRuleAndFreeReleasesThem) {
  ASSERT_TRUE(c.peephole.peephole_init());
  const auto builtin = builtin_rules();
  const auto& rules = c.peephole.rules();
  ASSERT_EQ(rules.size(), builtin.size() + 1);
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    EXPECT_EQ(rules[i].find.get(), builtin[i].find);
    EXPECT_EQ(rules[i].replace.get(), builtin[i].replace);
    EXPECT_EQ(rules[i].saving, builtin[i].saving);
    EXPECT_EQ(rules[i].changes, builtin[i].changes);
  }
  EXPECT_EQ(rules.back().find, nullptr);
  EXPECT_EQ(rules.back().replace, nullptr);
  // A further compilation refers to the same expanded table instead of expanding the rules again.
  Compilation other(host, os);
  ASSERT_TRUE(other.peephole.peephole_init());
  EXPECT_EQ(other.peephole.rules().data(), rules.data());
  EXPECT_EQ(other.peephole.rules()[0].find.get(), rules[0].find.get());
  EXPECT_FALSE(c.peephole.peephole_free());
  EXPECT_TRUE(c.peephole.rules().empty());
  EXPECT_FALSE(other.peephole.rules().empty());
}

TEST_F(PeepholeTest, TheEndOfRunMarkMatchesOnlyTheLastLinesOfARun) {
  use_rules({{"load.pri %1!push.pri!$", "push %1!", 4, kChangesPri}});
  EXPECT_EQ(run({"\tload.pri 8\n", "\tpush.pri\n", "\tload.pri c\n", "\tpush.pri\n"}),
            "\tload.pri 8\n\tpush.pri\n\tpush c\n");
  EXPECT_EQ(c.codegen.code_idx, 96);
  // Each argument of a call is a run of its own: both end there.
  c.staging.staging_set(true);
  c.staging.staging_mark(GROUP_START);
  c.staging.staging_mark(SEGMENT_MARK(0));
  c.staging.staging_write("\tload.pri 8\n");
  c.staging.staging_write("\tpush.pri\n");
  c.staging.staging_mark(SEGMENT_MARK(1));
  c.staging.staging_write("\tload.pri c\n");
  c.staging.staging_write("\tpush.pri\n");
  c.staging.staging_mark(GROUP_END);
  c.staging.staging_write("\tpush.c 8\n");
  const std::size_t before = host.file("t.asm").size();
  c.staging.staging_flush(0);
  c.staging.staging_set(false);
  EXPECT_EQ(host.file("t.asm").substr(before), "\tpush c\n\tpush 8\n\tpush.c 8\n");
  EXPECT_EQ(c.codegen.code_idx, 88);
}

struct LaterLinesCase {
  const char* name;
  std::vector<std::string> items;
  const char* written;  // null: the lines stay as they are
};

// The mnemonics of a pattern's further lines are compared with the staged lines before the match itself;
// that quick test must turn away no match: not one that begins a line with a variable, not spelling
// differences, not a pattern longer than the lines it looks at ahead.
TEST_F(PeepholeTest, TheQuickTestOfFurtherLinesTurnsAwayOnlyWhatCannotMatch) {
  const RuleSource label_rule{"push.pri!pop.alt!l.%1!zero.pri!", "move.alt!l.%1!zero.pri!", 4};
  const RuleSource long_rule{"inc.pri!inc.pri!inc.pri!inc.pri!inc.pri!inc.pri!inc.pri!inc.pri!inc.pri!",
                             "add.c 9!", 28};
  const std::vector<std::string> nine(9, "\tinc.pri\n");
  std::vector<std::string> ninth_differs(8, "\tinc.pri\n");
  ninth_differs.push_back("\tdec.pri\n");
  const LaterLinesCase cases[] = {
      {"a label variable",
       {"\tpush.pri\n", "\tpop.alt\n", "l.7\n", "\tzero.pri\n"},
       "\tmove.alt\n\tl.7\n\tzero.pri\n"},
      {"capitals and blanks further on",
       {"\tpush.pri\n", "\tpop.alt\n", "l.7\n", "  ZERO.PRI \n"},
       "\tmove.alt\n\tl.7\n\tzero.pri\n"},
      {"another instruction further on", {"\tpush.pri\n", "\tpop.alt\n", "l.7\n", "\tzero.alt\n"}, nullptr},
      {"lines running out", {"\tpush.pri\n", "\tpop.alt\n", "l.7\n"}, nullptr},
      {"nine lines", nine, "\tadd.c 9\n"},
      {"the ninth line differs", ninth_differs, nullptr},
  };
  for (const LaterLinesCase& k : cases) {
    SCOPED_TRACE(k.name);
    use_rules({label_rule, long_rule});
    std::string unchanged;
    for (const std::string& item : k.items) unchanged += item;
    EXPECT_EQ(run(k.items), k.written != nullptr ? std::string(k.written) : unchanged);
  }
}

struct ComputedCase {
  const char* name;
  std::vector<std::string> items;
  std::string written;
};

TEST_F(PeepholeTest, ComputedOperandsAddOrNegateNumbersAndOtherwiseTheRuleDoesNotApply) {
  const RuleSource sum{"const.pri %1!const.alt %2!add!", "const.pri %+12!", 12, kChangesAlt};
  const RuleSource negation{"push.pri!const.pri %1!pop.alt!sub.alt!", "add.c %-1!", 12, kChangesAlt};
  const ComputedCase cases[] = {
      {"a sum", {"\tconst.pri 10\n", "\tconst.alt 8\n", "\tadd\n"}, "\tconst.pri 18\n"},
      {"a sum that wraps", {"\tconst.pri fffffffc\n", "\tconst.alt C\n", "\tadd\n"}, "\tconst.pri 8\n"},
      {"a negation", {"\tpush.pri\n", "\tconst.pri 1\n", "\tpop.alt\n", "\tsub.alt\n"}, "\tadd.c ffffffff\n"},
      {"negating the lowest number",
       {"\tpush.pri\n", "\tconst.pri 80000000\n", "\tpop.alt\n", "\tsub.alt\n"},
       "\tadd.c 80000000\n"},
      {"a name is no number",
       {"\tconst.pri arr\n", "\tconst.alt 8\n", "\tadd\n"},
       "\tconst.pri arr\n\tconst.alt 8\n\tadd\n"},
      {"nine digits are no cell",
       {"\tconst.pri 100000000\n", "\tconst.alt 8\n", "\tadd\n"},
       "\tconst.pri 100000000\n\tconst.alt 8\n\tadd\n"},
  };
  for (const ComputedCase& k : cases) {
    SCOPED_TRACE(k.name);
    c.codegen.code_idx = 100;
    use_rules({sum, negation});
    EXPECT_EQ(run(k.items), k.written);
    const bool applied = k.written.find("const.alt") == std::string::npos;
    EXPECT_EQ(c.codegen.code_idx, applied ? 88 : 100);
  }
}

TEST_F(PeepholeTest, RulesIndexedByTheirFirstMnemonicKeepTheirOrderWithRulesForAnyLine) {
  // The label rule is tried at every line; at "l.5" it comes before the later rule of the same line, while
  // at "push.pri" the earlier push rule wins.
  const RuleSource label_rule{"l.%1!zero.pri!", "l.%1!", 4};
  const RuleSource push_rule{"push.pri!pop.alt!", "move.alt!", 4};
  const RuleSource late_label_rule{"l.5!zero.pri!", "zero.pri!", 0};
  use_rules({push_rule, label_rule, late_label_rule});
  EXPECT_EQ(run({"\tpush.pri\n", "\tpop.alt\n", "l.5\n", "\tzero.pri\n", "\tPUSH.PRI\n", "\tpop.alt\n"}),
            "\tmove.alt\n\tl.5\n\tmove.alt\n");
  EXPECT_EQ(c.codegen.code_idx, 88);
}

TEST_F(PeepholeTest, CountsTellHowOftenEachRuleWasApplied) {
  OptimizerCounts counts;
  c.peephole.count_into(&counts);
  use_rules({kRuleA, kRuleB});
  ASSERT_EQ(counts.applied.size(), 2u);
  run({"\tpush.pri\n", "\tpop.alt\n", "\tpush.pri\n", "\tpop.alt\n", "\tload.pri 4\n", "\tpush.pri\n"});
  EXPECT_EQ(counts.applied, (std::vector<std::uint64_t>{2, 1}));
  c.peephole.count_into(nullptr);
  run({"\tpush.pri\n", "\tpop.alt\n"});
  EXPECT_EQ(counts.applied, (std::vector<std::uint64_t>{2, 1}));
}

}  // namespace
}  // namespace tessera
