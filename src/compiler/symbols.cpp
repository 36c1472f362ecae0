#include "symbols.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "context.h"

namespace tessera {

std::string hex_text(ucell value) {
  return std::string(HexDigits(static_cast<cell>(value)).view());
}

// --- NameIndex ---

namespace {

// Names are short: a loop compares them faster than a library call would.
bool same_text(const std::string& text, std::string_view name) {
  if (text.size() != name.size()) return false;
  const char* p = text.data();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (p[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t NameIndex::position(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].sym != nullptr && (slots_[i].hash != hash || !same_text(slots_[i].sym->name, name))) {
    i = (i + 1) & mask;
  }
  return i;
}

Symbol* NameIndex::find(std::string_view name, std::size_t hash) const {
  if (used_ == 0) return nullptr;
  // The probe of position(), kept apart: lookups are the most frequent use of the index.
  const Slot* const slots = slots_.data();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Symbol* const sym = slots[i].sym;
    if (sym == nullptr || (slots[i].hash == hash && same_text(sym->name, name))) return sym;
  }
}

void NameIndex::assign(Symbol* sym, std::size_t hash) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[position(sym->name, hash)];
  if (slot.sym == nullptr) ++used_;
  slot = {hash, sym};
}

void NameIndex::erase(std::string_view name, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = position(name, hash);
  assert(slots_[hole].sym != nullptr && "the name is not in the index");
  // Backward shift: each following entry of the cluster that may not stand beyond the hole moves into it, so
  // that no probe sequence is broken and no tombstones pile up.
  for (std::size_t j = (hole + 1) & mask; slots_[j].sym != nullptr; j = (j + 1) & mask) {
    const std::size_t home = slots_[j].hash & mask;
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{};
  --used_;
}

void NameIndex::clear() {
  if (used_ == 0) return;
  // A large index is given up rather than wiped, so that emptying a table costs no more than filling it did.
  if (slots_.size() > 256) {
    std::vector<Slot>().swap(slots_);
  } else {
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  used_ = 0;
}

void NameIndex::grow() {
  std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.sym == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].sym != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// --- SymbolTable ---

void SymbolTable::link_before(Symbol* sym, Symbol* successor) {
  sym->next = successor;
  sym->prev = successor ? successor->prev : last_;
  if (sym->prev) {
    sym->prev->next = sym;
  } else {
    first_ = sym;
  }
  if (successor) {
    successor->prev = sym;
  } else {
    last_ = sym;
  }
}

void SymbolTable::unlink_from_list(Symbol* sym) {
  if (sym->prev) {
    sym->prev->next = sym->next;
  } else {
    first_ = sym->next;
  }
  if (sym->next) {
    sym->next->prev = sym->prev;
  } else {
    last_ = sym->prev;
  }
  sym->next = sym->prev = nullptr;
}

void SymbolTable::index_as_newest(Symbol* sym, std::size_t hash) {
  sym->same_name = index_.find(sym->name, hash);
  index_.assign(sym, hash);
}

void SymbolTable::unindex(Symbol* sym) {
  const std::size_t hash = NameIndex::hash_of(sym->name);
  Symbol* newest = index_.find(sym->name, hash);
  if (newest != sym) {
    Symbol* newer = newest;
    while (newer != nullptr && newer->same_name != sym) newer = newer->same_name;
    assert(newer != nullptr && "the symbol is not in this table");
    if (newer != nullptr) newer->same_name = sym->same_name;
  } else if (sym->same_name != nullptr) {
    index_.assign(sym->same_name, hash);
  } else {
    index_.erase(sym->name, hash);
  }
  sym->same_name = nullptr;
}

Symbol* SymbolTable::insert_symbol(std::unique_ptr<Symbol> owned) {
  Symbol* sym = owned.release();
  const std::size_t hash = NameIndex::hash_of(sym->name);
  if (sorted_) {
    pending_.push_back(sym);
  } else {
    link_before(sym, first_);
  }
  index_as_newest(sym, hash);
  if (sym->ident == iCONSTEXPR) constant_names_.insert(hash);
  ++size_;
  return sym;
}

void SymbolTable::link_pending() const {
  // By name, equal names newest first: the pending symbols are newer than every linked one, and among them
  // the later entered is the newer.
  std::vector<Symbol*> fresh(pending_.rbegin(), pending_.rend());
  pending_.clear();
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const Symbol* a, const Symbol* b) { return std::string_view(a->name) < b->name; });
  Symbol* at = first_;
  for (Symbol* sym : fresh) {
    while (at != nullptr && std::string_view(at->name) < sym->name) at = at->next;
    // Linked before `at`: the first linked symbol of an equal or greater name.
    sym->next = at;
    sym->prev = at != nullptr ? at->prev : last_;
    if (sym->prev != nullptr) {
      sym->prev->next = sym;
    } else {
      first_ = sym;
    }
    if (at != nullptr) {
      at->prev = sym;
    } else {
      last_ = sym;
    }
  }
}

std::unique_ptr<Symbol> SymbolTable::unlink(Symbol* sym) {
  unindex(sym);
  if (linked(sym)) {
    unlink_from_list(sym);
  } else {
    // Pending: mostly one of the newest.
    const auto it = std::find(pending_.rbegin(), pending_.rend(), sym);
    assert(it != pending_.rend() && "the symbol is not in this table");
    if (it != pending_.rend()) pending_.erase(std::next(it).base());
  }
  --size_;
  return std::unique_ptr<Symbol>(sym);
}

Symbol* SymbolTable::find_symbol(std::string_view name, std::size_t hash, int fnumber) const {
  for (Symbol* sym = index_.find(name, hash); sym != nullptr; sym = sym->same_name) {
    if (sym->parent != nullptr) continue;
    if (sym->file_scope < 0 || sym->file_scope == fnumber) return sym;
  }
  return nullptr;
}

Symbol* SymbolTable::find_child_symbol(const Symbol* parent) const {
  // A lower dimension carries the name of the array.
  for (Symbol* sym = index_.find(parent->name, NameIndex::hash_of(parent->name)); sym != nullptr;
       sym = sym->same_name) {
    if (sym->parent == parent) return sym;
  }
  return nullptr;
}

void SymbolTable::rename(Symbol* sym, const std::string& name) {
  Symbol* const successor = sym->next;
  std::unique_ptr<Symbol> owned = unlink(sym);
  sym->name = name;
  if (sorted_) {
    insert_symbol(std::move(owned));
  } else {
    // The local table keeps the symbol where it stood; lookups of the new name find it first.
    owned.release();
    link_before(sym, successor);
    index_as_newest(sym, NameIndex::hash_of(sym->name));
    ++size_;
  }
}

void SymbolTable::clear(std::vector<std::unique_ptr<Symbol>>* spare, std::size_t keep) {
  const auto release = [&](Symbol* sym) {
    if (spare != nullptr && spare->size() < keep) {
      *sym = Symbol();
      spare->emplace_back(sym);
    } else {
      delete sym;
    }
  };
  for (Symbol* sym = first_; sym != nullptr;) {
    Symbol* const next = sym->next;
    release(sym);
    sym = next;
  }
  for (Symbol* sym : pending_) release(sym);
  pending_.clear();
  first_ = last_ = nullptr;
  size_ = 0;
  index_.clear();
  constant_names_ = KeySet();
}

// --- Symbols ---

Symbol* Symbols::add_symbol(const std::string& name, cell addr, Ident ident, StorageClass vclass, int tag,
                            UsageBits usage) {
  // The declaring parsers report clashes before they get here.
  assert(!(vclass == sGLOBAL && (ident == iFUNCTN || ident == iCONSTEXPR) && findglb(name) != nullptr));
  assert(!(ident == iLABEL && findloc(name) != nullptr));
  std::unique_ptr<Symbol> sym;
  if (spare_.empty()) {
    sym = std::make_unique<Symbol>();
  } else {
    sym = std::move(spare_.back());
    spare_.pop_back();
  }
  sym->name = name;
  sym->addr = addr;
  sym->vclass = vclass;
  sym->ident = ident;
  sym->usage = usage;
  sym->tag = tag;
  sym->declared = {};
  return (vclass == sGLOBAL ? globaltab : loctab).insert_symbol(std::move(sym));
}

Symbol* Symbols::add_variable(const std::string& name, cell addr, Ident ident, StorageClass vclass, int tag,
                              std::span<const cell> dims, std::span<const int> idxtags) {
  assert(vclass != sGLOBAL || findglb(name) == nullptr || (findglb(name)->usage & uDEFINE) == 0);
  if ((ident == iARRAY || ident == iREFARRAY) && !dims.empty()) {
    Symbol* top = nullptr;
    Symbol* parent = nullptr;
    const int numdim = static_cast<int>(dims.size());
    for (int i = 0; i < numdim; ++i) {
      Symbol* sym = add_symbol(name, addr, ident, vclass, tag, uDEFINE);
      sym->dim.array.length = dims[i];
      sym->dim.array.level = numdim - i - 1;
      sym->extra = i < static_cast<int>(idxtags.size()) ? idxtags[i] : 0;
      sym->parent = parent;
      if (top == nullptr) top = sym;
      parent = sym;
    }
    return top;
  }
  return add_symbol(name, addr, ident, vclass, tag, uDEFINE);
}

Symbol* Symbols::findglb(std::string_view name) const {
  return globaltab.find_symbol(name, c.file_number);
}

Symbol* Symbols::findloc(std::string_view name) const {
  return loctab.find_symbol(name, -1);
}

Symbol* Symbols::findglb(std::string_view name, std::size_t hash) const {
  return globaltab.find_symbol(name, hash, c.file_number);
}

Symbol* Symbols::find_constant(std::string_view name, std::size_t hash) const {
  Symbol* sym = loctab.find_symbol(name, hash, -1);
  if (sym == nullptr || sym->ident != iCONSTEXPR) sym = globaltab.find_symbol(name, hash, c.file_number);
  return sym != nullptr && sym->ident == iCONSTEXPR ? sym : nullptr;
}

Symbol* Symbols::find_subarray(const Symbol* sym) const {
  Symbol* child = loctab.find_child_symbol(sym);
  return child != nullptr ? child : globaltab.find_child_symbol(sym);
}

void Symbols::mark_usage(Symbol* sym, UsageBits usage) {
  // The second pass parses (or steps over) the body of a function nothing calls without keeping it: what the
  // body does with a global does not count, so that a global only such functions refer to stays unused.
  const bool discarded_body = c.sc_status == statDISCARD && c.fn.curfunc != nullptr &&
                              sym->vclass == sGLOBAL && (sym->ident == iVARIABLE || sym->ident == iARRAY);
  if (discarded_body) usage &= ~(uACCESSED | uASSIGNED);
  sym->usage |= usage;
  if (usage_log != nullptr && sym->vclass == sGLOBAL) usage_log->emplace_back(sym, usage);
  if ((usage & (uACCESSED | uASSIGNED)) != 0 && sym->vclass == sGLOBAL && c.fn.curfunc != nullptr) {
    add_referrer(sym, c.fn.curfunc);
  }
}

// --- Referrals ---

std::size_t Referrals::position(const Symbol* sym) const {
  if (!index_.empty()) {
    const auto found = index_.find(sym);
    return found == index_.end() ? kNone : found->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == sym) return i;
  }
  return kNone;
}

void Referrals::add(Symbol* sym, int slot) {
  entries_.emplace_back(sym, slot);
  if (!index_.empty()) {
    index_.emplace(sym, entries_.size() - 1);
  } else if (entries_.size() > kIndexedFrom) {
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
}

void Referrals::erase(const Symbol* sym) {
  const std::size_t at = position(sym);
  if (at == kNone) return;
  // The last entry takes the place of the one erased.
  if (!index_.empty()) index_.erase(sym);
  if (at + 1 != entries_.size()) {
    entries_[at] = entries_.back();
    if (!index_.empty()) index_[entries_[at].first] = at;
  }
  entries_.pop_back();
}

// --- Symbols ---

bool Symbols::add_referrer(Symbol* sym, Symbol* referrer) {
  // Every slot below refer_free holds a function: the one just below is mostly the last one added, and a
  // function refers to the same symbol many times in a row.
  const auto below_free = static_cast<std::size_t>(sym->refer_free) - 1;
  if (sym->refer_free > 0 && sym->refer[below_free] == referrer) return true;
  if (referrer->referred.contains(sym)) return true;  // duplicates are never stored
  std::vector<Symbol*>& refer = sym->refer;
  std::size_t slot = static_cast<std::size_t>(sym->refer_free);
  while (slot < refer.size() && refer[slot] != nullptr) ++slot;
  try {
    if (slot == refer.size()) refer.resize(refer.empty() ? 1 : refer.size() * 2, nullptr);
    referrer->referred.add(sym, static_cast<int>(slot));
  } catch (const std::bad_alloc&) {
    return false;  // the reference is not recorded
  }
  refer[slot] = referrer;
  ++sym->refer_used;
  sym->refer_free = static_cast<int>(slot) + 1;
  return true;
}

bool Symbols::remove_referrer(Symbol* sym, Symbol* referrer) {
  const int slot = referrer->referred.slot_of(sym);
  if (slot < 0) return false;
  referrer->referred.erase(sym);
  sym->refer[static_cast<std::size_t>(slot)] = nullptr;
  --sym->refer_used;
  if (slot < sym->refer_free) sym->refer_free = slot;
  return true;
}

void Symbols::forget_referrals(Symbol* sym) {
  for (const auto& [holder, slot] : sym->referred) {
    holder->refer[static_cast<std::size_t>(slot)] = nullptr;
    --holder->refer_used;
    if (slot < holder->refer_free) holder->refer_free = slot;
  }
  sym->referred.clear();
  for (Symbol* r : sym->refer) {
    if (r != nullptr) r->referred.erase(sym);
  }
}

void Symbols::free_symbol(SymbolTable& root, Symbol* sym) {
  std::unique_ptr<Symbol> owned = root.unlink(sym);
  if (owned == nullptr) return;
  // Leave no dangling pointer behind in the referrer lists and reverse indexes of other symbols.
  if (!owned->referred.empty() || owned->refer_used > 0) forget_referrals(sym);
  if (c.fn.curfunc == sym) c.fn.curfunc = nullptr;
  // Locals come and go with every function: their records are used again rather than freed and allocated.
  if (spare_.size() < kSpareSymbols) {
    *owned = Symbol();
    spare_.push_back(std::move(owned));
  }
}

void Symbols::delete_symbol(SymbolTable& root, Symbol* sym) {
  free_symbol(root, sym);
}

// A symbol stays when it is a label that is to be kept or, unless everything goes, a function that is not
// native, a predefined constant, or a global variable or array (the second pass finds these again and knows
// whether they are used). What stays loses its definition; an operator must be declared again.
void Symbols::delete_symbols(SymbolTable& root, int level, Deletion what) {
  const bool delete_labels = what != Deletion::kAllButLabels;
  const bool delete_all = what != Deletion::kUnkept;
  if (delete_all && level <= 0 && delete_labels) {
    // Everything goes; nothing can be left that refers to the symbols.
    if (&root == &globaltab) c.fn.curfunc = nullptr;
    root.clear(&spare_, kSpareSymbols);  // the locals of every function: their records are used again
    return;
  }
  Symbol* sym = root.first();
  while (sym != nullptr && sym->block_level >= level) {
    Symbol* const next = sym->next;
    const Ident ident = sym->ident;
    bool keep = false;
    if (ident == iLABEL && !delete_labels) {
      keep = true;
    } else if (!delete_all) {
      keep = (ident == iFUNCTN && (sym->usage & uEXTERNAL) == 0) ||
             (ident == iCONSTEXPR && (sym->usage & uBUILTIN) != 0) || ident == iVARIABLE || ident == iARRAY;
    }
    if (keep) {
      if (ident == iFUNCTN && (sym->usage & uDEFINE) == 0) sym->usage |= uUNRESOLVED;
      if (ident == iFUNCTN || ident == iVARIABLE || ident == iARRAY) sym->usage &= ~uDEFINE;
      if (ident == iFUNCTN && !is_name_start(sym->name.empty() ? '\0' : sym->name[0])) {
        sym->usage &= ~uPROTOTYPED;
      }
    } else {
      free_symbol(root, sym);
    }
    sym = next;
  }
}

}  // namespace tessera
