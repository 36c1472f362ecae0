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

// One entry of a name/value list.
struct ConstEntry {
  ConstEntry* next = nullptr;
  std::string name;  // at most sNAMEMAX characters
  cell value = 0;
};

// A name/value list: `head.next` is the first entry; the head's own name and value are unused. The list owns
// its entries.
struct ConstList {
  ConstList() = default;
  ConstList(const ConstList&) = delete;
  ConstList& operator=(const ConstList&) = delete;
  ~ConstList();

  ConstEntry* first() const { return head.next; }
  bool empty() const { return head.next == nullptr; }

  ConstEntry head;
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
  void add_constant(const std::string& name, cell value, int vclass, int tag);

  ConstList tag_list;

 private:
  Compilation& c;
};

}  // namespace tessera
