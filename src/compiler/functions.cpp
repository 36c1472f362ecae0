#include "functions.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <unordered_map>

#include "context.h"
#include "scope_guards.h"

namespace tessera {

namespace {

// Tags an argument may list in "{...}:".
constexpr std::size_t sMAXTAGS = 16;

bool symbolic_info(const Compilation& c) {
  return c.opt.symbolic_info();
}

}  // namespace

// function: [tag] (identifier | "operator" op) "(" arguments ")" (";" | statement)
bool Functions::parse_function(const std::string* name, int tag, DeclarationSpecifiers spec) {
  Tokenizer& t = c.tokenizer;
  c.literals.litidx = 0;
  assert(c.symbols.loctab.empty());
  const int fnumber = c.file_number;

  std::string funcname;
  int opertok = 0;
  SourcePlace place;
  if (name != nullptr) {
    funcname = *name;
    place = c.declarations.first_name_place;
  } else {
    if (tag == -1) tag = c.tags.add_tag();
    const int token = t.next_token();
    if (token == tkNATIVE || (token == tkPUBLIC && spec.is_stock))
      c.diag.report_error(Diag::IncompatibleSpecifiers);
    if (token == tkOPERATOR) {
      opertok = read_operator_name(funcname);
      if (opertok == 0) return true;
      check_operator_tag(opertok, tag, funcname);
    } else if (token == tkSYMBOL) {
      funcname = t.token_text;
      place = t.token_place();
    } else {
      c.diag.report_error(Diag::InvalidSymbolName, {token_name_text(c, token)});
      return false;
    }
  }
  if (!t.match_token('(')) return false;

  const int headline = c.current_line;
  if (!funcname.empty() && funcname[0] == '@') {
    if (spec.is_stock) c.diag.report_error(Diag::IncompatibleSpecifiers);
    spec.is_public = true;
  }
  Symbol* sym = fetch_function(funcname, tag);
  if (sym == nullptr) return true;
  if (spec.is_public) sym->usage |= uEXPORT;
  if (spec.is_static) sym->file_scope = fnumber;
  if (c.index != nullptr) c.index->declare(c, sym, IndexKind::Function);
  const int argcount = declare_arguments(sym);
  if (opertok != 0) adjust_operator(opertok, sym, funcname);
  if (sym->name == "main") {
    if (argcount > 0) c.diag.report_error(Diag::MainWithArguments);
    sym->usage |= uACCESSED;  // the entry point is always used
  }
  if (t.match_token(';')) {
    if (!c.opt.require_semicolon) c.diag.report_error(Diag::OldStylePrototype);
    c.symbols.delete_symbols(c.symbols.loctab, 0, Symbols::Deletion::kAll);
    return true;
  }
  sym->declared = place;  // the definition, rather than a prototype or a call before it
  parse_function_body(sym, headline, spec);
  return true;
}

void Functions::parse_function_body(Symbol* sym, int headline, const DeclarationSpecifiers& spec) {
  Codegen& cg = c.codegen;
  // The second pass compiles a function that nothing uses without writing anything.
  DiscardScope discard(c);
  if (c.sc_status == statGENERATE && (sym->usage & uACCESSED) == 0) discard.begin();

  cg.begin_code_segment();
  sym->usage |= uDEFINE;
  if (spec.is_public) sym->usage |= uACCESSED;
  if (spec.is_stock) sym->usage |= uSTOCKED;
  cg.emit_symbol_info(sym->name, iFUNCTN, sGLOBAL, cg.code_idx + debug_name_size(sym->name) + 16);
  cg.emit_proc(sym->name);
  if (symbolic_info(c)) cg.emit_line_info(headline, c.file_number);
  if (c.declarations.data_align_pending) {
    cg.emit_frame_align(c.opt.sc_dataalign);
    c.declarations.data_align_pending = false;
  }
  // A function known to return a value (an operator, or one seen returning a value in the first pass) counts
  // as having returned one: a "return" without a value in it is an error.
  const int returned = (sym->usage & uRETURNSVALUE) != 0 ? rfRETURNED_VALUE : 0;
  c.fn = FunctionState{.curfunc = sym, .return_flags = returned};
  emit_argument_info();

  function_statement(sym);

  if ((c.fn.return_flags & rfRETURNED_VALUE) != 0) sym->usage |= uRETURNSVALUE;
  if (c.fn.last_statement != tkRETURN && c.fn.last_statement != tkGOTO) {
    c.emitters.load_pri_const(0);
    cg.emit_retn();
    if ((sym->usage & uRETURNSVALUE) != 0)
      c.diag.report_error(Diag::ReturnValueMissing, {cg.function_display_name(sym->name)});
  }
  cg.emit_blank_line();
  // The function's literals (strings, static locals, initial values of local arrays) follow its code.
  Literals& lit = c.literals;
  if (lit.litidx > 0) {
    cg.glb_declared += lit.litidx;
    cg.begin_data_segment();
    c.declarations.dump_literals();
    lit.litidx = 0;
  }
  c.usage.test_symbols(c.symbols.loctab, 0, {.labels = true, .constants = true});
  c.symbols.delete_symbols(c.symbols.loctab, 0, Symbols::Deletion::kAll);
  assert(c.symbols.loctab.empty());
  c.fn = FunctionState{};
}

void Functions::function_statement(Symbol* sym) {
  if (c.sc_status == statDISCARD && !reparse_unused_bodies && step_over_body(sym)) return;
  if (c.sc_status != statCOLLECT || !begin_record(sym)) {
    c.statements.parse_statement(nullptr);
    return;
  }
  std::vector<std::pair<Symbol*, UsageBits>>& log = usage_log_;
  log.clear();
  const int first_label = c.symbols.labnum;
  const int first_unresolved = c.symbols.unresolved_names;
  // A fatal error leaves through here: the log must not outlive the body.
  struct LogScope {
    Symbols& symbols;
    ~LogScope() { symbols.usage_log = nullptr; }
  } log_scope{c.symbols};
  c.symbols.usage_log = &log;
  c.statements.parse_statement(nullptr);
  c.symbols.usage_log = nullptr;
  finish_record(sym, first_label, c.symbols.unresolved_names != first_unresolved, log);
}

bool Functions::at_body_start(const BodyRecord& record) const {
  const Tokenizer& t = c.tokenizer;
  const Reader& reader = c.reader;
  return t.has_pushed_token() && t.token_id == '{' && c.inpf != NO_HANDLE && !reader.at_forced_end() &&
         c.file_number == record.file_number && c.current_line == record.line &&
         reader.line_cursor - reader.line_buffer == record.column &&
         c.directives.directive_lines == record.directive_lines &&
         c.directives.directive_history == record.directive_history;
}

BodyRecord::Text Functions::keep_text(std::string_view text) {
  const BodyRecord::Text kept{static_cast<std::uint32_t>(body_text_.size()),
                              static_cast<std::uint32_t>(text.size())};
  body_text_.append(text);
  return kept;
}

bool Functions::begin_record(Symbol* sym) {
  // A second definition of the function replaces the record of the first (whose start no longer matches).
  sym->body_record = -1;
  const Tokenizer& t = c.tokenizer;
  const Reader& reader = c.reader;
  // Every record's texts fit the 32-bit offsets; past that, bodies are parsed again.
  if (!t.has_pushed_token() || t.token_id != '{' || c.inpf == NO_HANDLE || reader.at_forced_end() ||
      body_text_.size() > (1u << 31)) {
    return false;
  }
  BodyRecord& record = body_records_.emplace_back();
  record.file_number = c.file_number;
  record.line = c.current_line;
  record.column = static_cast<int>(reader.line_cursor - reader.line_buffer);
  record.directive_lines = c.directives.directive_lines;
  record.directive_history = c.directives.directive_history;
  record.diagnostics_dropped = c.diag.diagnostics_dropped;
  record.first_mark = static_cast<std::uint32_t>(body_marks_.size());
  sym->body_record = static_cast<int>(body_records_.size()) - 1;
  return true;
}

void Functions::finish_record(Symbol* sym, int first_label, bool unresolved,
                              const std::vector<std::pair<Symbol*, UsageBits>>& log) {
  const Tokenizer& t = c.tokenizer;
  const Reader& reader = c.reader;
  BodyRecord& record = body_records_.back();
  // Only a body that ends on its own "}" in the file and line run it began in, with no directive inside, is
  // left in a state that can be restored: a directive may declare, include or switch off text. A body with a
  // diagnostic (which the first pass does not show) is parsed again, so that the second pass reports it. A
  // name the body could not resolve may be known in the second pass, which then parses the body differently.
  const bool restorable = !unresolved && !t.has_pushed_token() && t.token_id == '}' && c.reading_source &&
                          c.inpf != NO_HANDLE && !c.host.source_at_end(c.inpf) && !reader.at_forced_end() &&
                          c.file_number == record.file_number &&
                          c.directives.directive_lines == record.directive_lines &&
                          c.diag.diagnostics_dropped == record.diagnostics_dropped;
  if (!restorable) {
    body_records_.pop_back();
    sym->body_record = -1;
    return;
  }
  // The symbols of the record's marks, by mark; a body that marks many gets a hash index of them.
  std::vector<const Symbol*>& distinct = marked_symbols_;
  distinct.clear();
  std::unordered_map<const Symbol*, std::size_t> many;
  for (const auto& [marked, usage] : log) {
    // Calls and function addresses leave no mark in a body that is not generated.
    if (marked->ident == iFUNCTN || marked->ident == iREFFUNC) continue;
    std::size_t at = distinct.size();
    if (many.empty()) {
      at = static_cast<std::size_t>(std::find(distinct.begin(), distinct.end(), marked) - distinct.begin());
    } else if (const auto found = many.find(marked); found != many.end()) {
      at = found->second;
    }
    if (at < distinct.size()) {
      body_marks_[record.first_mark + at].usage |= usage;
      continue;
    }
    distinct.push_back(marked);
    if (!many.empty()) {
      many.emplace(marked, at);
    } else if (distinct.size() > 32) {
      for (std::size_t i = 0; i < distinct.size(); ++i) many.emplace(distinct[i], i);
    }
    BodyRecord::Mark mark;
    const Symbol* top = marked;
    while (top->parent != nullptr) {
      top = top->parent;
      ++mark.depth;
    }
    mark.name = keep_text(top->name);
    mark.ident = marked->ident;
    mark.usage = usage;
    body_marks_.push_back(mark);
  }
  record.mark_count = static_cast<std::uint32_t>(body_marks_.size()) - record.first_mark;
  // The body's block has closed its levels, released its cells and left its loops: the state it leaves
  // differs from the one it found only in what it says of the returns and the last statement.
  assert(c.fn.nestlevel == 0 && c.fn.local_cells == 0 && c.fn.loop_table.empty());
  record.labels = c.symbols.labnum - first_label;
  record.literals = c.literals.litidx;
  record.function = c.fn;
  record.end = t.position();
  record.line_text = keep_text(reader.line_buffer);
}

bool Functions::step_over_body(const Symbol* sym) {
  if (sym->body_record < 0) return false;
  const BodyRecord& record = body_records_[static_cast<std::size_t>(sym->body_record)];
  if (!at_body_start(record)) return false;
  // Every marked symbol must be there to be marked again before anything changes.
  std::vector<Symbol*> marked;
  marked.reserve(record.mark_count);
  const auto marks = std::span(body_marks_).subspan(record.first_mark, record.mark_count);
  for (const BodyRecord::Mark& mark : marks) {
    Symbol* target = c.symbols.findglb(kept_text(mark.name));
    for (int level = 0; target != nullptr && level < mark.depth; ++level) {
      target = c.symbols.find_subarray(target);
    }
    if (target == nullptr || target->ident != mark.ident) return false;
    marked.push_back(target);
  }
  for (std::size_t i = 0; i < marked.size(); ++i) c.symbols.mark_usage(marked[i], marks[i].usage);
  c.symbols.labnum += record.labels;
  // The literals are not dumped in a body that is not generated; their count still begins the data segment.
  c.literals.litidx = record.literals;
  assert(record.function.curfunc == sym);
  c.fn = record.function;
  c.tokenizer.resume_at(record.end, kept_text(record.line_text), '}');
  ++bodies_stepped_over;
  return true;
}

// stub: ("native" | "forward") [tag] (identifier | "operator" op) "(" arguments ")"
//       ["=" (identifier | constant-expression)] terminator
void Functions::declare_stub(bool fnative) {
  Tokenizer& t = c.tokenizer;
  c.literals.litidx = 0;
  assert(c.symbols.loctab.empty());
  const int tag = c.tags.add_tag();
  int token = t.next_token();
  if (fnative) {
    const bool at_name = token == tkSYMBOL && !t.token_text.empty() && t.token_text[0] == '@';
    if (token == tkPUBLIC || token == tkSTOCK || token == tkSTATIC || at_name)
      c.diag.report_error(Diag::IncompatibleSpecifiers);
  } else if (token == tkPUBLIC || token == tkSTATIC) {
    token = t.next_token();
  }

  std::string name;
  int opertok = 0;
  if (token == tkOPERATOR) {
    opertok = read_operator_name(name);
    if (opertok == 0) return;
    check_operator_tag(opertok, tag, name);
  } else if (token == tkSYMBOL) {
    name = t.token_text;
  } else {
    if (c.reading_source) c.diag.report_error(Diag::InvalidDeclarationStart);
    return;
  }

  t.need_token('(');
  Symbol* sym = fetch_function(name, tag);
  if (sym == nullptr) return;
  if (fnative) {
    sym->usage = uEXTERNAL | uRETURNSVALUE | uDEFINE;
    sym->library = c.directives.current_library;
  }
  if (c.index != nullptr) c.index->declare(c, sym, fnative ? IndexKind::Native : IndexKind::Function);
  declare_arguments(sym);
  if (c.index != nullptr) c.index->end_header();
  if (opertok != 0) adjust_operator(opertok, sym, name);
  if (fnative) {
    // A native operator has no name of its own that a host could bind: it must say which native it is.
    const bool binding = opertok != 0 ? (t.need_token('='), true) : t.match_token('=');
    if (binding) read_native_binding(sym);
  }
  t.need_token(tkSTATEMENTEND);
  c.literals.litidx = 0;
  c.symbols.delete_symbols(c.symbols.loctab, 0, Symbols::Deletion::kAll);
}

void Functions::read_native_binding(Symbol* sym) {
  Tokenizer& t = c.tokenizer;
  if (t.next_token() == tkSYMBOL) {
    std::string exported = t.token_text;
    if (exported.size() > static_cast<std::size_t>(sEXPMAX)) {
      c.diag.report_error(Diag::ExportedNameTruncated, {exported, sEXPMAX});
      exported.resize(sEXPMAX);
    }
    c.lists.alias_add(sym->name, exported);
    return;
  }
  t.push_back_token();
  cell number = 0;
  c.declarations.const_expression(number, nullptr);
  sym->addr = number;
}

Symbol* Functions::fetch_function(const std::string& name, int tag) {
  Codegen& cg = c.codegen;
  // The code address follows the function's debug record, when there is one.
  cell address = cg.code_idx;
  if (symbolic_info(c)) address += debug_name_size(name) + 16;
  Symbol* sym = c.symbols.findglb(name);
  if (sym != nullptr) {
    if (sym->ident != iFUNCTN) {
      c.diag.report_error(Diag::SymbolRedefined, {name});
      return nullptr;
    }
    if ((sym->usage & (uDEFINE | uEXTERNAL)) != 0) {
      c.diag.report_error(Diag::SymbolRedefined, {cg.function_display_name(name)});
    }
    if ((sym->usage & uDEFINE) == 0) {
      sym->addr = address;
      sym->tag = tag;
    }
    return sym;
  }
  return c.symbols.add_symbol(name, address, iFUNCTN, sGLOBAL, tag, uNONE);
}

// arguments: "(" [argument {"," argument}] ")"
// argument: ["const"] ["&"] [tag-part] identifier {"[" [constant-expression] "]"} ["=" default]
//         | ["const"] [tag-part] "..."
// tag-part: label | "{" tagname {"," tagname} "}" ":"
int Functions::declare_arguments(Symbol* sym) {
  Tokenizer& t = c.tokenizer;
  std::vector<ArgInfo>& arglist = sym->dim.arglist;
  const bool prototyped = (sym->usage & uPROTOTYPED) != 0;
  const int oldargs = prototyped ? static_cast<int>(arglist.size()) : 0;
  const bool fpublic = (sym->usage & uEXPORT) != 0;
  int argcnt = 0;
  if (!t.match_token(')')) {
    Ident ident = iVARIABLE;
    bool fconst = false;
    std::vector<int> tags;
    const std::string identifier = token_table_text(tkSYMBOL);
    bool more = true;
    while (more) {
      const int token = t.next_token();
      // "&", "const" and a tag are parts of the argument that follows them.
      if (token == '&') {
        if (!tags.empty()) c.diag.report_error(Diag::ExpectedToken, {identifier, "&"});
        ident = iREFERENCE;
        continue;
      }
      if (token == tkCONST) {
        if (ident == iREFERENCE || !tags.empty())
          c.diag.report_error(Diag::ExpectedToken, {identifier, "const"});
        fconst = true;
        continue;
      }
      if (token == tkLABEL || token == '{') {
        if (!tags.empty()) c.diag.report_error(Diag::ExpectedToken, {identifier, "-tagname-"});
        if (token == tkLABEL) {
          tags.assign(1, c.tags.add_tag(t.token_text));
        } else {
          tags = read_tag_group();
        }
        continue;
      }
      if (tags.empty()) tags.assign(1, 0);
      if (token == tkSYMBOL) {
        if (argcnt >= sMAXARGS) c.diag.report_error(Diag::TooManyArguments);
        const std::string name = t.token_text;
        if (name[0] == '@') c.diag.report_error(Diag::LocalNameWithAt, {name});
        ArgInfo arg;
        declare_argument(sym, arg, name, ident, (argcnt + 3) * 4, tags, fconst);
        if (fpublic && arg.hasdefault != 0) c.diag.report_error(Diag::DefaultNotAllowed, {name});
        if (!prototyped) {
          arglist.push_back(std::move(arg));
        } else if (argcnt >= oldargs || !compare_arguments(arglist[static_cast<std::size_t>(argcnt)], arg)) {
          c.diag.report_error(Diag::HeadingMismatchesPrototype);  // the first declaration's list stays
        }
        ++argcnt;
      } else if (token == tkELLIPSIS) {
        if (ident == iREFERENCE) c.diag.report_error(Diag::InvalidDeclarationStart);
        if (!prototyped) {
          ArgInfo arg;
          arg.ident = iVARARGS;
          arg.tags = tags;
          arglist.push_back(std::move(arg));
        } else if (argcnt >= oldargs || arglist[static_cast<std::size_t>(argcnt)].ident != iVARARGS) {
          c.diag.report_error(Diag::HeadingMismatchesPrototype);
        }
        ++argcnt;
        break;  // nothing follows "..."
      } else {
        c.diag.report_error(Diag::InvalidDeclarationStart);
        // A stray token is dropped, so that a ")" in its place is read as the end of the list (and the body
        // after it as a body), except a "," that the list goes on with.
        if (token == ',') t.push_back_token();
      }
      ident = iVARIABLE;
      fconst = false;
      tags.clear();
      more = t.match_token(',');
    }
    t.need_token(')');
  }
  // The list is kept for the whole compilation, by every function: without the spare room of its growth.
  if (!prototyped) arglist.shrink_to_fit();
  check_sizeof_defaults(arglist);
  sym->usage |= uPROTOTYPED;
  c.diag.set_error_state(errENABLE);
  return argcnt;
}

std::vector<int> Functions::read_tag_group() {
  Tokenizer& t = c.tokenizer;
  std::vector<int> tags;
  do {
    const int token = t.next_token();
    if (token == tkSYMBOL) {
      tags.push_back(c.tags.add_tag(t.token_text));
    } else if (token == '_') {
      tags.push_back(0);
    } else {
      c.diag.report_error(Diag::ExpectedToken, {token_table_text(tkSYMBOL), token_name_text(c, token)});
      t.push_back_token();
    }
  } while (tags.size() < sMAXTAGS && t.match_token(','));
  t.need_token('}');
  t.need_token(':');
  return tags;
}

void Functions::check_sizeof_defaults(const std::vector<ArgInfo>& arglist) {
  std::unordered_map<std::string_view, const ArgInfo*> by_name;
  for (const ArgInfo& arg : arglist) {
    if ((arg.hasdefault & uSIZEOF) == 0) continue;
    if (by_name.empty()) {
      for (const ArgInfo& a : arglist) by_name.emplace(a.name, &a);
    }
    const auto found = by_name.find(arg.defvalue.symname);
    if (found == by_name.end() || found->second->ident == iVARARGS) {
      c.diag.report_error(Diag::UndefinedSymbol, {arg.defvalue.symname});
    } else if (found->second->ident != iREFARRAY) {
      c.diag.report_error(Diag::SizeofNotArray, {arg.defvalue.symname});
    }
  }
}

void Functions::declare_argument(Symbol* sym, ArgInfo& arg, const std::string& name, Ident ident, cell offset,
                                 const std::vector<int>& tags, bool fconst) {
  Tokenizer& t = c.tokenizer;
  const SourcePlace place = t.token_place();  // the argument's name is the token just read
  Literals& lit = c.literals;
  arg.name = name;
  arg.hasdefault = 0;
  arg.numdim = 0;
  int idxtags[sDIMEN_MAX] = {0, 0};

  if (t.match_token('[')) {
    if (ident == iREFERENCE) c.diag.report_error(Diag::ReferenceAndArray, {name});
    do {
      if (arg.numdim == sDIMEN_MAX) {
        c.diag.report_error(Diag::TooManyDimensions);
        int ignored_tag = 0;
        c.locals.read_dimension(ignored_tag);  // the argument ends after the dimension that was one too many
        break;
      }
      arg.dim[arg.numdim] = c.locals.read_dimension(idxtags[arg.numdim]);
      ++arg.numdim;
    } while (t.match_token('['));
    ident = iREFARRAY;
    if (t.match_token('=')) {
      t.push_back_token();  // the initialiser reads it
      for (int i = 0; i < arg.numdim - 1; ++i) {
        if (arg.dim[i] == 0) c.diag.report_error(Diag::OnlyLastDimensionOpen);
      }
      const int start = lit.litidx;
      cell size = arg.dim[arg.numdim - 1];
      c.locals.read_initialiser(iREFARRAY, tags[0], size, arg.dim, arg.numdim);
      arg.defvalue.values = std::make_shared<const LiteralCells>(lit.take_cells(start));
      std::int64_t cells = 1;
      for (int i = 0; i < arg.numdim; ++i)
        cells = std::min<std::int64_t>(cells * arg.dim[i], sMAX_DATA_CELLS);
      arg.defvalue.reserve = static_cast<cell>(std::max<std::int64_t>(cells, arg.defvalue.values_size()));
      arg.defvalue.address = -1;
      arg.hasdefault = 1;
      lit.litidx = start;
    }
  } else if (t.match_token('=')) {
    arg.hasdefault = 1;
    if (t.match_token(tkSIZEOF)) {
      if (ident == iREFERENCE) c.diag.report_error(Diag::OperandNotPlainValue, {name});
      // As in an expression, the name may stand in parentheses.
      const bool parenthesised = t.match_token('(');
      if (t.need_token(tkSYMBOL)) arg.defvalue.symname = t.token_text;
      if (parenthesised) t.need_token(')');
      if (ident == iVARIABLE) arg.hasdefault |= uSIZEOF;
    } else {
      cell value = 0;
      c.declarations.const_expression(value, nullptr);
      arg.defvalue.value = value;
    }
  }
  arg.ident = ident;
  arg.usage = fconst ? uREADONLY : uNONE;
  arg.tags = tags;

  if (c.symbols.findloc(name) != nullptr) {
    c.diag.report_error(Diag::SymbolRedefined, {name});
    return;
  }
  const Symbol* global = c.symbols.findglb(name);
  if (global != nullptr && global->ident != iFUNCTN) c.diag.report_error(Diag::SymbolHidesOuter, {name});
  Symbol* argsym =
      c.symbols.add_variable(name, offset, ident, sLOCAL, tags[0], std::span<const cell>(arg.dim, arg.numdim),
                             std::span<const int>(idxtags, arg.numdim));
  argsym->declared = place;
  // An argument passed by reference exists to be written; the host calls a public function with every
  // argument.
  if (ident == iREFERENCE || (sym->usage & uEXPORT) != 0) argsym->usage |= uACCESSED;
  if (fconst) {
    for (Symbol* level = argsym; level != nullptr; level = c.symbols.find_subarray(level)) {
      level->usage |= uREADONLY;
    }
  }
  if (c.index != nullptr) c.index->declare(c, argsym, IndexKind::Parameter);
}

bool Functions::compare_arguments(const ArgInfo& earlier, const ArgInfo& now) {
  if (earlier.name != now.name || earlier.ident != now.ident || earlier.usage != now.usage ||
      earlier.tags != now.tags || earlier.hasdefault != now.hasdefault) {
    return false;
  }
  if (earlier.hasdefault == 0) return true;
  if (earlier.ident == iREFARRAY) {
    if (earlier.defvalue.values_size() != now.defvalue.values_size() ||
        earlier.defvalue.reserve != now.defvalue.reserve || earlier.numdim != now.numdim) {
      return false;
    }
    return std::equal(earlier.dim, earlier.dim + earlier.numdim, now.dim);
  }
  if ((earlier.hasdefault & uSIZEOF) != 0) return earlier.defvalue.symname == now.defvalue.symname;
  return earlier.defvalue.value == now.defvalue.value;
}

void Functions::emit_argument_info() {
  Codegen& cg = c.codegen;
  for (Symbol* sym = c.symbols.loctab.first(); sym != nullptr; sym = sym->next) {
    assert(sym->ident != iLABEL && sym->vclass == sLOCAL);
    if (sym->parent != nullptr) continue;  // a lower dimension: with its array below
    cg.emit_symbol_info(sym->name, sym->ident, sLOCAL, sym->addr);
    if (sym->ident != iREFARRAY) continue;
    for (const Symbol* level = sym; level != nullptr; level = c.symbols.find_subarray(level)) {
      cg.emit_srange_info(level->dim.array.level, level->dim.array.length);
    }
  }
}

int Functions::read_operator_name(std::string& name) {
  const int token = c.tokenizer.next_token();
  if (token != '~' && !user_operator_shape(token).definable()) {
    c.diag.report_error(Diag::OperatorNotRedefinable);
    name.clear();
    return 0;
  }
  name = token_display_text(token);
  return token;
}

bool Functions::check_operator_tag(int opertok, int resulttag, const std::string& opername) {
  if (opertok == '~') {
    if (resulttag != 0) {
      c.diag.report_error(Diag::WrongOperatorResultTag, {opername, "_:"});
      return false;
    }
  } else if (user_operator_shape(opertok).bool_result && resulttag != c.tags.add_tag("bool")) {
    c.diag.report_error(Diag::WrongOperatorResultTag, {opername, "bool:"});
    return false;
  }
  return true;
}

void Functions::adjust_operator(int opertok, Symbol* sym, const std::string& opername) {
  const std::vector<ArgInfo>& arglist = sym->dim.arglist;
  int optags[2] = {0, 0};
  for (std::size_t i = 0; i < arglist.size(); ++i) {
    const ArgInfo& arg = arglist[i];
    if (i < 2) {
      if (arg.tags.size() > 1) {
        c.diag.report_error(Diag::OperandWithSeveralTags, {static_cast<int>(i + 1)});
      } else if (!arg.tags.empty()) {
        optags[i] = arg.tags[0];
      }
    }
    if (opertok == '~' && i == 0) {
      if (arg.ident != iREFARRAY) c.diag.report_error(Diag::TildeOperandNotArrayReference, {arg.name});
    } else if (arg.ident != iVARIABLE) {
      c.diag.report_error(Diag::OperandNotPlainValue, {arg.name});
    }
    if (arg.hasdefault != 0) c.diag.report_error(Diag::DefaultNotAllowed, {arg.name});
  }

  const std::size_t count = arglist.size();
  const UserOperatorShape shape = user_operator_shape(opertok);
  const bool count_ok = (count == 1 && shape.unary) || (count == 2 && (shape.binary || opertok == '~'));
  if (!count_ok) c.diag.report_error(Diag::WrongOperandCount);
  if (optags[0] == 0 && optags[1] == 0) c.diag.report_error(Diag::OperatorWithoutTaggedOperand);

  // The internal name holds the operand tags: the operator is looked up by them at each use.
  std::string internal;
  if (count == 1 || opertok == '~') {
    internal = opername + std::to_string(optags[0]);
  } else {
    internal = std::to_string(optags[0]) + opername + std::to_string(optags[1]);
  }

  // The symbol of the same operator from the first pass, or of a prototype, hands over what is known of it.
  Symbol* old = c.symbols.findglb(internal);
  if (old != nullptr && old != sym && old->ident == iFUNCTN) {
    if ((old->usage & uDEFINE) != 0)
      c.diag.report_error(Diag::SymbolRedefined, {c.codegen.function_display_name(internal)});
    sym->usage |= old->usage;
    for (Symbol* referrer : old->refer) {
      if (referrer != nullptr && referrer != old) c.symbols.add_referrer(sym, referrer);
    }
    c.symbols.delete_symbol(c.symbols.globaltab, old);
  }
  if (symbolic_info(c)) sym->addr += debug_name_size(internal) - debug_name_size(sym->name);
  c.symbols.globaltab.rename(sym, internal);
  if (opertok != '~') sym->usage |= uRETURNSVALUE;
}

}  // namespace tessera
