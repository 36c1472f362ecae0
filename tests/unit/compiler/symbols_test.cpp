/*
 * Tests for the compiler's symbol tables. The global table keeps names sorted, with equal names
 * newest first, and the local table keeps the newest symbol first so the innermost declaration is
 * found. Each test builds a real Compilation over a fake OS and a memory host and works on its
 * Symbols. Lookups depend on state held in that Compilation: `c.file_number` decides which static
 * globals are visible, and `c.fn.curfunc` decides which function is recorded as a referrer. Other
 * tests cover deletion by level and kind, renames, the name index hash, the strongly typed symbol
 * kinds, hex text and label numbering.
 */
#include "symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "context.h"
#include "fake_os.h"
#include "host.h"

namespace tessera {
namespace {

// The fixture gives each test a fresh Compilation, so tables, referrers and the label counter
// start empty every time.
class SymbolsTest : public ::testing::Test {
 protected:
  // Walks the table forward from `first()` along `next`, which gives the order a pass sees.
  static std::vector<std::string> names(const SymbolTable& table) {
    std::vector<std::string> out;
    for (Symbol* sym = table.first(); sym != nullptr; sym = sym->next) out.push_back(sym->name);
    return out;
  }
  // The list read backwards must give the same order: the back links are right.
  static std::vector<std::string> names_backwards(const SymbolTable& table) {
    std::vector<std::string> out;
    // The table exposes only its head, so the tail is found by following `next`. Inserting each
    // name at the front then restores forward order, so a broken `prev` link shows up as a
    // mismatch.
    Symbol* last = table.first();
    while (last != nullptr && last->next != nullptr) last = last->next;
    for (Symbol* sym = last; sym != nullptr; sym = sym->prev) out.insert(out.begin(), sym->name);
    return out;
  }
  // Address and tag are 0; only the name, ident and usage bits vary in these tests.
  Symbol* global(const std::string& name, Ident ident = iVARIABLE, UsageBits usage = uDEFINE) {
    return s.add_symbol(name, 0, ident, sGLOBAL, 0, usage);
  }
  Symbol* local(const std::string& name, int level, Ident ident = iVARIABLE) {
    // The block level is set after creation, and the level-based deletions later in the file rely
    // on it.
    Symbol* sym = s.add_symbol(name, 0, ident, sLOCAL, 0, uDEFINE);
    sym->block_level = level;
    return sym;
  }

  test::FakeOs os;
  MemoryHost host;
  // Members are built in declaration order: `os` and `host` must exist before `c` is constructed
  // from them, and `s` binds to `c.symbols`, so `c` must come first.
  Compilation c{host, os};
  Symbols& s = c.symbols;
};

TEST_F(SymbolsTest, GlobalTableIsSortedByNameWithEqualNamesNewestFirst) {
  Symbol* old_a = global("a");
  for (const char* name : {"b", "ab", "B", "_x", "@p", "a0"}) global(name);
  Symbol* new_a = global("a");
  // Sorting is by character code: '@' (0x40) < 'B' (0x42) < '_' (0x5f) < 'a'. A prefix sorts
  // before its extensions, so "a" < "a0" < "ab" < "b".
  const std::vector<std::string> expected = {"@p", "B", "_x", "a", "a", "a0", "ab", "b"};
  EXPECT_EQ(names(s.globaltab), expected);
  EXPECT_EQ(names_backwards(s.globaltab), expected);
  // The fourth record is where the "a" run starts, and it must be the newer of the two.
  Symbol* first_a = s.globaltab.first()->next->next->next;
  EXPECT_EQ(first_a, new_a);
  EXPECT_EQ(first_a->next, old_a);
  EXPECT_EQ(s.findglb("a"), new_a);
}

TEST_F(SymbolsTest, LocalTableIsNewestFirstAndTheInnermostDeclarationIsFound) {
  Symbol* outer = local("x", 1);
  local("y", 1);
  Symbol* inner = local("x", 2);
  // Newest first, so the inner "x" precedes "y" and the outer "x".
  EXPECT_EQ(names(s.loctab), (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_EQ(names_backwards(s.loctab), (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_EQ(s.findloc("x"), inner);
  s.delete_symbol(s.loctab, inner);
  // Deleting the inner declaration uncovers the outer one, as at the end of a block.
  EXPECT_EQ(s.findloc("x"), outer);
  // Locals are never entered in the global table.
  EXPECT_EQ(s.findglb("x"), nullptr);
  EXPECT_EQ(s.findloc("X"), nullptr) << "names are case-sensitive";
}

// The kinds are types of their own: neither a plain number nor a code of another kind is taken for one, and
// a set of usage bits stays a set of usage bits.
static_assert(!std::is_convertible_v<int, Ident>);
static_assert(!std::is_convertible_v<int, StorageClass>);
static_assert(!std::is_convertible_v<int, UsageBits>);
static_assert(!std::is_convertible_v<StorageClass, Ident>);
static_assert(!std::is_convertible_v<Ident, StorageClass>);
static_assert(!std::is_convertible_v<Ident, UsageBits>);
static_assert(!std::is_convertible_v<UsageBits, Ident>);
// The bitwise operators are overloaded so a combination of usage bits keeps the enum type instead
// of decaying to int.
static_assert(std::is_same_v<decltype(uDEFINE | uACCESSED), UsageBits>);
static_assert(std::is_same_v<decltype(uDEFINE & uACCESSED), UsageBits>);
static_assert(std::is_same_v<decltype(~uDEFINE), UsageBits>);
// `mark_usage` takes only UsageBits, so a raw number cannot be passed by mistake.
static_assert(!std::is_invocable_v<decltype(&Symbols::mark_usage), Symbols&, Symbol*, int>);
static_assert(std::is_invocable_v<decltype(&Symbols::mark_usage), Symbols&, Symbol*, UsageBits>);
// The ident and the storage class swapped, or a number for either, do not compile.
static_assert(!std::is_invocable_v<decltype(&Symbols::add_symbol), Symbols&, const std::string&, cell,
                                   StorageClass, Ident, int, UsageBits>);
static_assert(!std::is_invocable_v<decltype(&Symbols::add_symbol), Symbols&, const std::string&, cell, int,
                                   StorageClass, int, UsageBits>);
static_assert(std::is_invocable_v<decltype(&Symbols::add_symbol), Symbols&, const std::string&, cell, Ident,
                                  StorageClass, int, UsageBits>);

TEST(UsageBitsTest, OperatorsWorkOnTheBitsAndStayInsideTheByte) {
  struct Case {
    const char* what;
    UsageBits got;
    int want;
  } cases[] = {
      {"or", uDEFINE | uACCESSED, 0x03},
      {"or of equal values", uASSIGNED | uRETURNSVALUE, 0x04},
      {"and", (uDEFINE | uEXPORT) & uEXPORT, 0x10},
      {"and of disjoint bits", uDEFINE & uACCESSED, 0x00},
      {"complement", ~uDEFINE, 0xfe},
      {"complement of none", ~uNONE, 0xff},
      {"complement of the highest bit", ~uUNRESOLVED, 0x7f},
      {"clearing with and-not", (uDEFINE | uACCESSED | uSTOCKED) & ~(uACCESSED | uASSIGNED), 0x41},
  };
  // The values pin the bits: uDEFINE 0x01, uACCESSED 0x02, uASSIGNED and uRETURNSVALUE share 0x04,
  // uEXPORT 0x10, uSTOCKED 0x40, uUNRESOLVED 0x80. A complement is cut to 8 bits, so ~uDEFINE is
  // 0xfe, not a negative int.
  for (const auto& t : cases) EXPECT_EQ(static_cast<int>(t.got), t.want) << t.what;

  UsageBits set = uNONE;
  set |= uDEFINE;
  set |= uREADONLY | uEXPORT;
  // 0x19 is uDEFINE 0x01 | uREADONLY 0x08 | uEXPORT 0x10.
  EXPECT_EQ(static_cast<int>(set), 0x19);
  set &= ~uREADONLY;
  EXPECT_EQ(static_cast<int>(set), 0x11);
  // The compound operators return a reference to their left side, like the built-in ones, so they
  // can be chained or bound.
  UsageBits& same = (set &= uEXPORT);
  EXPECT_EQ(&same, &set) << "a compound assignment returns its target";
  EXPECT_EQ(set, uEXPORT);
}

TEST_F(SymbolsTest, NewSymbolCarriesItsFieldsAndDefaults) {
  Symbol* sym = s.add_symbol("count", 12, iVARIABLE, sGLOBAL, 5, uDEFINE | uREADONLY);
  EXPECT_EQ(sym->addr, 12);
  EXPECT_EQ(sym->tag, 5);
  EXPECT_EQ(sym->usage, uDEFINE | uREADONLY);
  // -1 is the default file scope. A global left at -1 is found whatever the current file number
  // is, as the next test shows.
  EXPECT_EQ(sym->file_scope, -1);
  EXPECT_EQ(sym->numrefers(), 0) << "a symbol gets referrer slots with its first referrer";
  EXPECT_EQ(sym->refer_used, 0);
  EXPECT_EQ(sym->parent, nullptr);
}

TEST_F(SymbolsTest, StaticGlobalsAreFoundOnlyInTheirOwnFile) {
  Symbol* everywhere = global("shared");
  Symbol* in_two = global("counter");
  in_two->file_scope = 2;
  Symbol* in_three = global("counter");
  in_three->file_scope = 3;

  c.file_number = 2;
  EXPECT_EQ(s.findglb("counter"), in_two);
  EXPECT_EQ(s.findglb("shared"), everywhere);
  c.file_number = 3;
  EXPECT_EQ(s.findglb("counter"), in_three);
  // With file number 0, neither per-file "counter" matches and there is no scope -1 record of that
  // name, so the lookup fails.
  c.file_number = 0;
  EXPECT_EQ(s.findglb("counter"), nullptr);
  EXPECT_EQ(s.findglb("shared"), everywhere);
}

TEST_F(SymbolsTest, ArrayHasOneSymbolPerDimension) {
  const cell dims[] = {3, 4};
  const int idxtags[] = {7, 9};
  // Two dimensions give two records in the global table: the top one with the outer length 3, and
  // a child with the inner length 4.
  Symbol* top = s.add_variable("grid", 40, iARRAY, sGLOBAL, 2, dims, idxtags);
  EXPECT_EQ(s.globaltab.size(), 2u);
  EXPECT_EQ(s.findglb("grid"), top);
  EXPECT_EQ(top->parent, nullptr);
  EXPECT_EQ(top->dim.array.length, 3);
  // `level` counts the dimensions below a record: 1 for the top, 0 for the last.
  EXPECT_EQ(top->dim.array.level, 1);
  // `extra` holds the index tag of that record's dimension: 7 for the outer, 9 for the inner.
  EXPECT_EQ(top->extra, 7);
  EXPECT_EQ(top->usage, uDEFINE);

  Symbol* sub = s.find_subarray(top);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->parent, top);
  EXPECT_EQ(sub->dim.array.length, 4);
  EXPECT_EQ(sub->dim.array.level, 0);
  EXPECT_EQ(sub->extra, 9);
  // The sub-array record shares its parent's address.
  EXPECT_EQ(sub->addr, 40);
  // The last dimension has no child.
  EXPECT_EQ(s.find_subarray(sub), nullptr);

  // A local array of the same name: its lower dimension is found in the local table.
  const cell one[] = {5, 6};
  // Called without index tags, and in the local class. Its child must be found in the local table,
  // not as the global "grid" child.
  Symbol* local_top = s.add_variable("grid", -8, iARRAY, sLOCAL, 0, one);
  Symbol* local_sub = s.find_subarray(local_top);
  ASSERT_NE(local_sub, nullptr);
  EXPECT_EQ(local_sub->vclass, sLOCAL);
  EXPECT_EQ(local_sub->dim.array.length, 6);

  // A plain variable gets one record and no sub-array.
  Symbol* plain = s.add_variable("v", 0, iVARIABLE, sGLOBAL, 0);
  EXPECT_EQ(plain->usage, uDEFINE);
  EXPECT_EQ(s.find_subarray(plain), nullptr);
}

TEST_F(SymbolsTest, FindConstantPrefersALocalConstantAndIgnoresOtherKinds) {
  // `find_constant` looks at the local table before the global one and accepts only iCONSTEXPR
  // records.
  Symbol* glb = s.add_symbol("N", 10, iCONSTEXPR, sGLOBAL, 0, uDEFINE);
  EXPECT_EQ(s.find_constant("N"), glb);
  Symbol* loc = s.add_symbol("N", 20, iCONSTEXPR, sLOCAL, 0, uDEFINE);
  EXPECT_EQ(s.find_constant("N"), loc);
  s.delete_symbol(s.loctab, loc);
  // A local of another kind with the same name is skipped rather than taken as a miss, so the
  // global constant is still returned.
  local("N", 1);  // a local variable does not hide the global constant
  EXPECT_EQ(s.find_constant("N"), glb);
  global("v");
  EXPECT_EQ(s.find_constant("v"), nullptr);
  EXPECT_EQ(s.find_constant("missing"), nullptr);
}

TEST_F(SymbolsTest, MarkUsageRecordsTheCurrentFunctionOnceForGlobalsOnly) {
  Symbol* f = global("f", iFUNCTN);
  Symbol* var = global("var");
  Symbol* loc = local("loc", 1);

  // With no current function, the bits are or-ed in but no referrer is recorded.
  s.mark_usage(var, uACCESSED);  // outside any function
  EXPECT_EQ(var->usage, uDEFINE | uACCESSED);
  EXPECT_EQ(var->refer_used, 0);

  c.fn.curfunc = f;
  s.mark_usage(var, uACCESSED);
  s.mark_usage(var, uASSIGNED);
  s.mark_usage(var, uACCESSED);
  // Three marks from the same function leave a single slot filled.
  EXPECT_EQ(var->numrefers(), 1);
  EXPECT_EQ(var->refer[0], f);

  // Locals never get referrers, even while a function is current.
  s.mark_usage(loc, uACCESSED | uASSIGNED);
  EXPECT_EQ(loc->refer_used, 0);

  Symbol* other = global("other");
  s.mark_usage(other, uREADONLY);  // neither read nor written: no referrer
  EXPECT_EQ(other->refer_used, 0);
}

// Slot capacity doubles when every slot is full. After five adds it is 8, with slots 5 to 7 empty
// (nullptr).
TEST_F(SymbolsTest, ReferrerSlotsDoubleAndEmptySlotsAreReusedFirst) {
  Symbol* target = global("target", iFUNCTN);
  std::vector<Symbol*> funcs;
  std::vector<int> sizes;
  for (int i = 0; i < 5; ++i) {
    funcs.push_back(global("f" + std::to_string(i), iFUNCTN));
    EXPECT_TRUE(s.add_referrer(target, funcs.back()));
    sizes.push_back(target->numrefers());
  }
  EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4, 4, 8}));
  // Adding an existing referrer still reports success but stores nothing.
  EXPECT_TRUE(s.add_referrer(target, funcs[2]));  // a duplicate is not stored
  EXPECT_EQ(std::count(target->refer.begin(), target->refer.end(), funcs[2]), 1);
  EXPECT_EQ(target->refer[4], funcs[4]);
  EXPECT_EQ(target->refer[5], nullptr);

  // Removal leaves a nullptr hole in place rather than shifting the later slots.
  EXPECT_TRUE(s.remove_referrer(target, funcs[1]));  // as the usage analysis clears a slot
  EXPECT_EQ(target->refer[1], nullptr);
  Symbol* late = global("late", iFUNCTN);
  s.add_referrer(target, late);
  // The hole at slot 1 is filled before the first never-used slot 5, so the capacity stays 8.
  EXPECT_EQ(target->refer[1], late);
  EXPECT_EQ(target->numrefers(), 8);
}

TEST_F(SymbolsTest, DeletingAReferringFunctionLeavesNoDanglingReferrer) {
  Symbol* f = global("f", iFUNCTN);
  Symbol* var = global("var");
  c.fn.curfunc = f;
  s.mark_usage(var, uACCESSED);
  // Deleting a function clears every trace of it: the current-function pointer and any referrer
  // slot that names it.
  s.delete_symbol(s.globaltab, f);
  EXPECT_EQ(c.fn.curfunc, nullptr);
  EXPECT_EQ(var->refer[0], nullptr);
  EXPECT_EQ(names(s.globaltab), (std::vector<std::string>{"var"}));
}

TEST_F(SymbolsTest, BetweenThePassesDefinitionsAreDroppedButFunctionsAndVariablesStay) {
  Symbol* defined = global("defined", iFUNCTN, uDEFINE | uACCESSED | uPROTOTYPED);
  Symbol* called = global("called", iFUNCTN, uACCESSED);
  global("native", iFUNCTN, uDEFINE | uEXTERNAL);
  Symbol* op = global("5+6", iFUNCTN, uDEFINE | uPROTOTYPED);
  Symbol* builtin = global("builtin", iCONSTEXPR, uDEFINE | uBUILTIN);
  global("user_const", iCONSTEXPR, uDEFINE);
  Symbol* var = global("var", iVARIABLE, uDEFINE | uACCESSED);
  const cell dims[] = {2, 2};
  Symbol* arr = s.add_variable("arr", 0, iARRAY, sGLOBAL, 0, dims);
  global("fref", iREFFUNC);
  s.add_referrer(var, defined);

  // kUnkept runs between passes. Natives, user constants and function references ("native",
  // "user_const", "fref") are removed. Functions, variables, arrays and builtin constants stay,
  // but their uDEFINE is cleared so the next pass must define them again.
  s.delete_symbols(s.globaltab, 0, Symbols::Deletion::kUnkept);

  EXPECT_EQ(names(s.globaltab),
            (std::vector<std::string>{"5+6", "arr", "arr", "builtin", "called", "defined", "var"}));
  EXPECT_EQ(defined->usage, uACCESSED | uPROTOTYPED);
  // A function called but never defined gains uUNRESOLVED.
  EXPECT_EQ(called->usage, uACCESSED | uUNRESOLVED);
  // The operator's record loses every bit, uPROTOTYPED included, unlike the ordinary "defined"
  // function.
  EXPECT_EQ(op->usage, 0) << "an operator must be declared again";
  EXPECT_EQ(builtin->usage, uDEFINE | uBUILTIN);
  EXPECT_EQ(var->usage, uACCESSED);
  // Referrers survive the pass so the usage analysis can use them.
  EXPECT_EQ(var->refer[0], defined);
  EXPECT_EQ(arr->usage, 0);
  // Both dimension records of the array are reset.
  EXPECT_EQ(s.find_subarray(arr)->usage, 0);

  s.delete_symbols(s.globaltab, 0, Symbols::Deletion::kAll);
  EXPECT_TRUE(s.globaltab.empty());
  EXPECT_EQ(s.findglb("defined"), nullptr);
}

TEST_F(SymbolsTest, EndingABlockDeletesItsLocalsAndKeepsLabelsAndOuterLevels) {
  local("arg", 0);
  local("outer", 1);
  Symbol* label = local("lbl", 2, iLABEL);
  local("mid", 2);
  local("deep", 3);
  local("mid2", 2);

  // kAllButLabels removes symbols at level 2 or deeper, except labels, which survive so later
  // gotos can still find them. Levels 0 and 1 are untouched.
  s.delete_symbols(s.loctab, 2, Symbols::Deletion::kAllButLabels);
  // The remaining order is still newest first: lbl, outer, arg.
  EXPECT_EQ(names(s.loctab), (std::vector<std::string>{"lbl", "outer", "arg"}));
  EXPECT_EQ(s.findloc("lbl"), label);

  s.delete_symbols(s.loctab, 0, Symbols::Deletion::kAll);
  EXPECT_TRUE(s.loctab.empty());
}

TEST_F(SymbolsTest, DeletionStopsAtTheFirstSymbolOfAnOuterLevel) {
  local("a", 2);
  local("b", 1);
  local("c", 2);  // newest: the walk meets it, then "b" at level 1 and stops
  s.delete_symbols(s.loctab, 2, Symbols::Deletion::kAll);
  // "a" is level 2 but lies behind "b" in the newest-first list, so it survives. The walk trusts
  // that deeper levels are always newer.
  EXPECT_EQ(names(s.loctab), (std::vector<std::string>{"b", "a"}));
}

TEST_F(SymbolsTest, RenamedGlobalMovesToItsNewPlace) {
  global("a");
  Symbol* op = global("+", iFUNCTN);
  global("z");
  // A rename takes the record out of its sorted place and reinserts it: "5+6" sorts before "a"
  // because '5' < 'a'.
  s.globaltab.rename(op, "5+6");
  EXPECT_EQ(names(s.globaltab), (std::vector<std::string>{"5+6", "a", "z"}));
  EXPECT_EQ(s.findglb("5+6"), op);
  EXPECT_EQ(s.findglb("+"), nullptr);
}

// New globals join the list only when it is walked: symbols deleted or renamed before that, and equal names
// entered on both sides of a walk, must still come out in order.
TEST_F(SymbolsTest, GlobalsChangedBetweenWalksOfTheListKeepTheOrder) {
  Symbol* a1 = global("a");
  global("m");
  // This walk links "a" and "m" into the list, so "m" is an already linked record when it is
  // deleted below.
  EXPECT_EQ(names(s.globaltab), (std::vector<std::string>{"a", "m"}));
  Symbol* a2 = global("a");
  Symbol* gone = global("k");
  Symbol* moved = global("+", iFUNCTN);
  Symbol* a3 = global("a");
  // "k" is deleted and "+" renamed before any walk has linked them.
  s.delete_symbol(s.globaltab, gone);
  s.globaltab.rename(moved, "z");
  Symbol* linked_gone = s.findglb("m");
  s.delete_symbol(s.globaltab, linked_gone);
  const std::vector<std::string> expected = {"a", "a", "a", "z"};
  EXPECT_EQ(names(s.globaltab), expected);
  EXPECT_EQ(names_backwards(s.globaltab), expected);
  Symbol* first = s.globaltab.first();
  // The three "a" records, entered before and after a walk, still come out newest first.
  EXPECT_EQ(first, a3);
  EXPECT_EQ(first->next, a2);
  EXPECT_EQ(first->next->next, a1);
  EXPECT_EQ(s.globaltab.size(), 4u);
  EXPECT_EQ(s.findglb("k"), nullptr);
}

TEST_F(SymbolsTest, ManyGlobalsStaySortedAndAreFound) {
  constexpr int kCount = 30000;
  std::vector<std::string> all;
  // 7919 and 30000 share no factor, so `i * 7919 % 30000` visits every value 0..29999 once: 30000
  // distinct names.
  for (int i = 0; i < kCount; ++i) all.push_back("g" + std::to_string(i * 7919 % kCount));
  // A fixed seed keeps the shuffled insertion order the same on every run.
  std::mt19937 rng(5);
  std::shuffle(all.begin(), all.end(), rng);
  for (const std::string& name : all) global(name);
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names(s.globaltab), sorted);
  for (const std::string& name : all) ASSERT_NE(s.findglb(name), nullptr) << name;
  // "g30000" is one past the range and was never entered.
  EXPECT_EQ(s.findglb("g" + std::to_string(kCount)), nullptr);
}

// Random insertions, deletions of any record and renames of globals in both tables, checked against a plain
// list of the records: the table order, and that every lookup finds the first record of its name in that
// order. Few distinct names make long runs of equal names and crowded hash clusters, and the table grows,
// shrinks by deletions from the middle of clusters and is emptied and filled again.
TEST_F(SymbolsTest, LookupsAgreeWithAScanOfTheTableThroughInsertionsDeletionsAndRenames) {
  std::mt19937 rng(11);
  for (SymbolTable* table : {&s.globaltab, &s.loctab}) {
    // `sorted()` tells the global table (name order) from the local one (newest first).
    const StorageClass vclass = table->sorted() ? sGLOBAL : sLOCAL;
    std::vector<Symbol*> model;  // table order
    const auto random_name = [&rng] { return "n" + std::to_string(rng() % 300); };
    const auto place = [&](Symbol* sym) {
      auto at = model.begin();
      if (table->sorted()) {
        // The new record goes before the first record whose name is not smaller. Equal names
        // therefore end up newest first, matching the table. For locals, `at` stays at the front.
        at = std::find_if(model.begin(), model.end(), [&](Symbol* o) { return o->name >= sym->name; });
      }
      model.insert(at, sym);
    };
    for (int round = 0; round < 2; ++round) {
      for (int step = 0; step < 6000; ++step) {
        const unsigned action = rng() % 10;
        // About 60% of steps insert, and any step on an empty model inserts, so the other actions
        // always have a record to pick.
        if (action < 6 || model.empty()) {
          place(s.add_symbol(random_name(), 0, iVARIABLE, vclass, 0, uDEFINE));
        } else if (action < 9 || !table->sorted()) {  // a local keeps its place when renamed: not modelled
          const auto at = model.begin() + static_cast<long>(rng() % model.size());
          Symbol* sym = *at;
          model.erase(at);
          s.delete_symbol(*table, sym);
        } else {
          const auto at = model.begin() + static_cast<long>(rng() % model.size());
          Symbol* sym = *at;
          const std::string name = random_name();
          table->rename(sym, name);
          if (table->sorted()) {
            model.erase(at);
            place(sym);
          }
        }
        // The size is checked every step, while the slower full order and lookup check runs every
        // 50 steps.
        ASSERT_EQ(table->size(), model.size());
        if (step % 50 != 0) continue;
        std::vector<Symbol*> listed;
        for (Symbol* sym = table->first(); sym != nullptr; sym = sym->next) listed.push_back(sym);
        ASSERT_EQ(listed, model) << "step " << step;
        for (int n = 0; n < 300; ++n) {
          const std::string name = "n" + std::to_string(n);
          auto first = std::find_if(model.begin(), model.end(), [&](Symbol* o) { return o->name == name; });
          Symbol* expected = first == model.end() ? nullptr : *first;
          // Each of the 300 names must resolve to the first record of that name in model order, or
          // to nullptr when absent.
          ASSERT_EQ(table->find_symbol(name, -1), expected) << name << " at step " << step;
        }
      }
      // Emptying the table and running a second round tests that the index is rebuilt correctly
      // after total deletion.
      s.delete_symbols(*table, 0, Symbols::Deletion::kAll);
      model.clear();
      EXPECT_TRUE(table->empty());
      EXPECT_EQ(table->find_symbol("n1", -1), nullptr);
    }
  }
}

// The index hash reads names in overlapping words: a change of any one character of a name of any length
// must change it, or names that differ only there would always collide.
TEST(NameIndexHash, EveryCharacterOfANameTakesPart) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name(length, 'a');
    // The characters cycle through a..z, so no two neighbouring positions hold the same letter.
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
    const std::size_t hash = NameIndex::hash_of(name);
    for (std::size_t i = 0; i < length; ++i) {
      std::string other = name;
      // '_' differs from every letter used, so each variant changes exactly one character.
      other[i] = '_';
      EXPECT_NE(NameIndex::hash_of(other), hash) << "length " << length << ", character " << i;
    }
    // Appending one character must also change the hash, for every length.
    EXPECT_NE(NameIndex::hash_of(name + "a"), hash) << "length " << length;
  }
  // Hashing a view of "xabcx" must read only the three characters it covers and give the hash of
  // "abc".
  EXPECT_EQ(NameIndex::hash_of(std::string("abc")),
            NameIndex::hash_of(std::string_view("xabcx").substr(1, 3)))
      << "only the characters of the view are read";
}

// Names of every length that share long prefixes and suffixes are told apart by the tables.
TEST_F(SymbolsTest, NamesOfEveryLengthAreToldApartByTheIndex) {
  std::vector<Symbol*> made;
  std::vector<std::string> all;
  // Two names per length from 1 to sNAMEMAX, differing only in the middle character, are each
  // entered both globally and locally.
  for (std::size_t length = 1; length <= static_cast<std::size_t>(sNAMEMAX); ++length) {
    for (char ch : {'a', 'b'}) {
      std::string name(length, 'x');
      name[length / 2] = ch;
      all.push_back(name);
      made.push_back(global(name));
      local(name, 1);
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(s.findglb(all[i]), made[i]) << all[i];
    ASSERT_NE(s.findloc(all[i]), nullptr) << all[i];
    EXPECT_EQ(s.findloc(all[i])->name, all[i]);
  }
  // The all-'x' name of maximum length was never entered: at that length the middle character is
  // always 'a' or 'b'.
  EXPECT_EQ(s.findglb(std::string(static_cast<std::size_t>(sNAMEMAX), 'x')), nullptr);
}

TEST(HexText, LowercaseWithoutLeadingZeros) {
  const std::pair<ucell, const char*> cases[] = {{0, "0"},
                                                 {255, "ff"},
                                                 {static_cast<ucell>(-4), "fffffffc"},
                                                 {0x10, "10"},
                                                 {0x1000000, "1000000"},
                                                 {0xABCDEF01u, "abcdef01"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(hex_text(value), text) << value;
}

TEST_F(SymbolsTest, LabelsAreNumberedFromZeroInEachPass) {
  EXPECT_EQ(s.new_label(), 0);
  EXPECT_EQ(s.new_label(), 1);
  EXPECT_EQ(s.new_label(), 2);
  // Resetting the pass state restarts label numbers at 0, so both passes number the labels the
  // same way.
  c.reset_pass_state();
  EXPECT_EQ(s.new_label(), 0);
}

}  // namespace
}  // namespace tessera
