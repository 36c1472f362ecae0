// Tags, named constants and the name/value lists (tag names, libraries, the cases of a switch).
#pragma once

#include <string>
#include <string_view>

#include "types.h"

namespace tessera {

struct Compilation;

// A tag number with this bit is strong: its name begins with an upper-case letter.
constexpr cell STRONGTAG = 0x40000000;
// Set in a tag-list entry's value (never in a tag number): the tag's name is written into the AMX file.
constexpr cell PUBLICTAG = static_cast<cell>(0x80000000u);

struct ConstList;

// One entry of a name/value list.
struct ConstEntry {
  ConstEntry* next = nullptr;
  std::string name;  // at most sNAMEMAX characters
  cell value = 0;
  // The list the entry belongs to (the head's is its own list): an insertion after the last entry moves the
  // list's tail without being told the list.
  ConstList* list = nullptr;
};

// A name/value list: `head.next` is the first entry; the head's own name and value are unused. The list owns
// its entries and keeps its last one, so that appending does not walk the list.
struct ConstList {
  ConstList() { head.list = this; }
  ConstList(const ConstList&) = delete;
  ConstList& operator=(const ConstList&) = delete;
  ~ConstList();

  ConstEntry* first() const { return head.next; }
  bool empty() const { return head.next == nullptr; }
  // The last entry, or the head when the list is empty.
  ConstEntry* last() const { return tail; }

  ConstEntry head;

 private:
  friend ConstEntry* insert_const_entry(ConstEntry*, ConstEntry*, std::string_view, cell);
  friend void delete_const_list(ConstList&);
  ConstEntry* tail = &head;
};

// Links a new entry between `pred` (an entry of a list, or its head) and `next` (pred's successor).
ConstEntry* insert_const_entry(ConstEntry* pred, ConstEntry* next, std::string_view name, cell value);
ConstEntry* append_const_entry(ConstList& list, std::string_view name, cell value);
ConstEntry* find_const_entry(const ConstList& list, std::string_view name);
ConstEntry* find_const_entry_by_value(const ConstList& list, cell value);
void delete_const_list(ConstList& list);

class Tags {
 public:
  explicit Tags(Compilation& c) : c(c) {}

  // The number of a tag name, creating the tag when it is new.
  int add_tag(std::string_view name);
  // Reads an optional tag label ("Name:"); 0 when none follows (the token is pushed back).
  int add_tag();
  void export_tag(int tag);
  // Enters a named constant; a clash with another symbol is reported here.
  void add_constant(const std::string& name, cell value, StorageClass vclass, int tag);

  ConstList tag_list;

 private:
  Compilation& c;
};

}  // namespace tessera
