#include "declarations.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "context.h"
#include "scope_guards.h"

namespace tessera {

std::string token_name_text(Compilation& c, int token) {
  if (token == tkSYMBOL || token == tkLABEL) return c.tokenizer.token_text;
  if (token == 0) return "-end of file-";
  return token_display_text(token);
}

// program: { declaration }
void Declarations::parse_program() {
  Tokenizer& t = c.tokenizer;
  while (c.reading_source) {
    const int token = t.next_token();
    switch (token) {
      case 0:  // the end of the input: the loop ends with the source
      case tkFORCEDEND:
        break;
      case tkNEW:
        declare_globals(nullptr, 0, {.is_const = t.match_token(tkCONST)});
        break;
      case tkSTATIC:
      case tkSTOCK:
      case tkPUBLIC:
        declare_after_class_word(token);
        break;
      case tkCONST:
      case tkENUM:
        declare_named_constants(token, sGLOBAL);
        break;
      case tkNATIVE:
      case tkFORWARD:
        c.functions.declare_stub(token == tkNATIVE);
        break;
      case tkSYMBOL:
      case tkLABEL:
      case tkOPERATOR:
        t.push_back_token();
        if (!c.functions.parse_function(nullptr, -1, {})) c.diag.report_error(Diag::InvalidDeclarationStart);
        break;
      case '{':
        c.diag.report_error(Diag::BraceWithoutHeading);
        break;
      case '}':
        c.diag.report_error(Diag::UnmatchedClosingBrace);
        break;
      default:
        if (c.reading_source) c.diag.report_error(Diag::InvalidDeclarationStart);
        break;
    }
    // Every declaration writes its literals or drops them; a stray string or a string in a constant
    // expression leaves its characters behind, which no data line may take.
    c.literals.litidx = 0;
  }
}

void Declarations::declare_named_constants(int token, StorageClass vclass) {
  if (token == tkCONST) {
    declare_constant(vclass);
  } else {
    declare_enum(vclass);
  }
}

// "static" ["stock"] ["const"] [tag] name ..., "stock" ["static"] ["const"] [tag] name ...,
// "public" ["const"] [tag] name ...
void Declarations::declare_after_class_word(int classword) {
  Tokenizer& t = c.tokenizer;
  DeclarationSpecifiers spec{.is_public = classword == tkPUBLIC,
                             .is_static = classword == tkSTATIC,
                             .is_stock = classword == tkSTOCK};
  if (classword == tkSTATIC) spec.is_stock = t.match_token(tkSTOCK);
  if (classword == tkSTOCK) spec.is_static = t.match_token(tkSTATIC);
  spec.is_const = t.match_token(tkCONST);
  const int tag = c.tags.add_tag();
  const int token = t.next_token();
  first_name_place = t.token_place();
  const bool invalid =
      token == tkNATIVE || token == tkPUBLIC || (spec.is_public && (token == tkSTOCK || token == tkSTATIC));
  if (invalid) {
    c.diag.report_error(Diag::IncompatibleSpecifiers);
    return;
  }
  const std::string name = t.token_text;
  declare_function_or_variable(token, name, tag, spec);
}

void Declarations::declare_function_or_variable(int token, const std::string& name, int tag,
                                                const DeclarationSpecifiers& spec) {
  if (token != tkSYMBOL && token != tkOPERATOR) {
    if (c.reading_source) c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
    return;
  }
  if (token == tkOPERATOR) {
    // An operator is never public: it is called through its tags, not by a name a host could look up.
    if (spec.is_public) c.diag.report_error(Diag::IncompatibleSpecifiers);
    c.tokenizer.push_back_token();
    if (!c.functions.parse_function(nullptr, tag, {.is_static = spec.is_static, .is_stock = spec.is_stock})) {
      c.diag.report_error(Diag::InvalidDeclarationStart);
    }
    return;
  }
  if (!spec.is_const && c.functions.parse_function(&name, tag, spec)) return;
  declare_globals(&name, tag, spec);
}

// declaration: class-words ["const"] variable {"," variable} terminator
// variable: [tag] identifier {"[" [constant-expression] "]"} ["=" initialiser]
void Declarations::declare_globals(const std::string* firstname, int firsttag,
                                   const DeclarationSpecifiers& spec) {
  Tokenizer& t = c.tokenizer;
  const int fnumber = c.file_number;
  bool first = true;
  do {
    std::string name;
    int tag = 0;
    SourcePlace place;
    if (first && firstname != nullptr) {
      name = *firstname;
      tag = firsttag;
      place = first_name_place;
    } else {
      tag = c.tags.add_tag();
      const int token = t.next_token();
      place = t.token_place();
      if (token != tkSYMBOL) c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
      // A variable without a valid name is still parsed, so that the declaration ends where it should.
      if (token == tkSYMBOL) name = t.token_text;
    }
    first = false;
    if (!declare_global_variable(name, tag, spec, fnumber, place)) return;
  } while (t.match_token(','));
  t.need_token(tkSTATEMENTEND);
}

bool Declarations::declare_global_variable(const std::string& name, int tag, DeclarationSpecifiers spec,
                                           int fnumber, const SourcePlace& place) {
  Codegen& cg = c.codegen;
  Literals& lit = c.literals;
  Ident ident = iVARIABLE;
  cell size = 1;
  int numdim = 0;
  cell dims[sDIMEN_MAX] = {0, 0};
  int idxtags[sDIMEN_MAX] = {0, 0};

  std::string symname = name;
  Symbol* sym = nullptr;
  if (!symname.empty()) {
    sym = c.symbols.findglb(symname);
    if (sym == nullptr) sym = c.symbols.find_constant(symname);
    // Only a variable of an earlier declaration (the first pass's, or a repeated one) is taken over; any
    // other symbol keeps what it is, and the variable is parsed without a symbol of its own.
    const bool variable =
        sym != nullptr && sym->vclass == sGLOBAL && (sym->ident == iVARIABLE || sym->ident == iARRAY);
    if (sym != nullptr && ((sym->usage & uDEFINE) != 0 || !variable))
      c.diag.report_error(Diag::SymbolRedefined, {symname});
    if (sym != nullptr && !variable) {
      sym = nullptr;
      symname.clear();
    }
  }
  if (!symname.empty() && symname[0] == '@') {
    if (spec.is_static || spec.is_stock) c.diag.report_error(Diag::IncompatibleSpecifiers);
    spec.is_public = true;
  }

  while (c.tokenizer.match_token('[')) {
    ident = iARRAY;
    if (numdim == sDIMEN_MAX) {
      c.diag.report_error(Diag::TooManyDimensions);
      return false;
    }
    if (numdim > 0 && dims[numdim - 1] == 0) c.diag.report_error(Diag::OnlyLastDimensionOpen);
    size = dims[numdim] = c.locals.read_dimension(idxtags[numdim]);
    ++numdim;
  }

  // The second pass gives a variable that no function uses neither data nor an address range of its own.
  DiscardScope discard(c);
  if (c.sc_status == statGENERATE && sym != nullptr &&
      (sym->usage & (uACCESSED | uASSIGNED | uEXPORT)) == 0) {
    discard.begin();
  }

  if (data_align_pending) {
    cg.begin_data_segment();
    lit.litidx = 0;
    align_data(c.opt.sc_dataalign);
    dump_literals();
    cg.glb_declared += lit.litidx;
    data_align_pending = false;
  }

  if (!symname.empty()) cg.emit_symbol_info(symname, ident, sGLOBAL, cg.glb_declared * 4);
  cg.begin_data_segment();
  lit.litidx = 0;
  c.locals.read_initialiser(ident, tag, size, dims, numdim);
  if (size < lit.litidx) size = lit.litidx;
  if (numdim == 1) dims[0] = size;
  c.locals.check_data_size(static_cast<std::int64_t>(cg.glb_declared) + size);
  dump_literals();
  dump_zeros(size - lit.litidx);
  lit.litidx = 0;

  const cell address = cg.glb_declared * 4;
  if (sym != nullptr) {
    for (Symbol* level = sym; level != nullptr; level = c.symbols.find_subarray(level)) level->addr = address;
    sym->usage |= uDEFINE;
  } else if (!symname.empty()) {
    sym = c.symbols.add_variable(symname, address, ident, sGLOBAL, tag, std::span<const cell>(dims, numdim),
                                 std::span<const int>(idxtags, numdim));
  }
  if (sym != nullptr) {
    sym->declared = place;
    if (spec.is_public) sym->usage |= uEXPORT;
    if (spec.is_stock) sym->usage |= uSTOCKED;
    if (spec.is_static) sym->file_scope = fnumber;
    // Every dimension level carries the read-only mark: an indexed cell is checked on the level it belongs
    // to.
    if (spec.is_const) {
      for (Symbol* level = sym; level != nullptr; level = c.symbols.find_subarray(level)) {
        level->usage |= uREADONLY;
      }
    }
    if (c.index != nullptr) c.index->declare(c, sym, IndexKind::Variable);
  }
  if (ident == iARRAY) {
    for (int i = 0; i < numdim; ++i) cg.emit_srange_info(i, dims[i]);
  }

  if (discard.active()) {
    discard.end();
  } else {
    cg.glb_declared += size;
  }
  return true;
}

// const: "const" [tag] identifier "=" constant-expression terminator
void Declarations::declare_constant(StorageClass vclass) {
  Tokenizer& t = c.tokenizer;
  const int tag = c.tags.add_tag();
  const int token = t.next_token();
  if (token != tkSYMBOL) c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
  const std::string name = token == tkSYMBOL ? t.token_text : std::string();
  const SourcePlace place = t.token_place();
  const int line = c.current_line;
  t.need_token('=');
  cell value = 0;
  int exprtag = 0;
  const_expression(value, &exprtag);
  t.need_token(tkSTATEMENTEND);
  if (!tags_match(tag, exprtag, false)) {
    // The warning points at the constant's name, also when the expression went on over later lines.
    ScopedValue<int> at_name(c.current_line, line);
    c.diag.report_error(Diag::TagMismatch);
  }
  if (!name.empty()) enter_constant(name, value, vclass, tag, place);
  if (c.index != nullptr && !name.empty()) c.index->declare_named(c, name, IndexKind::Constant);
}

// enum: "enum" [identifier] ["(" ("+=" | "*=" | "<<=") constant-expression ")"]
//       "{" [member {"," member}] [","] "}" [";"]
// member: identifier [":" constant-expression] ["=" constant-expression]
void Declarations::declare_enum(StorageClass vclass) {
  Tokenizer& t = c.tokenizer;
  std::string enumname;
  int tag = 0;
  if (t.next_token() == tkSYMBOL) {
    enumname = t.token_text;
    tag = c.tags.add_tag(enumname);
  } else {
    t.push_back_token();
  }

  // The series runs in unsigned arithmetic: a cell wraps around as the machine's does.
  ucell increment = 1;
  ucell multiplier = 1;
  if (t.match_token('(')) {
    cell operand = 0;
    if (t.match_token(tkADDASSIGN)) {
      const_expression(operand, nullptr);
      increment = static_cast<ucell>(operand);
    } else if (t.match_token(tkMULASSIGN)) {
      const_expression(operand, nullptr);
      multiplier = static_cast<ucell>(operand);
    } else if (t.match_token(tkSHLASSIGN)) {
      const_expression(operand, nullptr);
      // Doubling n times; from 32 doublings on nothing is left of the 1.
      if (operand > 0) multiplier = operand < 32 ? ucell{1} << operand : 0;
    }
    t.need_token(')');
  }

  t.need_token('{');
  ucell value = 0;
  do {
    if (t.match_token('}')) {
      t.push_back_token();
      break;
    }
    const int token = t.next_token();
    if (token != tkSYMBOL && token != tkLABEL)
      c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
    const std::string name = (token == tkSYMBOL || token == tkLABEL) ? t.token_text : std::string();
    SourcePlace place = t.token_place();
    if (token == tkLABEL) place.end_column = place.column + static_cast<int>(name.size());  // "name:"
    ucell size = increment;
    cell operand = 0;
    if (token == tkLABEL || t.match_token(':')) {
      const_expression(operand, nullptr);
      size = static_cast<ucell>(operand);
    }
    if (t.match_token('=')) {
      const_expression(operand, nullptr);
      value = static_cast<ucell>(operand);
    }
    if (!name.empty()) enter_constant(name, static_cast<cell>(value), vclass, tag, place);
    if (c.index != nullptr && !name.empty()) c.index->declare_named(c, name, IndexKind::EnumMember);
    value = multiplier == 1 ? value + size : value * size * multiplier;
  } while (t.match_token(','));
  t.need_token('}');
  t.match_token(';');
  if (!enumname.empty()) enter_constant(enumname, static_cast<cell>(value), vclass, tag);
  if (c.index != nullptr && !enumname.empty()) c.index->declare_named(c, enumname, IndexKind::Enum);
}

void Declarations::enter_constant(const std::string& name, cell value, StorageClass vclass, int tag,
                                  const SourcePlace& place) {
  const bool is_new_local = vclass != sGLOBAL && c.symbols.findloc(name) == nullptr;
  c.tags.add_constant(name, value, vclass, tag);
  if (!is_new_local) return;
  // A block's symbols must stand together at the front of the local table, so that its end deletes them all.
  Symbol* sym = c.symbols.findloc(name);
  if (sym != nullptr && sym->ident == iCONSTEXPR) {
    sym->block_level = c.fn.nestlevel;
    sym->declared = place;  // only a local constant is reported unused
  }
}

bool Declarations::const_expression(cell& value, int* tag) {
  Staging& stg = c.staging;
  const bool started = !stg.staging;
  if (started) stg.staging_set(true);
  int index = 0;
  cell code_size = 0;
  stg.staging_position(index, code_size);
  bool constant = false;
  {
    ErrorMarkScope mark(c);
    c.expressions.parse_expression(constant, value, tag, false);
    // No code of a constant expression reaches the output. A directive inside the expression may have
    // switched staging off already, discarding the code itself.
    stg.staging_delete(index, code_size);
    if (started && stg.staging) stg.staging_set(false);
    if (!constant) {
      c.diag.report_error(Diag::ConstantExpected);
      value = 0;
    }
  }
  return constant;
}

void Declarations::dump_literals() {
  // The first pass and a discarded declaration write nothing: the text need not be made.
  if (c.sc_status != statGENERATE) return;
  const Literals& lit = c.literals;
  const int count = lit.litidx;
  std::string line;
  for (int i = 0; i < count;) {
    // Whole lines inside a run of zeros the pool keeps as a count go out many at a time.
    if (const int lines = lit.zeros_at(i) / 16; lines > 0) {
      write_zero_lines(lines, kPoolZeroDumpLine);
      i += lines * 16;
      continue;
    }
    line = "dump ";
    for (int j = 0; j < 16 && i < count; ++j, ++i) {
      line.append(HexDigits(lit.at(i)).view());
      line += ' ';
    }
    line += '\n';
    c.staging.staging_write(line);
  }
}

void Declarations::dump_zeros(cell count) {
  if (count <= 0 || c.sc_status != statGENERATE) return;
  write_zero_lines(count / 16, kZeroDumpLine);
  count %= 16;
  if (count == 0) return;
  std::string line = "dump 0";
  for (cell i = 1; i < count; ++i) line += " 0";
  line += '\n';
  c.staging.staging_write(line);
}

void Declarations::write_zero_lines(cell lines, std::string_view line) {
  if (lines > 0 && !c.staging.staging) {
    // The first line goes through the staging buffer as any line does (it completes a line that waits
    // unfinished, and sizes the buffer); every line after it is whole and goes straight out, many at a time.
    c.staging.staging_write(line);
    c.staging.write_zero_lines(lines - 1, line);
    lines = 0;
  }
  for (; lines > 0; --lines) c.staging.staging_write(line);
}

void Declarations::align_data(cell numbytes) {
  while ((static_cast<std::int64_t>(c.codegen.glb_declared) + c.literals.litidx) * 4 % numbytes != 0) {
    c.literals.literal_add(0);
  }
}

}  // namespace tessera
