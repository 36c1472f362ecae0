// The symbol tables: the global table, sorted by name, and the local table of the function being compiled,
// newest first. Each table keeps its order in a linked list (listings and the AMX tables walk it) and an
// index by name, so that lookups and sorted insertions never walk the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "literals.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct ConstEntry;
struct Symbol;

// What a symbol is (ident).
enum Ident : std::int8_t {
  iLABEL = 0,      // goto label (local table only)
  iVARIABLE = 1,   // simple variable or by-value argument
  iREFERENCE = 2,  // by-reference argument
  iARRAY = 3,      // array
  iREFARRAY = 4,   // array argument (passed by reference)
  iARRCELL = 5,    // expression value only: the address of an array cell
  iARRCHAR = 6,    // expression value only: the address of a packed character
  iEXPR = 7,       // expression value only: a computed value
  iCONSTEXPR = 8,  // named constant
  iFUNCTN = 9,     // function (also native)
  iREFFUNC = 10,   // function passed by reference
  iVARARGS = 11,   // the "..." entry of an argument list (ArgInfo only)
};

// Usage bits; several meanings depend on the ident. A set of them is a UsageBits too (see the operators
// below), so that neither a plain number nor another kind of code can be taken for one.
enum UsageBits : std::uint8_t {
  uNONE = 0x00,          // no mark
  uDEFINE = 0x01,        // variable declared, function with a body (or native), label placed
  uACCESSED = 0x02,      // value read; function called or referenced
  uASSIGNED = 0x04,      // variable written
  uRETURNSVALUE = 0x04,  // function returns a value
  uREADONLY = 0x08,      // variable or argument declared const
  uBUILTIN = 0x08,       // constant entered before the first pass
  uPROTOTYPED = 0x08,    // function whose argument list has been declared
  uEXPORT = 0x10,        // public
  uEXTERNAL = 0x20,      // native function
  uSTOCKED = 0x40,       // stock
  uUNRESOLVED = 0x80,    // function referred to in the first pass but never defined
};

constexpr UsageBits operator|(UsageBits a, UsageBits b) {
  return static_cast<UsageBits>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr UsageBits operator&(UsageBits a, UsageBits b) {
  return static_cast<UsageBits>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr UsageBits operator~(UsageBits a) {
  return static_cast<UsageBits>(static_cast<std::uint8_t>(~static_cast<unsigned>(a)));
}
constexpr UsageBits& operator|=(UsageBits& a, UsageBits b) {
  return a = a | b;
}
constexpr UsageBits& operator&=(UsageBits& a, UsageBits b) {
  return a = a & b;
}

// ArgInfo::hasdefault: the default is the size of another argument.
constexpr int uSIZEOF = 0x80;
// Dimensions an array can have.
constexpr int sDIMEN_MAX = 2;

// The words before a declaration's names: "public", "static", "stock" and "const".
struct DeclarationSpecifiers {
  bool is_public = false;
  bool is_static = false;  // confined to its file; a local: kept in the data segment
  bool is_stock = false;
  bool is_const = false;  // only variables: a function is never const
};

// One formal argument of a function.
struct ArgInfo {
  std::string name;         // empty for the "..." entry
  Ident ident = iLABEL;     // iVARIABLE, iREFERENCE, iREFARRAY or iVARARGS
  UsageBits usage = uNONE;  // uREADONLY for a const argument
  std::vector<int> tags;    // the tags the argument accepts; at least one (0 when none was written)
  cell dim[sDIMEN_MAX] = {0, 0};
  int numdim = 0;
  int hasdefault = 0;  // 0 none, 1 a default, | uSIZEOF: the default is the size of another argument
  struct {
    cell value = 0;            // a variable argument's constant default
    std::string symname;       // the argument named by a "sizeof" default
    // An array argument's default values, null when there are none; shared by copies of the argument list,
    // so that an argument costs no more than a pointer for them.
    std::shared_ptr<const LiteralCells> values;
    cell reserve = 0;          // cells reserved when the array default is used
    cell address = -1;         // data address of the placed array default, -1 until then

    cell values_size() const { return values != nullptr ? values->size() : 0; }
  } defvalue;
};

// A set of 64-bit keys: open addressing in one array, for sets that grow by many small additions (a node per
// key would cost an allocation each).
class KeySet {
 public:
  void insert(std::uint64_t key) {
    if (key == kEmpty) {
      has_empty_key_ = true;
      return;
    }
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::uint64_t& slot = slots_[probe(key)];
    if (slot == kEmpty) ++used_;
    slot = key;
  }
  bool contains(std::uint64_t key) const {
    if (key == kEmpty) return has_empty_key_;
    return !slots_.empty() && slots_[probe(key)] == key;
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t probe(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t h = key * 0x9e3779b97f4a7c15ULL;
    std::size_t i = static_cast<std::size_t>(h ^ (h >> 29)) & mask;
    while (slots_[i] != kEmpty && slots_[i] != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<std::uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (const std::uint64_t key : old) {
      if (key != kEmpty) slots_[probe(key)] = key;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
  bool has_empty_key_ = false;
};

// A set of 64-bit keys that are added, mostly in increasing order, before they are looked up: kept as a list,
// sorted when a look-up finds it out of order. Adding is a write at the end of an array, where a hash set
// would touch a random place of a large table.
class KeyList {
 public:
  void insert(std::uint64_t key) {
    if (!keys_.empty() && key < keys_.back()) sorted_ = false;
    keys_.push_back(key);
  }
  bool contains(std::uint64_t key) const {
    if (!sorted_) {
      std::sort(keys_.begin(), keys_.end());
      sorted_ = true;
    }
    return std::binary_search(keys_.begin(), keys_.end(), key);
  }

 private:
  mutable std::vector<std::uint64_t> keys_;
  mutable bool sorted_ = true;
};

// A function's reverse index (see Symbol::referred): the symbols whose referrer lists hold the function, each
// with its slot there. Most functions refer to a few symbols, which a short list finds as fast as a hash
// table without an allocation per entry; a long list gets a hash index beside it.
class Referrals {
 public:
  using Entry = std::pair<Symbol*, int>;
  bool contains(const Symbol* sym) const { return position(sym) != kNone; }
  // The slot of `sym`, or -1.
  int slot_of(const Symbol* sym) const {
    const std::size_t at = position(sym);
    return at == kNone ? -1 : entries_[at].second;
  }
  void add(Symbol* sym, int slot);
  void erase(const Symbol* sym);
  void clear() {
    entries_.clear();
    index_.clear();
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kIndexedFrom = 16;
  std::size_t position(const Symbol* sym) const;
  std::vector<Entry> entries_;
  std::unordered_map<const Symbol*, std::size_t> index_;  // entry positions, once the list is long
};

struct Symbol {
  // Table order; maintained by SymbolTable only.
  Symbol* next = nullptr;
  Symbol* prev = nullptr;
  // The next older symbol of the same name in the same table; maintained by SymbolTable only.
  Symbol* same_name = nullptr;

  Symbol* parent = nullptr;  // a lower array dimension: the symbol of the dimension above
  std::string name;          // at most sNAMEMAX characters
  int file_scope = -1;       // the file a static global or function is confined to; -1 for none
  cell addr = 0;
  StorageClass vclass = sGLOBAL;
  Ident ident = iLABEL;
  UsageBits usage = uNONE;
  int block_level = 0;   // nesting level of a local's declaration; 0 for globals and arguments
  int tag = 0;           // for a function its result tag
  int body_record = -1;  // a function: the first pass's record of its body (Functions), or -1
  SourcePlace declared;  // where its name was declared (a function: defined), for the diagnostics about it
  cell extra = 0;        // an array dimension: the tag of its index; a label: the local stack size in cells
  ConstEntry* library = nullptr;  // a native function: its library (whose value counts its uses), or none
  struct {
    std::vector<ArgInfo> arglist;  // a function's arguments in order (no terminating entry)
    struct {
      cell length = 0;  // elements; 0 when unspecified
      int level = 0;    // dimensions below this one
    } array;
  } dim;
  // The functions that refer to this symbol, in order of first reference; unused slots are nullptr. The first
  // referrer brings one slot and the slots double when full (most symbols, locals above all, never get one,
  // so they allocate nothing here). Only Symbols changes the slots, so that the counts below and the reverse
  // index agree.
  std::vector<Symbol*> refer;
  int numrefers() const { return static_cast<int>(refer.size()); }
  int refer_used = 0;  // slots of `refer` that hold a function
  int refer_free = 0;  // every slot below this one holds a function
  // The reverse index of a function: the symbols whose referrer lists hold it, with the slot that does. It
  // makes the duplicate check of add_referrer, the usage reduction and the deletion of a referrer independent
  // of the size of the table.
  Referrals referred;
};

// A hash index from a name to the newest symbol of that name (open addressing, linear probing). The names
// it compares are those of the symbols themselves, so it holds no text of its own.
class NameIndex {
 public:
  // Names are short: eight characters at a time, multiplied and folded, without a library call. A rest of
  // fewer than eight characters is read as the eight (or four) that end the name, overlapping what went
  // before.
  static std::size_t hash_of(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ n;
    if (n >= 8) {
      const char* last = p + n - 8;
      for (; p < last; p += 8) h = mix(h, load<std::uint64_t>(p));
      h = mix(h, load<std::uint64_t>(last));
    } else if (n >= 4) {
      h = mix(h, (std::uint64_t{load<std::uint32_t>(p)} << 32) | load<std::uint32_t>(p + n - 4));
    } else if (n > 0) {
      const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      h = mix(h, (byte(0) << 16) | (byte(n / 2) << 8) | byte(n - 1));
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  // The newest symbol of this name, or nullptr.
  Symbol* find(std::string_view name, std::size_t hash) const;
  // Enters `sym` for its name, replacing the symbol that stood for the name.
  void assign(Symbol* sym, std::size_t hash);
  // Removes the name; it must be present.
  void erase(std::string_view name, std::size_t hash);
  void clear();

 private:
  template <typename Word>
  static Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xbf58476d1ce4e5b9u;
    return h ^ (h >> 29);
  }
  struct Slot {
    std::size_t hash = 0;
    Symbol* sym = nullptr;  // nullptr: free
  };
  std::size_t position(std::string_view name, std::size_t hash) const;  // of the name, or of a free slot
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half used
  std::size_t used_ = 0;
};

// A table of symbols in one of two orders: sorted by name (bytes as unsigned, equal names newest first), or
// newest first.
class SymbolTable {
 public:
  explicit SymbolTable(bool sorted) : sorted_(sorted) {}
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  ~SymbolTable() { clear(); }

  Symbol* first() const {
    if (!pending_.empty()) link_pending();
    return first_;
  }
  bool empty() const { return first_ == nullptr && pending_.empty(); }
  std::size_t size() const { return size_; }
  bool sorted() const { return sorted_; }

  Symbol* insert_symbol(std::unique_ptr<Symbol> sym);
  // Unlinks the symbol and returns it; the caller frees it.
  std::unique_ptr<Symbol> unlink(Symbol* sym);
  // The first symbol in table order with this name, no parent, and a file scope of none or `fnumber`.
  Symbol* find_symbol(std::string_view name, int fnumber) const {
    return find_symbol(name, NameIndex::hash_of(name), fnumber);
  }
  // The same with the name's hash (NameIndex::hash_of) computed once for several tables.
  Symbol* find_symbol(std::string_view name, std::size_t hash, int fnumber) const;
  // The first symbol in table order whose parent is `parent`.
  Symbol* find_child_symbol(const Symbol* parent) const;
  // Gives a symbol a new name; in a sorted table it moves to the place of the new name.
  void rename(Symbol* sym, const std::string& name);
  // Frees every symbol; with `spare`, up to `keep` records in all go there, cleared, to be used again.
  void clear(std::vector<std::unique_ptr<Symbol>>* spare = nullptr, std::size_t keep = 0);
  // False when no constant of this name (by its NameIndex::hash_of) was ever entered: then a search for a
  // constant of the name can be saved.
  bool may_hold_constant(std::size_t hash) const { return constant_names_.contains(hash); }

 private:
  void link_before(Symbol* sym, Symbol* successor);
  void unlink_from_list(Symbol* sym);
  // Enters the symbol in the name index as the newest of its name.
  void index_as_newest(Symbol* sym, std::size_t hash);
  // Takes the symbol out of the name index and out of its name's chain.
  void unindex(Symbol* sym);

  // The sorted table: links the symbols entered since the list was last walked into their places.
  void link_pending() const;
  bool linked(const Symbol* sym) const { return sym->prev != nullptr || first_ == sym; }

  bool sorted_;
  // The list owns the records, and so do the pending symbols of a sorted table: a sorted table takes its new
  // symbols into the list only when the list is walked (which happens between the passes and at the end), by
  // one sort and merge, instead of searching each one's place.
  mutable Symbol* first_ = nullptr;
  mutable Symbol* last_ = nullptr;
  mutable std::vector<Symbol*> pending_;  // in the order entered
  std::size_t size_ = 0;
  // Lookups go through the hash index; each name's symbols are chained newest first through `same_name`,
  // which is their table order.
  NameIndex index_;
  KeySet constant_names_;  // the hashes of the names of the constants entered
};

// A value as lowercase hexadecimal text without prefix or leading zeros.
std::string hex_text(ucell value);

class Symbols {
 public:
  explicit Symbols(Compilation& c) : c(c) {}

  Symbol* add_symbol(const std::string& name, cell addr, Ident ident, StorageClass vclass, int tag,
                     UsageBits usage);
  // A variable, or the first symbol of an array with one symbol per dimension.
  Symbol* add_variable(const std::string& name, cell addr, Ident ident, StorageClass vclass, int tag,
                       std::span<const cell> dims = {}, std::span<const int> idxtags = {});
  Symbol* findglb(std::string_view name) const;  // visible in the current file
  Symbol* findloc(std::string_view name) const;
  Symbol* find_constant(std::string_view name) const { return find_constant(name, NameIndex::hash_of(name)); }
  // The lookups with the name's hash (NameIndex::hash_of) computed once by the caller.
  Symbol* findglb(std::string_view name, std::size_t hash) const;
  Symbol* findloc(std::string_view name, std::size_t hash) const {
    return loctab.find_symbol(name, hash, -1);
  }
  Symbol* find_constant(std::string_view name, std::size_t hash) const;
  Symbol* find_subarray(const Symbol* sym) const;

  void mark_usage(Symbol* sym, UsageBits usage);
  bool add_referrer(Symbol* sym, Symbol* referrer);
  // Empties the slot of `sym`'s referrer list that holds `referrer`; false when none does.
  bool remove_referrer(Symbol* sym, Symbol* referrer);

  void delete_symbol(SymbolTable& root, Symbol* sym);
  // What delete_symbols removes.
  enum class Deletion : std::uint8_t {
    kAll,           // every symbol
    kAllButLabels,  // a block's end: labels stay for the function's end
    kUnkept,        // the first pass's end: all but what the second pass finds again (see the .cpp)
  };
  // Deletes from the start of the table until a symbol below `level`.
  void delete_symbols(SymbolTable& root, int level, Deletion what);

  int new_label() { return labnum++; }

  SymbolTable globaltab{true};
  SymbolTable loctab{false};
  int labnum = 0;  // labels handed out in this pass
  // Names an expression could not resolve (undefined, a function without prototype, a "defined" that is
  // false). The second pass may know them (globals and functions declared further on survive the first pass),
  // so a body that had one is not stepped over.
  int unresolved_names = 0;
  // While the first pass records a function body: every mark_usage of a global symbol, in order.
  std::vector<std::pair<Symbol*, UsageBits>>* usage_log = nullptr;

 private:
  void free_symbol(SymbolTable& root, Symbol* sym);
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kSpareSymbols = 0;  // every record is freed, for the sanitizer to watch
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr std::size_t kSpareSymbols = 0;
#else
  static constexpr std::size_t kSpareSymbols = 256;
#endif
#else
  static constexpr std::size_t kSpareSymbols = 256;
#endif
  std::vector<std::unique_ptr<Symbol>> spare_;  // freed records, cleared, for the next symbols
  // Takes a symbol that is going away out of the referrer lists and reverse indexes that mention it.
  void forget_referrals(Symbol* sym);
  Compilation& c;
};

}  // namespace tessera
