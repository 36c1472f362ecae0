#include "usage.h"

#include <string>
#include <vector>

#include "context.h"

namespace tessera {

namespace {

bool is_entry_point(const Symbol* sym) {
  return sym->ident == iFUNCTN && ((sym->usage & uEXPORT) != 0 || sym->name == "main");
}

// A function the program may do without: nothing outside the script calls it and it is not the entry point.
bool is_droppable_function(const Symbol* sym) {
  return sym->ident == iFUNCTN && sym->parent == nullptr && (sym->usage & (uEXTERNAL | uEXPORT)) == 0 &&
         sym->name != "main";
}

bool is_droppable_variable(const Symbol* sym) {
  return (sym->ident == iVARIABLE || sym->ident == iARRAY) && sym->parent == nullptr &&
         (sym->usage & uEXPORT) == 0;
}

}  // namespace

int Usage::count_referrers(const Symbol* sym) {
  return sym->refer_used;
}

// A function that no used function refers to is unused, and its own referrals no longer count. Rather than
// sweeping the table until nothing changes (a sweep per link of a call chain), each function found unused
// goes on a work list; dropping its referrals through its reverse index may leave another function with no
// referrer, which then joins the list. The outcome is the fixed point the sweeps would reach.
void Usage::reduce_usage() {
  SymbolTable& table = c.symbols.globaltab;
  std::vector<Symbol*> unused;
  for (Symbol* sym = table.first(); sym != nullptr; sym = sym->next) {
    if (is_droppable_function(sym) && count_referrers(sym) == 0) unused.push_back(sym);
  }
  while (!unused.empty()) {
    Symbol* func = unused.back();
    unused.pop_back();
    func->usage &= ~(uACCESSED | uASSIGNED);
    // Copy the holders first: removing a referral changes the index being walked.
    std::vector<Symbol*> holders;
    holders.reserve(func->referred.size());
    for (const auto& entry : func->referred) {
      if (entry.first->parent == nullptr) holders.push_back(entry.first);
    }
    for (Symbol* holder : holders) {
      c.symbols.remove_referrer(holder, func);
      if (holder != func && is_droppable_function(holder) && count_referrers(holder) == 0) {
        unused.push_back(holder);
      }
    }
  }
  for (Symbol* sym = table.first(); sym != nullptr; sym = sym->next) {
    if (is_droppable_variable(sym) && count_referrers(sym) == 0) sym->usage &= ~(uACCESSED | uASSIGNED);
  }
}

bool Usage::test_symbols(SymbolTable& root, int level, Reported also) {
  bool entry = false;
  // Each diagnostic below is about the symbol: its record carries where the symbol was declared.
  struct PlaceScope {
    Diagnostics& diag;
    ~PlaceScope() { diag.symbol_place = nullptr; }
  } place_scope{c.diag};
  for (Symbol* sym = root.first(); sym != nullptr && sym->block_level >= level; sym = sym->next) {
    const UsageBits usage = sym->usage;
    c.diag.symbol_place = &sym->declared;
    switch (sym->ident) {
      case iLABEL:
        if (!also.labels) break;
        if ((usage & uDEFINE) == 0) {
          c.diag.report_error(Diag::NotALabel, {sym->name});  // jumped to but never placed
        } else if ((usage & uACCESSED) == 0) {
          c.diag.report_error(Diag::SymbolNeverUsed, {sym->name});
        }
        break;
      case iCONSTEXPR:
        if (also.constants && (usage & uACCESSED) == 0)
          c.diag.report_error(Diag::SymbolNeverUsed, {sym->name});
        break;
      case iFUNCTN:
        if ((usage & (uDEFINE | uACCESSED | uEXTERNAL | uSTOCKED)) == uDEFINE) {
          const std::string display = c.codegen.function_display_name(sym->name);
          if (!display.empty()) c.diag.report_error(Diag::SymbolNeverUsed, {display});
        }
        if (is_entry_point(sym)) entry = true;
        break;
      default:
        if (sym->parent != nullptr) break;
        if ((usage & (uACCESSED | uASSIGNED | uEXPORT | uSTOCKED)) == 0) {
          c.diag.report_error(Diag::SymbolNeverUsed, {sym->name});
        } else if ((usage & (uACCESSED | uEXPORT | uSTOCKED)) == 0) {
          c.diag.report_error(Diag::ValueNeverRead, {sym->name});  // assigned a value that is never read
        }
        break;
    }
  }
  return entry;
}

// The referrals as the first pass collected them: constants that were used, every variable, and every
// function but the natives nothing called, each with the functions that refer to it.
void Usage::write_xref_report(HostHandle report) {
  std::string text;
  const auto out = [&] {
    // The report stream takes text as the assembler file does; without a file it goes to the console.
    if (report == NO_HANDLE) {
      c.host.host_print(text);
    } else {
      c.host.write_asm_line(report, text);
    }
    text.clear();
  };
  const auto write_line = [&](const Symbol* sym, const char* first) {
    text += c.codegen.function_display_name(sym->name);
    text += ":\t";
    bool separate = false;
    if (first != nullptr) {
      text += first;
      separate = true;
    }
    for (const Symbol* r : sym->refer) {
      if (r == nullptr) continue;
      if (separate) text += ", ";
      text += c.codegen.function_display_name(r->name);
      separate = true;
    }
    text += "\n";
    out();
  };
  const SymbolTable& table = c.symbols.globaltab;

  text = "(1) Constants\n";
  out();
  for (const Symbol* sym = table.first(); sym != nullptr; sym = sym->next) {
    if (sym->parent == nullptr && sym->ident == iCONSTEXPR && (sym->usage & uACCESSED) != 0) {
      write_line(sym, nullptr);
    }
  }
  text = "\n(2) Variables\n";
  out();
  for (const Symbol* sym = table.first(); sym != nullptr; sym = sym->next) {
    if (sym->parent == nullptr && (sym->ident == iVARIABLE || sym->ident == iARRAY)) write_line(sym, nullptr);
  }
  text = "\n(3) Functions\n";
  out();
  for (const Symbol* sym = table.first(); sym != nullptr; sym = sym->next) {
    if (sym->parent != nullptr || sym->ident != iFUNCTN) continue;
    if ((sym->usage & uEXTERNAL) != 0 && (sym->usage & uACCESSED) == 0) continue;
    const char* first = nullptr;
    if ((sym->usage & uEXPORT) != 0) {
      first = "(public)";
    } else if (sym->name == "main") {
      first = "(entry)";
    }
    write_line(sym, first);
  }
}

}  // namespace tessera
