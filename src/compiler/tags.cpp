/*
 * Keeps name/value lists as singly linked lists under a head entry, with a tail pointer so appends
 * never walk the list, and builds tags and named constants on them. A tag's number is one more
 * than the largest number already in `tag_list`, with the flag bits masked off. Exporting a tag
 * marks its list entry with PUBLICTAG. add_constant looks a name up in the global table, then the
 * local one, before entering it.
 */
#include "tags.h"

#include <cassert>

#include "context.h"

namespace tessera {

ConstList::~ConstList() {
  delete_const_list(*this);
}

ConstEntry* insert_const_entry(ConstEntry* pred, ConstEntry* next, std::string_view name, cell value) {
  assert(pred != nullptr && pred->next == next);
  auto* entry = new ConstEntry;
  entry->name = std::string(name);
  entry->value = value;
  entry->next = next;
  entry->list = pred->list;
  pred->next = entry;
  // The tail moves only for an insertion at the end, and only when the entry knows its list.
  if (next == nullptr && entry->list != nullptr) entry->list->tail = entry;
  return entry;
}

ConstEntry* append_const_entry(ConstList& list, std::string_view name, cell value) {
  return insert_const_entry(list.last(), nullptr, name, value);
}

ConstEntry* find_const_entry(const ConstList& list, std::string_view name) {
  for (ConstEntry* e = list.first(); e != nullptr; e = e->next) {
    if (e->name == name) return e;
  }
  return nullptr;
}

ConstEntry* find_const_entry_by_value(const ConstList& list, cell value) {
  for (ConstEntry* e = list.first(); e != nullptr; e = e->next) {
    if (e->value == value) return e;
  }
  return nullptr;
}

void delete_const_list(ConstList& list) {
  ConstEntry* e = list.head.next;
  while (e != nullptr) {
    ConstEntry* next = e->next;
    delete e;
    e = next;
  }
  list.head.next = nullptr;
  // Pointing the tail back at the head keeps append_const_entry working on the emptied list.
  list.tail = &list.head;
}

namespace {

constexpr cell kTagFlags = STRONGTAG | PUBLICTAG;

}  // namespace

int Tags::add_tag(std::string_view name) {
  cell largest = 0;
  for (ConstEntry* e = tag_list.first(); e != nullptr; e = e->next) {
    // PUBLICTAG is dropped but STRONGTAG kept: with "Float" = 0x40000001 and "bool" = 2, the
    // largest number is 2, so a new "Fixed" gets 3 | STRONGTAG = 0x40000003.
    if (e->name == name) return e->value & ~PUBLICTAG;
    const cell number = e->value & ~kTagFlags;
    if (number > largest) largest = number;
  }
  cell tag = largest + 1;
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') tag |= STRONGTAG;
  append_const_entry(tag_list, name, tag);
  return tag;
}

int Tags::add_tag() {
  cell value;
  const std::string* text;
  if (c.tokenizer.next_token(value, text) != tkLABEL) {
    c.tokenizer.push_back_token();
    return 0;
  }
  if (c.index != nullptr) c.index->use_tag(c, *text);
  return add_tag(*text);
}

void Tags::export_tag(int tag) {
  if (tag == 0) return;
  for (ConstEntry* e = tag_list.first(); e != nullptr; e = e->next) {
    // `tag` carries STRONGTAG, so only PUBLICTAG is masked before comparing.
    if ((e->value & ~PUBLICTAG) == tag) {
      e->value |= PUBLICTAG;
      return;
    }
  }
}

void Tags::add_constant(const std::string& name, cell value, StorageClass vclass, int tag) {
  Symbol* sym = c.symbols.findglb(name);
  if (sym == nullptr) sym = c.symbols.findloc(name);
  if (sym != nullptr) {
    if (sym->ident != iCONSTEXPR) {
      c.diag.report_error(Diag::SymbolRedefined, {name});
    } else if (sym->addr != value) {
      c.diag.report_error(Diag::ConstantRedefined, {name});
    }
    return;
  }
  // Constants entered while the compiler is idle are marked uBUILTIN.
  const UsageBits usage = uDEFINE | (c.sc_status == statIDLE ? uBUILTIN : uNONE);
  c.symbols.add_symbol(name, value, iCONSTEXPR, vclass, tag, usage);
}

}  // namespace tessera
