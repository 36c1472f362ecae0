#include "symbols.h"

#include <cassert>
#include <new>

#include "context.h"

namespace tessera {

std::uint32_t name_hash(std::string_view name) {
  if (name.empty()) return 0;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
  };
  const std::size_t n = name.size();
  return (static_cast<std::uint32_t>(n & 0xff) << 24) + (byte(0) << 16) + (byte(n - 1) << 8) + byte(n / 2);
}

std::string hex_text(ucell value) {
  return std::string(HexDigits(static_cast<cell>(value)).view());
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

Symbol* SymbolTable::insert_symbol(std::unique_ptr<Symbol> owned) {
  Symbol* sym = owned.get();
  // Placed before the first record of an equal or greater name: equal names stand newest first.
  auto it = index_.emplace_hint(index_.lower_bound(sym->name), sym->name, std::move(owned));
  if (sorted_) {
    auto after = std::next(it);
    link_before(sym, after == index_.end() ? nullptr : after->second.get());
  } else {
    link_before(sym, first_);
  }
  return sym;
}

std::unique_ptr<Symbol> SymbolTable::unlink(Symbol* sym) {
  auto [lo, hi] = index_.equal_range(sym->name);
  for (auto it = lo; it != hi; ++it) {
    if (it->second.get() == sym) {
      std::unique_ptr<Symbol> owned = std::move(it->second);
      index_.erase(it);
      unlink_from_list(sym);
      return owned;
    }
  }
  assert(false && "the symbol is not in this table");
  return nullptr;
}

Symbol* SymbolTable::find_symbol(std::string_view name, int fnumber) const {
  auto [lo, hi] = index_.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    const Symbol* sym = it->second.get();
    if (sym->parent != nullptr) continue;
    if (sym->file_scope < 0 || sym->file_scope == fnumber) return it->second.get();
  }
  return nullptr;
}

Symbol* SymbolTable::find_child_symbol(const Symbol* parent) const {
  // A lower dimension carries the name of the array.
  auto [lo, hi] = index_.equal_range(parent->name);
  for (auto it = lo; it != hi; ++it) {
    if (it->second->parent == parent) return it->second.get();
  }
  return nullptr;
}

void SymbolTable::rename(Symbol* sym, const std::string& name) {
  Symbol* const successor = sym->next;
  std::unique_ptr<Symbol> owned = unlink(sym);
  sym->name = name;
  sym->hash = name_hash(name);
  if (sorted_) {
    insert_symbol(std::move(owned));
  } else {
    // The local table keeps the symbol where it stood.
    auto it = index_.emplace_hint(index_.lower_bound(name), name, std::move(owned));
    (void)it;
    link_before(sym, successor);
  }
}

void SymbolTable::clear() {
  first_ = last_ = nullptr;
  index_.clear();
}

// --- Symbols ---

Symbol* Symbols::add_symbol(const std::string& name, cell addr, int ident, int vclass, int tag, int usage) {
  // The declaring parsers report clashes before they get here.
  assert(!(vclass == sGLOBAL && (ident == iFUNCTN || ident == iCONSTEXPR) && findglb(name) != nullptr));
  assert(!(ident == iLABEL && findloc(name) != nullptr));
  auto sym = std::make_unique<Symbol>();
  sym->name = name;
  sym->hash = name_hash(name);
  sym->addr = addr;
  sym->vclass = vclass;
  sym->ident = ident;
  sym->usage = usage;
  sym->tag = tag;
  return (vclass == sGLOBAL ? globaltab : loctab).insert_symbol(std::move(sym));
}

Symbol* Symbols::add_variable(const std::string& name, cell addr, int ident, int vclass, int tag,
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

Symbol* Symbols::find_constant(std::string_view name) const {
  Symbol* sym = findloc(name);
  if (sym == nullptr || sym->ident != iCONSTEXPR) sym = findglb(name);
  return sym != nullptr && sym->ident == iCONSTEXPR ? sym : nullptr;
}

Symbol* Symbols::find_subarray(const Symbol* sym) const {
  Symbol* child = loctab.find_child_symbol(sym);
  return child != nullptr ? child : globaltab.find_child_symbol(sym);
}

void Symbols::mark_usage(Symbol* sym, int usage) {
  sym->usage |= usage;
  if ((usage & (uACCESSED | uASSIGNED)) != 0 && sym->vclass == sGLOBAL && curfunc != nullptr) {
    add_referrer(sym, curfunc);
  }
}

bool Symbols::add_referrer(Symbol* sym, Symbol* referrer) {
  if (referrer->referred.contains(sym)) return true;  // duplicates are never stored
  std::vector<Symbol*>& refer = sym->refer;
  std::size_t slot = static_cast<std::size_t>(sym->refer_free);
  while (slot < refer.size() && refer[slot] != nullptr) ++slot;
  try {
    if (slot == refer.size()) refer.resize(refer.size() * 2, nullptr);
    referrer->referred.emplace(sym, static_cast<int>(slot));
  } catch (const std::bad_alloc&) {
    return false;  // the reference is not recorded
  }
  refer[slot] = referrer;
  ++sym->refer_used;
  sym->refer_free = static_cast<int>(slot) + 1;
  return true;
}

bool Symbols::remove_referrer(Symbol* sym, Symbol* referrer) {
  auto it = referrer->referred.find(sym);
  if (it == referrer->referred.end()) return false;
  const int slot = it->second;
  referrer->referred.erase(it);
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
  if (curfunc == sym) curfunc = nullptr;
}

void Symbols::delete_symbol(SymbolTable& root, Symbol* sym) {
  free_symbol(root, sym);
}

// A symbol stays when it is a label that is to be kept or, unless everything goes, a function that is not
// native, a predefined constant, or a global variable or array (the second pass finds these again and knows
// whether they are used). What stays loses its definition; an operator must be declared again.
void Symbols::delete_symbols(SymbolTable& root, int level, bool delete_labels, bool delete_all) {
  if (delete_all && level <= 0 && delete_labels) {
    // Everything goes; nothing can be left that refers to the symbols.
    if (&root == &globaltab) curfunc = nullptr;
    root.clear();
    return;
  }
  Symbol* sym = root.first();
  while (sym != nullptr && sym->block_level >= level) {
    Symbol* const next = sym->next;
    const int ident = sym->ident;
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
