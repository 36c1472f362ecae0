#include "locals.h"

#include <span>

#include "context.h"
#include "scope_guards.h"

namespace tessera {

// local declaration: ("new" | "static") ["const"] variable {"," variable} terminator
// variable: [tag] identifier {"[" [constant-expression] "]"} ["=" initialiser]
Ident Locals::declare_locals(bool fstatic) {
  Tokenizer& t = c.tokenizer;
  const DeclarationSpecifiers spec{.is_static = fstatic, .is_const = t.match_token(tkCONST)};
  Ident ident = iVARIABLE;
  do {
    if (!declare_local_variable(spec, ident)) return ident;
  } while (t.match_token(','));
  t.need_token(tkSTATEMENTEND);
  return ident;
}

bool Locals::declare_local_variable(const DeclarationSpecifiers& spec, Ident& ident) {
  Tokenizer& t = c.tokenizer;
  Codegen& cg = c.codegen;
  Literals& lit = c.literals;
  ident = iVARIABLE;
  cell size = 1;
  int numdim = 0;
  cell dims[sDIMEN_MAX] = {0, 0};
  int idxtags[sDIMEN_MAX] = {0, 0};

  const int tag = c.tags.add_tag();
  const int token = t.next_token();
  const SourcePlace place = t.token_place();
  if (token != tkSYMBOL) c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
  // A variable without a valid name is still parsed, so that the declaration ends where it should.
  const std::string name = token == tkSYMBOL ? t.token_text : std::string();
  if (!name.empty() && name[0] == '@') c.diag.report_error(Diag::LocalNameWithAt, {name});
  if (!name.empty()) {
    const Symbol* local = c.symbols.findloc(name);
    if (local != nullptr && local->block_level == c.fn.nestlevel) {
      c.diag.report_error(Diag::SymbolRedefined, {name});
    } else if (local != nullptr || c.symbols.findglb(name) != nullptr) {
      c.diag.report_error(Diag::SymbolHidesOuter, {name});
    }
  }

  while (t.match_token('[')) {
    ident = iARRAY;
    if (numdim == sDIMEN_MAX) {
      c.diag.report_error(Diag::TooManyDimensions);
      return false;
    }
    if (numdim > 0 && dims[numdim - 1] == 0) c.diag.report_error(Diag::OnlyLastDimensionOpen);
    size = dims[numdim] = read_dimension(idxtags[numdim]);
    ++numdim;
  }

  int start = lit.litidx;
  if (ident == iARRAY || spec.is_static) {
    if (c.declarations.data_align_pending) {
      c.declarations.align_data(c.opt.sc_dataalign);
      c.declarations.data_align_pending = false;
    }
    start = lit.litidx;
    read_initialiser(ident, tag, size, dims, numdim);
    if (size == 0) return false;  // an array of unknown size: its diagnostic has been given
    if (numdim == 1) dims[0] = size;
  }

  Symbol* sym = nullptr;
  const std::span<const cell> dimspan(dims, static_cast<std::size_t>(numdim));
  const std::span<const int> tagspan(idxtags, static_cast<std::size_t>(numdim));
  if (spec.is_static) {
    // A static local's cells are its own part of the function's literals, written after the function's body.
    check_data_size(static_cast<std::int64_t>(cg.glb_declared) + start + size);
    lit.literal_add_zeros(size - (lit.litidx - start));
    const cell address = (start + cg.glb_declared) * 4;
    if (!name.empty()) {
      sym = c.symbols.add_variable(name, address, ident, sLOCALSTATIC, tag, dimspan, tagspan);
      cg.emit_symbol_info(name, ident, sLOCALSTATIC, address);
    }
  } else {
    check_data_size(static_cast<std::int64_t>(c.fn.local_cells) + size);
    c.fn.local_cells += size;
    if (!name.empty()) {
      sym = c.symbols.add_variable(name, -c.fn.local_cells * 4, ident, sLOCAL, tag, dimspan, tagspan);
      cg.emit_symbol_info(name, ident, sLOCAL, -c.fn.local_cells * 4);
    }
    // A pushed variable gets its cell from its push.
    if (ident != iVARIABLE || sym == nullptr || !pushes_initial_value()) cg.emit_stack(-size * 4);
  }

  if (sym != nullptr) sym->declared = place;
  // Every dimension level belongs to the block: the block's end deletes its symbols as one run of the table.
  for (Symbol* level = sym; level != nullptr; level = c.symbols.find_subarray(level)) {
    level->block_level = c.fn.nestlevel;
    if (spec.is_const) level->usage |= uREADONLY;
  }
  if (ident == iARRAY) {
    for (int i = 0; i < numdim; ++i) cg.emit_srange_info(i, dims[i]);
  }
  if (c.index != nullptr) c.index->declare(c, sym, IndexKind::Variable);
  if (!spec.is_static) initialise_stack_variable(sym, ident, tag, size, start);
  return true;
}

// The initial value of a simple variable is an expression computed at run time; an array is filled and copied
// from its literal cells.
void Locals::initialise_stack_variable(Symbol* sym, Ident ident, int tag, cell size, int start) {
  Literals& lit = c.literals;
  if (ident == iVARIABLE) {
    const bool pushed = sym != nullptr && pushes_initial_value();
    const std::uint64_t place = declaration_place();
    const UsageBits usage_before = sym != nullptr ? sym->usage : uNONE;
    const bool assigned = c.tokenizer.match_token('=');
    int exprtag = 0;
    // Pushed, the value and its push are one staged run, so that a value loaded only to be pushed is pushed
    // from where it is ("push.c 5", "push.s x").
    StagingScope staging(c);
    if (assigned) {
      c.statements.parse_expression_list({.tag = &exprtag, .check_function_result = true});
    } else {
      c.emitters.load_pri_const(0);
    }
    if (pushed) c.emitters.push_pri();
    staging.finish();
    if (sym == nullptr) return;
    if (c.sc_status == statCOLLECT &&
        (sym->usage & (uACCESSED | uASSIGNED)) == (usage_before & (uACCESSED | uASSIGNED)))
      pushable_places_.insert(place);
    if (pushed) {
      c.symbols.mark_usage(sym, uASSIGNED);
    } else {
      ExprValue lval;
      lval.sym = sym;
      lval.ident = iVARIABLE;
      c.emitters.store_value(lval);
    }
    c.codegen.emit_expr_end();
    if (assigned && !tags_match(tag, exprtag, true)) c.diag.report_error(Diag::TagMismatch);
    // An implicit zero is not an assignment: a variable that is never given a value can still be reported.
    if (!assigned) sym->usage &= ~uASSIGNED;
    return;
  }
  if (sym == nullptr) return;
  const cell count = lit.litidx - start;
  if (count < size) c.emitters.fill_array(sym, size * 4, 0);
  if (count == 0) return;
  if (lit.uniform_from(start)) {
    c.emitters.fill_array(sym, count * 4, lit.at(start));
    lit.litidx = start;
  } else {
    // The cells stay in the literal pool: the function writes them into the data segment after its body.
    c.emitters.load_pri_const((start + c.codegen.glb_declared) * 4);
    c.emitters.copy_array(sym, count * 4);
  }
}

// Where the declaration stands in the source: its file, line and the position in that line. Both passes read
// the same text, so the second pass finds the places that the first one recorded.
std::uint64_t Locals::declaration_place() const {
  const auto column = static_cast<std::uint64_t>(c.reader.line_cursor - c.reader.line_buffer);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.file_number)) << 48) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.current_line)) << 16) ^ column;
}

// When optimising, a simple variable is pushed with its initial value instead of getting its cell first
// ("stack", the value, "stor.s.pri"): the new cell is the top of the stack. Not where the initialiser names
// the variable itself ("new x = (x = 5) + f(x)"): there the cell must exist before the expression stores into
// it or pushes over it. The first pass records the declarations whose initialiser does not (it writes no
// code); the second pushes those.
bool Locals::pushes_initial_value() const {
  return c.opt.optimising() && c.sc_status != statCOLLECT && pushable_places_.contains(declaration_place());
}

cell Locals::read_dimension(int& idxtag) {
  idxtag = 0;
  if (c.tokenizer.match_token(']')) return 0;
  cell value = 0;
  c.declarations.const_expression(value, &idxtag);
  if (value < 0) {
    c.diag.report_error(Diag::ArrayWithoutSize);
    value = 0;
  }
  check_data_size(value);
  c.tokenizer.need_token(']');
  return value;
}

// initialiser: expression | vector | "{" vector {"," vector} "}"
void Locals::read_initialiser(Ident ident, int tag, cell& size, const cell* dims, int numdim) {
  Tokenizer& t = c.tokenizer;
  Literals& lit = c.literals;
  const int start = lit.litidx;
  if (numdim == 2) check_data_size(declared_array_size(dims, numdim, 0));

  if (!t.match_token('=')) {
    if (ident == iARRAY && dims[numdim - 1] == 0) c.diag.report_error(Diag::ArrayWithoutSize);
    if (numdim == 2) {
      size = declared_array_size(dims, numdim, 0);
      append_indirection_table(dims);
    }
    return;
  }

  if (numdim == 0) {
    int elemtag = 0;
    read_element(ident, elemtag);
    if (!tags_match(tag, elemtag, true)) c.diag.report_error(Diag::TagMismatch);
  } else if (numdim == 1) {
    size = read_vector(ident, tag, dims[0], false);
  } else {
    if (dims[1] != 0) size = declared_array_size(dims, numdim, 0);
    for (cell i = 0; i < dims[0]; ++i) lit.literal_add(0);
    // The rows are read while the text keeps to the form; a malformed list ends them (after error 1), so that
    // the work done stays proportional to the text and not to the declared size.
    bool well_formed = t.need_token('{');
    std::int64_t offset = dims[0];
    for (cell row = 0; row < dims[0] && well_formed; ++row) {
      lit.literal_set(start + row, static_cast<cell>(offset * 4));
      const cell length = read_vector(ident, tag, dims[1], true);
      offset += length - 1;
      if (row < dims[0] - 1) well_formed = t.need_token(',');
    }
    if (well_formed) t.need_token('}');
  }
  if (size == 0) size = lit.litidx - start;
}

// Cell i holds the distance in bytes from itself to row i.
void Locals::append_indirection_table(const cell* dims) {
  for (cell i = 0; i < dims[0]; ++i) {
    const std::int64_t offset = dims[0] + static_cast<std::int64_t>(i) * (dims[1] - 1);
    c.literals.literal_add(static_cast<cell>(offset * 4));
  }
}

// vector: element | "{" element {"," element} ["," "..."] "}"
cell Locals::read_vector(Ident ident, int tag, cell length, bool fill) {
  Tokenizer& t = c.tokenizer;
  Literals& lit = c.literals;
  const int start = lit.litidx;
  bool ellipsis = false;
  int values = 0;
  cell prev = 0;
  cell cur = 0;
  int elemtag = 0;
  if (t.match_token('{')) {
    do {
      if (t.match_token(tkELLIPSIS)) {
        ellipsis = true;
        break;
      }
      prev = cur;
      cur = read_element(ident, elemtag);
      ++values;
      if (!tags_match(tag, elemtag, true)) c.diag.report_error(Diag::TagMismatch);
    } while (t.match_token(','));
    t.need_token('}');
  } else {
    cur = read_element(ident, elemtag);
    ++values;
    if (!tags_match(tag, elemtag, true)) c.diag.report_error(Diag::TagMismatch);
  }

  if (ellipsis) {
    // A series goes on by the step of its last two values, in the machine's wrapping arithmetic.
    const ucell step = values == 1 ? 0 : static_cast<ucell>(cur) - static_cast<ucell>(prev);
    if (length == 0 || values == 0) {
      c.diag.report_error(Diag::InvalidEllipsis);
    } else if (lit.litidx - start >= length) {
      c.diag.report_error(Diag::TooManyInitialValues);
    } else {
      ucell value = static_cast<ucell>(cur);
      // A series of zeros is a run of zeros.
      if (step == 0 && value == 0) lit.literal_add_zeros(length - (lit.litidx - start));
      while (lit.litidx - start < length) {
        value += step;
        lit.literal_add(static_cast<cell>(value));
      }
    }
  }
  if (fill && length > 0) {
    lit.literal_add_zeros(length - (lit.litidx - start));
  }
  if (length == 0) {
    length = lit.litidx - start;
  } else if (length < lit.litidx - start) {
    c.diag.report_error(Diag::TooManyInitialValues);
    lit.litidx = start + length;
  }
  return length;
}

cell Locals::read_element(Ident ident, int& tag) {
  Tokenizer& t = c.tokenizer;
  tag = 0;
  if (t.next_token() == tkSTRING) {
    // The tokenizer has stored the characters in the literal pool already.
    if (ident == iVARIABLE) c.diag.report_error(Diag::ArrayValueForNonArray);
    return 0;
  }
  t.push_back_token();
  cell value = 0;
  if (c.declarations.const_expression(value, &tag)) c.literals.literal_add(value);
  return value;
}

cell Locals::declared_array_size(const cell* dims, int numdim, int firstdim) {
  if (firstdim >= numdim) return 0;
  const std::int64_t size = static_cast<std::int64_t>(dims[firstdim]) *
                            (1 + static_cast<std::int64_t>(declared_array_size(dims, numdim, firstdim + 1)));
  return static_cast<cell>(std::min<std::int64_t>(size, sMAX_DATA_CELLS + 1));
}

void Locals::check_data_size(std::int64_t cells) {
  if (cells > sMAX_DATA_CELLS) c.diag.report_fatal(Diag::CapacityExceeded);
}

}  // namespace tessera
