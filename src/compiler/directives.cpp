#include "directives.h"

#include <cctype>
#include <cstring>

#include "context.h"
#include "opcodes.h"

namespace tessera {

bool Directives::line_has_more() {
  char*& cursor = c.reader.line_cursor;
  while (is_blank(*cursor)) ++cursor;
  return *cursor != '\0';
}

void Directives::append_char(char ch) {
  c.reader.append_to_line(ch);
}

int Directives::handle_directive() {
  Reader& reader = c.reader;
  // The cursor stays at the start of an ordinary line: the tokenizer measures the first token's column.
  char* first = reader.line_cursor;
  while (is_blank(*first)) ++first;
  if (*first == '\0') return 1;
  if (*first != '#') return skiplevel;
  note_directive_line(first);

  // The statement after a directive line is not held to the indentation of the one before it.
  c.fn.skip_indent_check = true;
  c.tokenizer.clear_pushed_token();
  int index = 0;
  cell code_size = 0;
  if (!c.opt.require_semicolon && c.staging.staging_position(index, code_size)) {
    // A statement is still being compiled: it ends here, and the directive is carried out on the next read.
    reader.set_forced_end();
    return 0;
  }

  reader.line_cursor = first;
  const bool skipping = skiplevel != 0;
  // A directive never lays out data: a string read on its line (in an expression, or where a number belongs)
  // must not stay in the literal pool for the next declaration to pick up.
  struct LiteralMark {
    int& litidx;
    const int saved;
    ~LiteralMark() { litidx = saved; }
  } literal_mark{c.literals.litidx, c.literals.litidx};
  const Directive* directive = find_directive(c.tokenizer.next_token());
  if (directive == nullptr) {
    c.diag.report_error(Diag::UnknownDirective);
    return skiplevel;  // while skipping the line is consumed; otherwise the rest of it is source
  }
  if (!skipping || directive->while_skipping) (this->*directive->handle)();
  return 1;
}

// The directives by their token. Only the conditionals are carried out inside a skipped section: they keep
// count of the sections that open and close there.
const Directives::Directive* Directives::find_directive(int token) {
  static constexpr Directive kDirectives[] = {
      {tkDIRIF, &Directives::do_if, true},
      {tkDIRELSE, &Directives::do_else, true},
      {tkDIRENDIF, &Directives::do_endif, true},
      {tkDIRASSERT, &Directives::do_assert, false},
      {tkDIRDEFINE, &Directives::do_define, false},
      {tkDIRINCLUDE, &Directives::do_include, false},
      {tkDIRENDINPUT, &Directives::do_endinput, false},
      {tkDIRENDSCRIPT, &Directives::do_endinput, false},
      {tkDIREMIT, &Directives::do_emit, false},
      {tkDIRPRAGMA, &Directives::do_pragma, false},
  };
  for (const Directive& directive : kDirectives) {
    if (directive.token == token) return &directive;
  }
  return nullptr;
}

void Directives::do_include() {
  c.reader.parse_include();
}

void Directives::note_directive_line(const char* text) {
  // FNV-1a over the line and the conditional state it was met in.
  std::uint64_t h = directive_history ^ static_cast<std::uint64_t>(skiplevel * 31 + iflevel);
  for (const char* p = text; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
  directive_history = h * 0x100000001b3ULL;
  ++directive_lines;
}

void Directives::do_if() {
  ++iflevel;
  if (skiplevel != 0) return;
  cell value = 0;
  directive_expression(value, nullptr);
  if (value == 0) skiplevel = iflevel;
}

void Directives::do_else() {
  if (iflevel == 0 && skiplevel == 0) {
    c.diag.report_error(Diag::NoOpenIf);
    c.diag.set_error_state(errENABLE);
  } else {
    if (else_level == iflevel) c.diag.report_error(Diag::MultipleElse);
    else_level = iflevel;
    if (skiplevel == iflevel) {
      skiplevel = 0;
    } else if (skiplevel == 0) {
      skiplevel = iflevel;
    }
  }
  c.reader.check_line_empty(c.reader.line_cursor);
}

void Directives::do_endif() {
  if (iflevel == 0 && skiplevel == 0) {
    c.diag.report_error(Diag::NoOpenIf);
    c.diag.set_error_state(errENABLE);
  } else {
    if (skiplevel == iflevel) skiplevel = 0;
    if (else_level == iflevel) else_level = 0;
    --iflevel;
  }
  c.reader.check_line_empty(c.reader.line_cursor);
}

void Directives::do_assert() {
  // Without run-time checks the whole line is ignored, expression included.
  if (!c.opt.run_time_checks()) return;
  cell value = 0;
  directive_expression(value, nullptr);
  if (value == 0) c.diag.report_error(Diag::AssertionFailed);
}

void Directives::do_define() {
  if (!line_has_more() || c.tokenizer.next_token() != tkSYMBOL) {
    c.diag.report_error(Diag::InvalidSymbolName, {""});
    return;
  }
  const std::string name = c.tokenizer.token_text;
  cell value = 0;
  int tag = 0;
  if (line_has_more()) directive_expression(value, &tag);
  c.tags.add_constant(name, value, sGLOBAL, tag);
}

void Directives::do_endinput() {
  c.reader.check_line_empty(c.reader.line_cursor);
  if (c.inpf != NO_HANDLE && c.inpf != c.main_source) c.host.close_source(c.inpf);
  c.inpf = NO_HANDLE;
}

void Directives::do_emit() {
  char*& cursor = c.reader.line_cursor;
  while (is_blank(*cursor)) ++cursor;
  std::string mnemonic;
  while (mnemonic.size() < static_cast<std::size_t>(sMNEMONIC_MAX) &&
         (std::isalpha(static_cast<unsigned char>(*cursor)) || *cursor == '.')) {
    mnemonic += static_cast<char>(std::tolower(static_cast<unsigned char>(*cursor++)));
  }
  // Without a mnemonic there is no instruction: a bare operand line would be counted as code that the
  // assembler never lays out. Nothing is written, and the rest of the line goes with the error.
  if (mnemonic.empty()) {
    const std::string found =
        line_has_more() ? token_display_text(c.tokenizer.next_token()) : "-end of line-";
    c.diag.report_error(Diag::ExpectedToken, {token_table_text(tkSYMBOL), found});
    return;
  }
  // A pseudo-instruction (a segment, "dump", "case", ...) lays out no instruction, so the code size counted
  // here would no longer match the code: it cannot be emitted.
  if (const std::size_t index = amx::find_opcode(mnemonic);
      index != 0 && amx::opcodelist[index].opcode == 0) {
    c.diag.report_fatal(Diag::InvalidAssemblerInstruction, {mnemonic});
  }
  c.staging.staging_write("\t" + mnemonic + " ");
  c.codegen.code_idx += 4;
  if (line_has_more()) {
    const int token = c.tokenizer.next_token();
    if (token == tkINTEGER || token == tkRATIONAL) {
      c.codegen.write_value(c.tokenizer.token_value, false);
      c.codegen.code_idx += 4;
    } else if (token == tkSYMBOL) {
      const std::string name = c.tokenizer.token_text;
      Symbol* sym = c.symbols.findloc(name);
      if (!sym) sym = c.symbols.findglb(name);
      if (!sym || (sym->ident != iFUNCTN && sym->ident != iREFFUNC && (sym->usage & uDEFINE) == 0)) {
        c.diag.report_error(Diag::UndefinedSymbol, {name});
      } else {
        // A native's value is its number, which it gets here when this is its first use, as at a call;
        // marked accessed without a number it would enter the table of natives with a number it never got.
        // As at a call, code that is thrown away neither numbers nor marks it.
        const bool native = sym->ident == iFUNCTN && (sym->usage & uEXTERNAL) != 0;
        if (native) c.emitters.number_native(sym);
        c.codegen.write_value(sym->addr, false);
        if (!native || c.sc_status != statDISCARD) c.symbols.mark_usage(sym, uACCESSED | uASSIGNED);
        c.codegen.code_idx += 4;
      }
    } else {
      c.diag.report_error(Diag::ExpectedToken, {token_table_text(tkSYMBOL), token_display_text(token)});
    }
  }
  c.staging.staging_write("\n");
  c.reader.check_line_empty(cursor);
}

void Directives::do_pragma() {
  if (!line_has_more() || c.tokenizer.next_token() != tkSYMBOL) {
    c.diag.report_error(Diag::UnknownPragma);
    return;
  }
  const std::string name = c.tokenizer.token_text;
  cell value = 0;
  if (name == "ctrlchar") {
    pragma_ctrlchar();
  } else if (name == "dynamic") {
    directive_expression(value, nullptr);
    c.opt.stack_size = value;
  } else if (name == "library") {
    pragma_library();
  } else if (name == "pack") {
    directive_expression(value, nullptr);
    c.opt.pack_strings_default = value != 0;
  } else if (name == "rational") {
    pragma_rational();
  } else if (name == "semicolon") {
    directive_expression(value, nullptr);
    c.opt.require_semicolon = value != 0;
  } else if (name == "tabsize") {
    directive_expression(value, nullptr);
    c.opt.tab_size = value;
  } else if (name == "align") {
    c.declarations.data_align_pending = true;
    c.reader.check_line_empty(c.reader.line_cursor);
  } else {
    c.diag.report_error(Diag::UnknownPragma);
  }
}

void Directives::pragma_ctrlchar() {
  if (!line_has_more()) {
    c.diag.report_error(
        Diag::InvalidCharacterConstant);  // nothing to take: the escape character stays as it was
    return;
  }
  const int token = c.tokenizer.next_token();
  if (token != tkINTEGER) c.diag.report_error(Diag::InvalidCharacterConstant);
  c.opt.control_char = static_cast<char>(c.tokenizer.token_value & 0xff);
  c.reader.check_line_empty(c.reader.line_cursor);
}

void Directives::pragma_library() {
  char*& cursor = c.reader.line_cursor;
  if (!line_has_more()) {
    current_library = nullptr;
    return;
  }
  if (*cursor != '"') {
    c.diag.report_error(Diag::UnterminatedString);
    return;
  }
  ++cursor;
  std::string library;
  while (library.size() < static_cast<std::size_t>(sEXPMAX) && *cursor != '"' && *cursor != '\0' &&
         *cursor != '\n') {
    library += *cursor++;
  }
  if (*cursor == '"') {
    ++cursor;
  } else if (library.size() == static_cast<std::size_t>(sEXPMAX)) {
    c.diag.report_error(Diag::ExportedNameTruncated,
                        {library, sEXPMAX});  // the rest of the line is then extra characters
  } else {
    c.diag.report_error(Diag::UnterminatedString);
    return;
  }
  current_library = find_const_entry(library_list, library);
  if (!current_library) current_library = append_const_entry(library_list, library, 0);
  c.reader.check_line_empty(cursor);
}

void Directives::pragma_rational() {
  char*& cursor = c.reader.line_cursor;
  while (is_blank(*cursor)) ++cursor;
  std::string tag_name;
  while (tag_name.size() < static_cast<std::size_t>(sMNEMONIC_MAX) &&
         std::isalpha(static_cast<unsigned char>(*cursor))) {
    tag_name += *cursor++;
  }
  if (tag_name.empty()) {
    c.diag.report_error(Diag::UnknownPragma);  // a rational format needs the name of its tag
    return;
  }
  cell digits = 0;
  if (line_has_more() && *cursor == '(') {
    directive_expression(digits, nullptr);
    if (digits < 1 || digits > sMAX_RATIONAL_DIGITS) {
      c.diag.report_error(Diag::InvalidRationalPrecision);
      digits = 0;
    }
  } else {
    c.reader.check_line_empty(cursor);
  }
  const int tag = c.tags.add_tag(tag_name);
  Tokenizer& t = c.tokenizer;
  if (t.rational_tag == 0 || (t.rational_tag == tag && t.rational_digits == digits)) {
    t.rational_tag = tag;
    t.rational_digits = digits;
  } else {
    c.diag.report_error(Diag::RationalFormatRedefined);
  }
}

bool Directives::directive_expression(cell& value, int* tag) {
  int index = 0;
  cell code_size = 0;
  if (c.staging.staging_position(index, code_size)) {
    // A statement's code is being collected: it cannot be finished now, so it is thrown away.
    c.diag.report_error(Diag::DirectiveInsideStatement);
    c.staging.staging_delete(0, c.codegen.code_idx);
    c.staging.staging_set(false);
  }
  append_char(kDirectiveEnd);
  const bool constant = c.declarations.const_expression(value, tag);
  *c.reader.line_cursor = '\0';  // what the expression left is dropped
  c.tokenizer.clear_pushed_token();
  return constant;
}

}  // namespace tessera
