#include "statements.h"

#include <cstdint>
#include <iterator>

#include "context.h"
#include "scope_guards.h"

namespace tessera {

namespace {

// Counts one level of statement nesting for as long as it lives.
class NestingGuard {
 public:
  NestingGuard(Compilation& c, int& depth) : depth_(depth) {
    check_limit(c, Limit::StatementNesting, ++depth_);
  }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

// The statements that a keyword begins and that take nothing but the tokens after it; each is the last
// statement by its keyword.
Statements::KeywordStatement Statements::keyword_statement(int token) {
  static constexpr struct {
    int token;
    KeywordStatement parse;
  } kKeywordStatements[] = {
      {tkIF, &Statements::do_if},         {tkWHILE, &Statements::do_while},   {tkDO, &Statements::do_do},
      {tkFOR, &Statements::do_for},       {tkSWITCH, &Statements::do_switch}, {tkASSERT, &Statements::do_assert},
      {tkGOTO, &Statements::do_goto},     {tkRETURN, &Statements::do_return},
  };
  for (const auto& entry : kKeywordStatements) {
    if (entry.token == token) return entry.parse;
  }
  return nullptr;
}

// statement: ";" | "{" {statement} "}" | declaration | keyword-statement | label | expression-list terminator
void Statements::parse_statement(int* indent) {
  if (!c.reading_source) {
    c.diag.report_error(Diag::StatementMissing);  // a statement was expected
    return;
  }
  NestingGuard nesting(c, statement_depth_);
  c.diag.set_error_state(errENABLE);

  cell value = 0;
  const std::string* text = nullptr;
  const int tok = c.tokenizer.next_token(value, text);
  if (tok != '{') c.codegen.emit_line_info(c.current_line, c.file_number);
  if (indent != nullptr && tok != tkLABEL) {
    const int column = c.tokenizer.token_column;
    if (*indent >= 0 && *indent != column && !c.fn.skip_indent_check && c.opt.tab_size > 0) {
      c.diag.report_error(Diag::LooseIndentation);  // loose indentation
    }
    *indent = column;
    c.fn.skip_indent_check = false;
  }

  switch (tok) {
    case 0:  // the end of the input
      break;
    case ';':
      c.diag.report_error(Diag::StatementMissing);  // an empty statement
      break;
    case '{':
      if (!c.tokenizer.match_token('}')) parse_compound();  // "{}" is an empty statement
      break;
    case tkNEW:
    case tkSTATIC:
      c.locals.declare_locals(tok == tkSTATIC);
      c.fn.last_statement = tkNEW;
      break;
    case tkCONST:
    case tkENUM:
      c.declarations.declare_named_constants(tok, sLOCAL);
      break;
    case tkBREAK:
    case tkCONTINUE:
      do_break_or_continue(tok == tkBREAK);
      c.fn.last_statement = tok;
      break;
    case tkEXIT:
    case tkSLEEP:
      do_exit_or_sleep(tok == tkEXIT);
      c.fn.last_statement = tok;
      break;
    case tkLABEL:
      do_label(*text);
      c.fn.last_statement = tkLABEL;
      break;
    case tkCASE:
    case tkDEFAULT:
      c.diag.report_error(Diag::CaseOutsideSwitch);  // not inside a switch
      break;
    default:
      if (const KeywordStatement parse = keyword_statement(tok); parse != nullptr) {
        (this->*parse)();
        c.fn.last_statement = tok;
        break;
      }
      c.tokenizer.push_back_token();
      parse_expression_list({.comma = true, .check_effect = true, .allow_array = true, .mark_end = true});
      c.tokenizer.need_token(tkSTATEMENTEND);
      c.fn.last_statement = tEXPRESSION_STATEMENT;
      break;
  }
}

// compound-statement: "{" {statement} "}"  (the "{" has been read)
void Statements::parse_compound() {
  const cell save_cells = c.fn.local_cells;
  ++c.fn.nestlevel;
  if (c.index != nullptr) c.index->open_scope(c);
  int indent = -1;
  while (!c.tokenizer.match_token('}')) {
    if (!c.reading_source) {
      c.tokenizer.need_token('}');  // the input ended inside the block
      break;
    }
    parse_statement(&indent);
  }
  // After a "return" the destructors have run and the stack is released; after a "goto" nothing follows.
  if (c.fn.last_statement != tkRETURN) call_destructors(c.fn.nestlevel);
  if (c.fn.last_statement != tkRETURN && c.fn.last_statement != tkGOTO) {
    c.codegen.emit_stack((c.fn.local_cells - save_cells) * 4);
  }
  c.usage.test_symbols(c.symbols.loctab, c.fn.nestlevel, {.constants = true});
  c.fn.local_cells = save_cells;
  // Labels are known in the whole function: the function's end checks them.
  c.symbols.delete_symbols(c.symbols.loctab, c.fn.nestlevel, Symbols::Deletion::kAllButLabels);
  lift_labels(c.fn.nestlevel);
  --c.fn.nestlevel;
  if (c.index != nullptr) c.index->close_scope(c);
}

void Statements::parse_expression_list(const ExpressionListOptions& options) {
  StagingScope staging(c);
  {
    ErrorMarkScope mark(c);
    bool first = true;
    do {
      if (!first && c.staging.stgidx > staging.start()) c.codegen.emit_expr_end();
      first = false;
      c.expressions.has_side_effect = false;
      c.expressions.forget_value_tail();
      bool constant = false;
      cell value = 0;
      const Ident ident =
          c.expressions.parse_expression(constant, value, options.tag, options.check_function_result);
      // Where the effect is checked, the value is thrown away (expression statements, a "for"'s parts).
      if (options.check_effect) c.expressions.drop_unused_value();
      if (!options.allow_array && (ident == iARRAY || ident == iREFARRAY))
        c.diag.report_error(Diag::ArrayNeedsIndex, {"-unknown-"});
      if (options.check_effect && !c.expressions.has_side_effect)
        c.diag.report_error(Diag::ExpressionWithoutEffect);  // no effect
    } while (options.comma && c.tokenizer.match_token(','));
    if (options.mark_end) c.codegen.emit_expr_end();
  }
  staging.finish();
}

void Statements::parse_condition(int label, const ConditionOptions& options) {
  const bool parens = options.parens;
  bool invert = options.invert;  // a user-defined "!" of the tag turns it over
  StagingScope staging(c);
  c.parser_stack.push_parser_stack(in_test ? 1 : 0);
  in_test = true;
  if (parens) c.tokenizer.need_token('(');
  ExprValue v;
  int index = 0;
  cell code_size = 0;
  for (;;) {
    // Only the last expression of a comma list is the condition; the position is that of its code.
    c.staging.staging_position(index, code_size);
    Expressions::clear_value(v);
    if (c.expressions.parse_assignment(v)) c.emitters.load_value(v);
    if (!c.tokenizer.match_token(',')) break;
    c.codegen.emit_expr_end();
  }
  if (parens) c.tokenizer.need_token(')');
  if (v.ident == iARRAY || v.ident == iREFARRAY) {
    c.diag.report_error(Diag::ArrayNeedsIndex, {v.sym != nullptr ? v.sym->name : std::string("-unknown-")});
  }
  if (v.ident == iCONSTEXPR) {
    in_test = c.parser_stack.pop_parser_stack() > 0;
    c.staging.staging_delete(index, code_size);
    // The test is decided now: jump always or never. The guarded code is compiled all the same.
    c.diag.report_error(v.constval != 0 ? Diag::TestAlwaysTrue : Diag::TestAlwaysFalse);
    if ((v.constval == 0) != invert) c.emitters.emit_jump(label);
    staging.finish();
    return;
  }
  if (v.tag != 0 && v.tag != c.tags.add_tag("bool")) {
    // A user-defined "!" of the tag decides what is false: the jump tests its result the other way round.
    int result_tag = 0;
    if (c.expressions.check_user_operator(&Emitters::emit_not, v.tag, 0, 1, nullptr, result_tag))
      invert = !invert;
  }
  if (invert) {
    c.emitters.emit_jump_nonzero(label);
  } else {
    c.emitters.emit_jump_zero(label);
  }
  c.codegen.emit_expr_end();
  in_test = c.parser_stack.pop_parser_stack() > 0;
  staging.finish();
}

// if-statement: "if" "(" condition ")" statement ["else" statement]
void Statements::do_if() {
  const int ifindent = c.tokenizer.token_column;
  const int false_label = c.symbols.new_label();
  parse_condition(false_label, {.parens = true});
  parse_statement(nullptr);
  if (!c.tokenizer.match_token(tkELSE)) {
    c.codegen.emit_label(false_label);
    return;
  }
  if (c.tokenizer.token_column < ifindent && c.opt.tab_size > 0) c.diag.report_error(Diag::LooseIndentation);
  const int end_label = c.symbols.new_label();
  if (c.fn.last_statement != tkRETURN && c.fn.last_statement != tkGOTO) c.emitters.emit_jump(end_label);
  c.codegen.emit_label(false_label);
  parse_statement(nullptr);
  c.codegen.emit_label(end_label);
}

// while-statement: "while" "(" condition ")" statement
void Statements::do_while() {
  const LoopEntry loop = push_loop();
  c.codegen.emit_label(loop.loop_label);
  c.codegen.emit_line_info(c.current_line, c.file_number);
  parse_condition(loop.exit_label, {.parens = true});
  parse_statement(nullptr);
  c.emitters.emit_jump(loop.loop_label);
  c.codegen.emit_label(loop.exit_label);
  pop_loop();
}

// do-statement: "do" statement "while" "(" condition ")" terminator
void Statements::do_do() {
  const LoopEntry loop = push_loop();
  const int top_label = c.symbols.new_label();
  c.codegen.emit_label(top_label);
  parse_statement(nullptr);
  c.tokenizer.need_token(tkWHILE);
  c.codegen.emit_label(loop.loop_label);  // "continue" goes to the test
  c.codegen.emit_line_info(c.current_line, c.file_number);
  parse_condition(loop.exit_label, {.parens = true});
  c.emitters.emit_jump(top_label);
  c.codegen.emit_label(loop.exit_label);
  pop_loop();
  c.tokenizer.need_token(tkSTATEMENTEND);
}

// for-statement: "for" "(" [expression-list | "new" declaration] ";" [condition] ";" [expression-list] ")"
//                statement
// The code is laid out as: first part; jump to skip; loop_label: third part; skip: condition; body; jump to
// loop_label; exit_label. The third part is compiled before the condition but written before it through two
// staging segments that are flushed in reverse order.
void Statements::do_for() {
  const cell save_cells = c.fn.local_cells;
  const int save_nestlevel = c.fn.nestlevel;
  const LoopEntry loop = push_loop();
  const int skip_label = c.symbols.new_label();
  c.tokenizer.need_token('(');
  if (!c.tokenizer.match_token(';')) {
    if (c.tokenizer.match_token(tkNEW)) {
      ++c.fn.nestlevel;  // the variables of the first part get a level of their own
      c.locals.declare_locals(false);
    } else {
      parse_expression_list({.comma = true, .check_effect = true, .allow_array = true, .mark_end = true});
      c.tokenizer.need_token(';');
    }
  }
  // The variables of the first part live as long as the loop.
  c.fn.loop_table.back().break_cells = c.fn.loop_table.back().continue_cells = c.fn.local_cells;
  c.emitters.emit_jump(skip_label);
  c.codegen.emit_label(loop.loop_label);
  c.codegen.emit_line_info(c.current_line, c.file_number);

  StagingScope staging(c);
  c.staging.staging_mark(GROUP_START);
  c.staging.staging_mark(SEGMENT_MARK(0));
  c.codegen.emit_label(skip_label);
  if (!c.tokenizer.match_token(';')) {
    parse_condition(loop.exit_label, {});
    c.tokenizer.need_token(';');
  }
  c.staging.staging_mark(SEGMENT_MARK(1));
  if (!c.tokenizer.match_token(')')) {
    parse_expression_list({.comma = true, .check_effect = true, .allow_array = true, .mark_end = true});
    c.tokenizer.need_token(')');
  }
  c.staging.staging_mark(GROUP_END);
  staging.finish();

  parse_statement(nullptr);
  c.emitters.emit_jump(loop.loop_label);
  c.codegen.emit_label(loop.exit_label);
  pop_loop();
  if (c.fn.nestlevel > save_nestlevel) release_for_scope(save_cells, save_nestlevel);
}

// The end of the level that a declaration in the first part of a "for" opened.
void Statements::release_for_scope(cell save_cells, int save_nestlevel) {
  call_destructors(c.fn.nestlevel);
  c.codegen.emit_stack((c.fn.local_cells - save_cells) * 4);
  c.fn.local_cells = save_cells;
  // Labels stay, as at the end of a block: a "goto" inside the loop may name a label placed after it, and
  // deleting that label would leave the jump without a target.
  c.symbols.delete_symbols(c.symbols.loctab, c.fn.nestlevel, Symbols::Deletion::kAllButLabels);
  lift_labels(c.fn.nestlevel);
  c.fn.nestlevel = save_nestlevel;
}

// After a level's symbols are deleted, only its labels stand before those of the enclosing levels. They move
// to the enclosing level: the blocks that follow then stop their walks of the local table at them instead of
// passing every label of every earlier block again.
void Statements::lift_labels(int level) {
  for (Symbol* sym = c.symbols.loctab.first(); sym != nullptr && sym->block_level >= level; sym = sym->next) {
    sym->block_level = level - 1;
  }
}

// case-values: value [".." value] {"," value [".." value]}
// Every value, also each one a range covers, is one record of the case table; the list stays sorted by value.
void Statements::parse_case_values(CaseList& cases, int label) {
  const std::string label_text = hex_text(static_cast<ucell>(label));
  const auto insert = [&](cell value) {
    check_limit(c, Limit::CaseTable, ++cases.count);
    auto place = cases.index.lower_bound(value);
    if (place != cases.index.end() && place->first == value) {
      c.diag.report_error(Diag::DuplicateCase, {static_cast<long>(value)});  // the value occurs twice
      return;
    }
    ConstEntry* pred = place == cases.index.begin() ? &cases.list.head : std::prev(place)->second;
    ConstEntry* entry = insert_const_entry(pred, pred->next, label_text, value);
    cases.index.emplace_hint(place, value, entry);
  };
  do {
    cell first = 0;
    c.declarations.const_expression(first, nullptr);
    insert(first);
    if (c.tokenizer.match_token(tkRANGE)) {
      cell last = 0;
      c.declarations.const_expression(last, nullptr);
      if (last <= first) c.diag.report_error(Diag::InvalidCaseRange);
      for (std::int64_t value = std::int64_t{first} + 1; value <= last; ++value)
        insert(static_cast<cell>(value));
    }
  } while (c.tokenizer.match_token(','));
}

// switch-statement: "switch" "(" expression ")" "{" {("case" case-values | "default") ":" statement} "}"
// "default" must be the last clause. The case table follows the clauses: it names the label of every value,
// and the default's label (or the exit) for a value it does not list.
void Statements::do_switch() {
  c.tokenizer.need_token('(');
  parse_expression_list({.comma = true, .mark_end = true});
  c.tokenizer.need_token(')');
  const int table_label = c.symbols.new_label();
  c.emitters.emit_switch(table_label);
  c.tokenizer.need_token('{');
  const int exit_label = c.symbols.new_label();
  int default_label = -1;
  CaseList cases;
  bool more = true;
  while (more) {
    cell value = 0;
    const std::string* text = nullptr;
    switch (c.tokenizer.next_token(value, text)) {
      case tkCASE: {
        if (default_label >= 0)
          c.diag.report_error(Diag::CaseAfterDefault);  // the clause is compiled all the same
        const int case_label = c.symbols.new_label();
        {
          // A name before the ":" is a case value, not a label.
          ScopedValue<bool> no_labels(c.tokenizer.allow_label_token, false);
          parse_case_values(cases, case_label);
          c.tokenizer.need_token(':');
        }
        c.codegen.emit_label(case_label);
        parse_statement(nullptr);
        c.emitters.emit_jump(exit_label);
        break;
      }
      case tkDEFAULT:
        if (default_label >= 0) c.diag.report_error(Diag::MultipleDefaults);
        default_label = c.symbols.new_label();
        c.codegen.emit_label(default_label);
        c.tokenizer.need_token(':');
        parse_statement(nullptr);
        c.emitters.emit_jump(exit_label);
        break;
      case '}':
        more = false;
        break;
      default:
        c.diag.report_error(Diag::InvalidSwitchEntry);
        c.fn.skip_indent_check = true;
        more = false;
        break;
    }
  }
  c.codegen.emit_label(table_label);
  const int none_matched = default_label >= 0 ? default_label : exit_label;
  c.emitters.emit_case(cases.count, hex_text(static_cast<ucell>(none_matched)), true);
  for (const ConstEntry* e = cases.list.first(); e != nullptr; e = e->next) {
    c.emitters.emit_case(e->value, e->name, false);
  }
  c.codegen.emit_label(exit_label);
  delete_const_list(cases.list);
}

// assert-statement: "assert" condition terminator
// Without run-time checks the expressions are compiled (their names count as used) and their code dropped.
void Statements::do_assert() {
  if (c.opt.run_time_checks()) {
    const int ok_label = c.symbols.new_label();
    parse_condition(ok_label, {.invert = true});
    c.codegen.emit_line_info(c.current_line, c.file_number);
    c.codegen.emit_halt(2);
    c.codegen.emit_label(ok_label);
  } else {
    StagingScope staging(c);
    int index = 0;
    cell code_size = 0;
    c.staging.staging_position(index, code_size);
    do {
      ExprValue v;
      if (c.expressions.parse_assignment(v)) c.emitters.load_value(v);
      c.staging.staging_delete(index, code_size);
    } while (c.tokenizer.match_token(','));
    staging.finish();
  }
  c.tokenizer.need_token(tkSTATEMENTEND);
}

// goto-statement: "goto" identifier terminator
void Statements::do_goto() {
  cell value = 0;
  const std::string* text = nullptr;
  const int tok = c.tokenizer.next_token(value, text);
  if (tok == tkSYMBOL) {
    Symbol* sym = fetch_label(*text);
    if (c.index != nullptr) c.index->use(c, sym);
    if (sym->ident == iLABEL) {
      c.emitters.emit_jump(static_cast<int>(sym->addr));
      sym->usage |= uACCESSED;
    }
  } else {
    c.diag.report_error(Diag::InvalidSymbolName, {token_display_text(tok)});
  }
  c.tokenizer.need_token(tkSTATEMENTEND);
}

// label: identifier ":"
// A jump may come from a place with more locals on the stack: the label resets the stack to its own level.
void Statements::do_label(const std::string& name) {
  if (find_const_entry(c.tags.tag_list, name) != nullptr) c.diag.report_error(Diag::LabelNamedAsTag, {name});
  Symbol* sym = fetch_label(name);
  if (sym->ident != iLABEL) return;
  sym->declared = c.tokenizer.token_place();
  if (sym->declared.line > 0) sym->declared.end_column = sym->declared.column + static_cast<int>(name.size());
  if (c.index != nullptr) c.index->declare(c, sym, IndexKind::Label);
  c.codegen.emit_label(static_cast<int>(sym->addr));
  c.codegen.emit_stack_reset(-c.fn.local_cells * 4);
  sym->usage |= uDEFINE;
}

Symbol* Statements::fetch_label(const std::string& name) {
  Symbol* sym = c.symbols.findloc(name);
  if (sym != nullptr) {
    if (sym->ident != iLABEL) c.diag.report_error(Diag::NotALabel, {name});
    return sym;
  }
  sym = c.symbols.add_symbol(name, c.symbols.new_label(), iLABEL, sLOCAL, 0, uNONE);
  sym->extra = c.fn.local_cells;
  sym->block_level = c.fn.nestlevel;
  return sym;
}

// return-statement: "return" [expression-list] terminator
void Statements::do_return() {
  Symbol* func = c.fn.curfunc;
  if (!c.tokenizer.match_token(tkSTATEMENTEND)) {
    if ((c.fn.return_flags & rfRETURNED_NOVALUE) != 0) c.diag.report_error(Diag::MixedReturns);
    int tag = 0;
    parse_expression_list({.comma = true, .mark_end = true, .tag = &tag, .check_function_result = true});
    c.tokenizer.need_token(tkSTATEMENTEND);
    c.fn.return_flags |= rfRETURNED_VALUE;
    if (func != nullptr && !tags_match(func->tag, tag, true)) c.diag.report_error(Diag::TagMismatch);
  } else {
    c.emitters.load_pri_const(0);
    if ((c.fn.return_flags & rfRETURNED_VALUE) != 0 && func != nullptr) {
      c.diag.report_error(Diag::ReturnValueMissing, {c.codegen.function_display_name(func->name)});
    }
    c.fn.return_flags |= rfRETURNED_NOVALUE;
  }
  call_destructors(0);
  c.codegen.emit_stack(c.fn.local_cells * 4);
  c.codegen.emit_retn();
}

// "break" terminator | "continue" terminator
void Statements::do_break_or_continue(bool is_break) {
  LoopEntry* loop = innermost_loop();
  c.tokenizer.need_token(tkSTATEMENTEND);
  if (loop == nullptr) return;
  call_destructors(c.fn.nestlevel);
  const cell target_cells = is_break ? loop->break_cells : loop->continue_cells;
  c.codegen.emit_stack((c.fn.local_cells - target_cells) * 4);
  c.emitters.emit_jump(is_break ? loop->exit_label : loop->loop_label);
}

// ("exit" | "sleep") [expression-list] terminator
// The value is in PRI and its tag in ALT at the halt; "exit" runs the destructors of every local first (they
// keep PRI), "sleep" leaves the locals as they are, since the program continues after it.
void Statements::do_exit_or_sleep(bool is_exit) {
  int tag = 0;
  if (!c.tokenizer.match_token(tkSTATEMENTEND)) {
    parse_expression_list({.comma = true, .mark_end = true, .tag = &tag});
    c.tokenizer.need_token(tkSTATEMENTEND);
  } else {
    c.emitters.load_pri_const(0);
  }
  c.emitters.load_alt_const(tag);
  c.tags.export_tag(tag);
  if (is_exit) {
    call_destructors(0);
    c.codegen.emit_halt(1);
  } else {
    c.codegen.emit_halt(12);
  }
}

LoopEntry& Statements::push_loop() {
  check_limit(c, Limit::LoopTable, static_cast<std::int64_t>(c.fn.loop_table.size()) + 1);
  // Entries never move, so that a reference to one stays good while inner loops come and go.
  if (c.fn.loop_table.capacity() < static_cast<std::size_t>(sMAXLOOP)) c.fn.loop_table.reserve(sMAXLOOP);
  LoopEntry& entry = c.fn.loop_table.emplace_back();
  entry.break_cells = entry.continue_cells = c.fn.local_cells;
  entry.loop_label = c.symbols.new_label();
  entry.exit_label = c.symbols.new_label();
  return entry;
}

void Statements::pop_loop() {
  if (!c.fn.loop_table.empty()) c.fn.loop_table.pop_back();
}

LoopEntry* Statements::innermost_loop() {
  if (c.fn.loop_table.empty()) {
    c.diag.report_error(Diag::BreakOutsideLoop);
    return nullptr;
  }
  return &c.fn.loop_table.back();
}

// A local whose tag has a destructor (operator "~") gets it called with its address and its count of data
// cells. PRI may hold a return value: it is saved around the calls.
void Statements::call_destructors(int level) {
  bool pushed = false;
  for (Symbol* sym = c.symbols.loctab.first(); sym != nullptr && sym->block_level >= level; sym = sym->next) {
    if ((sym->ident != iVARIABLE && sym->ident != iARRAY) || sym->parent != nullptr || sym->tag == 0)
      continue;
    std::string name = "~";
    name += std::to_string(sym->tag);
    Symbol* destructor = c.symbols.findglb(name);
    if (destructor == nullptr) continue;
    if (!pushed) {
      c.emitters.push_pri();
      pushed = true;
    }
    cell offset = 0;
    cell count = 1;
    if (sym->ident == iARRAY) {
      count = array_data_size(sym, offset);
      if (count == 0) {
        c.diag.report_error(Diag::UnknownArraySize, {sym->name});  // a dimension is unspecified
        continue;
      }
    }
    c.emitters.push_const(count);
    c.emitters.load_address(sym);
    c.emitters.add_pri_const(offset);
    c.emitters.push_pri();
    c.emitters.push_const(8);  // two arguments
    c.emitters.emit_call(destructor, 2);
    if (c.sc_status != statDISCARD) {
      c.symbols.mark_usage(destructor, uACCESSED);
      if ((destructor->usage & uEXTERNAL) != 0 && destructor->library != nullptr)
        ++destructor->library->value;
    }
  }
  if (pushed) c.emitters.pop_pri();
}

// The data of an array of two dimensions lies behind its indirection table (one cell per row).
cell Statements::array_data_size(const Symbol* sym, cell& offset) {
  offset = 0;
  const std::int64_t length = sym->dim.array.length;
  if (sym->dim.array.level == 0) return static_cast<cell>(length);
  const Symbol* sub = c.symbols.find_subarray(sym);
  if (sub == nullptr) return 0;
  cell sub_offset = 0;
  const std::int64_t sub_count = array_data_size(sub, sub_offset);
  offset = static_cast<cell>(length * (std::int64_t{sub_offset} + 4));
  return sub_count > 0 ? static_cast<cell>(length * sub_count) : 0;
}

void Statements::reset_pass() {
  in_test = false;
  statement_depth_ = 0;
}

}  // namespace tessera
