/*
 * Checks how the tag table numbers tag names and how it builds name/value lists and constants, all
 * on a Compilation backed by an in-memory host and a fake OS. Tags live in a ConstList whose entry
 * values carry the tag number together with flag bits, and the name helper turns such a list into
 * "name=value" strings for comparison. Constants are checked through the global and local symbol
 * tables that add_constant fills, and clashes are checked through the "errors.txt" file the
 * diagnostics write to.
 */
#include "tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.h"
#include "fake_os.h"
#include "host.h"

namespace tessera {
namespace {

class TagsTest : public ::testing::Test {
 protected:
  // Seeds the tag list with "_" as 0 and "bool" as 1, so the first tag a test adds is numbered 2;
  // the literal pool is allocated before any test reads a source.
  void SetUp() override {
    c.error_file_name = "errors.txt";
    c.literals.allocate_pool();
    append_const_entry(c.tags.tag_list, "_", 0);
    append_const_entry(c.tags.tag_list, "bool", 1);
  }
  // Follows next pointers from the first entry, so the flag bits of a value show in its signed
  // decimal form.
  static std::vector<std::string> names(const ConstList& list) {
    std::vector<std::string> out;
    for (ConstEntry* e = list.first(); e != nullptr; e = e->next)
      out.push_back(e->name + "=" + std::to_string(e->value));
    return out;
  }

  test::FakeOs os;
  MemoryHost host;
  Compilation c{host, os};
};

// The expected values fix STRONGTAG as bit 30 and the public mark as the sign bit: "Float" is 2 |
// 1073741824 = 1073741826, and exported "meter" is 4 | -2147483648 = -2147483644. "float" differs
// from "Float" only in case and gets its own number.
TEST_F(TagsTest, NewTagsAreNumberedAfterTheLargestAndUpperCaseNamesAreStrong) {
  EXPECT_EQ(c.tags.add_tag("_"), 0);
  EXPECT_EQ(c.tags.add_tag("bool"), 1);
  EXPECT_EQ(c.tags.add_tag("Float"), 2 | STRONGTAG);
  EXPECT_EQ(c.tags.add_tag("float"), 3);
  EXPECT_EQ(c.tags.add_tag("Float"), 2 | STRONGTAG);
  EXPECT_EQ(c.tags.add_tag("meter"), 4);
  // Exporting sets the public bit on the stored value, yet add_tag still answers 4, and "Zed" gets
  // 5 because the flag bits are masked off before the largest number is taken.
  c.tags.export_tag(4);
  EXPECT_EQ(c.tags.add_tag("meter"), 4) << "the export mark is not part of the number";
  EXPECT_EQ(c.tags.add_tag("Zed"), 5 | STRONGTAG) << "flags do not count in the largest number";
  EXPECT_EQ(names(c.tags.tag_list), (std::vector<std::string>{"_=0", "bool=1", "Float=1073741826", "float=3",
                                                              "meter=-2147483644", "Zed=1073741829"}));
}

// "Money" becomes strong tag 2, and once exported its stored value is 2 | 1073741824 | -2147483648
// = -1073741822; the second export_tag leaves that value unchanged.
TEST_F(TagsTest, ExportMarksTheFirstEntryOfATagOnce) {
  const int strong = c.tags.add_tag("Money");
  c.tags.export_tag(strong);
  c.tags.export_tag(strong);
  EXPECT_EQ(find_const_entry(c.tags.tag_list, "Money")->value, strong | PUBLICTAG);
  c.tags.export_tag(99);  // not in the list
  c.tags.export_tag(0);   // the untagged tag is never exported
  EXPECT_EQ(names(c.tags.tag_list), (std::vector<std::string>{"_=0", "bool=1", "Money=-1073741822"}));
}

// Called without a name, add_tag reads a label token from the source: "Speed:" yields a new strong
// tag, while the symbol "x" is no label, so the call yields 0 and leaves "x" for the tokenizer.
TEST_F(TagsTest, TagLabelIsReadFromTheSource) {
  host.set_file("t.sma", "Speed: x y\n");
  c.inpf = c.main_source = host.open_source("t.sma");
  c.reading_source = true;
  c.reader.reset_reader();
  c.reader.next_source_line();
  EXPECT_EQ(c.tags.add_tag(), 2 | STRONGTAG);
  EXPECT_EQ(c.tags.add_tag(), 0);
  EXPECT_EQ(c.tokenizer.next_token(), tkSYMBOL) << "the token that was no tag is read again";
  EXPECT_EQ(c.tokenizer.token_text, "x");
}

// insert_const_entry takes the entry to link after and the entry that will follow the new one,
// with &list.head standing before the first entry. Lookup by name is case-sensitive, and lookup by
// value returns the earliest match, "first" rather than "a".
TEST_F(TagsTest, NameValueLists) {
  ConstList list;
  ConstEntry* a = append_const_entry(list, "a", 1);
  ConstEntry* c3 = append_const_entry(list, "c", 3);
  insert_const_entry(a, c3, "b", 2);
  insert_const_entry(&list.head, a, "first", 1);
  EXPECT_EQ(names(list), (std::vector<std::string>{"first=1", "a=1", "b=2", "c=3"}));
  EXPECT_EQ(find_const_entry(list, "b")->value, 2);
  EXPECT_EQ(find_const_entry(list, "B"), nullptr);
  EXPECT_EQ(find_const_entry_by_value(list, 1)->name, "first");
  EXPECT_EQ(find_const_entry_by_value(list, 4), nullptr);
  // A deleted list is empty again and accepts new appends from its start.
  delete_const_list(list);
  EXPECT_TRUE(list.empty());
  append_const_entry(list, "again", 7);
  EXPECT_EQ(names(list), (std::vector<std::string>{"again=7"}));
}

// Appending goes to the list's last entry without walking the list: that entry must follow insertions at the
// end and the deletion of the list.
TEST_F(TagsTest, AppendingFollowsEntriesInsertedAtTheEndAndADeletedList) {
  ConstList list;
  EXPECT_EQ(list.last(), &list.head);
  ConstEntry* only = insert_const_entry(&list.head, nullptr, "only", 1);  // into the empty list
  EXPECT_EQ(list.last(), only);
  append_const_entry(list, "appended", 2);
  ConstEntry* end = insert_const_entry(list.last(), nullptr, "inserted at the end", 3);
  EXPECT_EQ(list.last(), end);
  insert_const_entry(&list.head, list.first(), "inserted first", 0);
  insert_const_entry(only, only->next, "inserted inside", 1);
  EXPECT_EQ(list.last(), end);
  append_const_entry(list, "last", 4);
  EXPECT_EQ(names(list), (std::vector<std::string>{"inserted first=0", "only=1", "inserted inside=1",
                                                   "appended=2", "inserted at the end=3", "last=4"}));
  delete_const_list(list);
  EXPECT_EQ(list.last(), &list.head);
  append_const_entry(list, "again", 5);
  insert_const_entry(list.last(), nullptr, "after it", 6);
  append_const_entry(list, "third", 7);
  EXPECT_EQ(names(list), (std::vector<std::string>{"again=5", "after it=6", "third=7"}));
}

// statGENERATE puts the compilation in its second pass. Repeating a constant with the same value
// is silent, another value draws warning 201 and keeps 5, and a name held by a variable draws
// error 021; the diagnostics show line (0) because no source has been read.
TEST_F(TagsTest, ConstantsAndTheirClashes) {
  c.sc_status = statGENERATE;
  c.tags.add_constant("N", 5, sGLOBAL, 3);
  Symbol* n = c.symbols.findglb("N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->ident, iCONSTEXPR);
  EXPECT_EQ(n->addr, 5);
  EXPECT_EQ(n->tag, 3);
  EXPECT_EQ(n->usage, uDEFINE);

  c.tags.add_constant("N", 5, sGLOBAL, 0);  // the same value: silent
  c.tags.add_constant("N", 6, sGLOBAL, 0);
  EXPECT_EQ(n->addr, 5) << "the first value stays";
  c.symbols.add_symbol("var", 0, iVARIABLE, sGLOBAL, 0, uDEFINE);
  c.tags.add_constant("var", 1, sGLOBAL, 0);
  // Reporting is enabled again before the second clash so that it is written as well; afterwards
  // the global table holds only "N" and "var".
  c.diag.set_error_state(errENABLE);
  c.symbols.add_symbol("loc", 0, iVARIABLE, sLOCAL, 0, uDEFINE);
  c.tags.add_constant("loc", 1, sGLOBAL, 0);
  EXPECT_EQ(host.file("errors.txt"),
            "(0) : warning 201: constant \"N\" is defined again with another value\n"
            "(0) : error 021: \"var\" is defined already\n"
            "(0) : error 021: \"loc\" is defined already\n");
  EXPECT_EQ(c.symbols.globaltab.size(), 2u);

  // With sLOCAL the constant goes into the local table, where findloc finds it.
  c.tags.add_constant("L", 9, sLOCAL, 0);
  EXPECT_EQ(c.symbols.findloc("L")->addr, 9);
}

// A constant added before sc_status becomes statCOLLECT also gets uBUILTIN, and a kUnkept deletion
// removes only the global symbols without that mark, so the second pass must add "declared" again.
TEST_F(TagsTest, OnlyConstantsEnteredBeforeTheFirstPassSurviveBetweenThePasses) {
  c.tags.add_constant("predefined", 1, sGLOBAL, 0);
  c.sc_status = statCOLLECT;
  c.tags.add_constant("declared", 2, sGLOBAL, 0);
  EXPECT_EQ(c.symbols.findglb("predefined")->usage, uDEFINE | uBUILTIN);
  EXPECT_EQ(c.symbols.findglb("declared")->usage, uDEFINE);
  c.symbols.delete_symbols(c.symbols.globaltab, 0, Symbols::Deletion::kUnkept);
  EXPECT_NE(c.symbols.findglb("predefined"), nullptr);
  EXPECT_EQ(c.symbols.findglb("declared"), nullptr);
  c.tags.add_constant("declared", 2, sGLOBAL, 0);  // the second pass enters it again
  EXPECT_NE(c.symbols.findglb("declared"), nullptr);
}

}  // namespace
}  // namespace tessera
