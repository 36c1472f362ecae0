/*
 * Compiles the lowest level of expressions: parenthesised lists, names, constants, string and
 * brace literals, and then any chain of indexing and calls after them. parse_postfix starts with
 * parse_primary and then loops on "[", "{" or "(", passing indexing to parse_index and calls to
 * call_function. A call reads its actual arguments through read_argument, which picks pass_value,
 * pass_reference, pass_array or pass_variadic by the formal's kind. After that, push_defaults and
 * push_sizeof_defaults fill the positions that were not given, in that order, because sizeof
 * defaults read sizes that the array passes stored in the call's size_list. Each method leaves its
 * operand in an ExprValue and its code in PRI, and returns whether the caller still has to load an
 * lvalue.
 */
#include "primary.h"

#include <algorithm>
#include <cstdint>

#include "context.h"

namespace tessera {

namespace {

// Arrays declared here and arrays reached by reference both stand for an address, not a value.
bool is_array(const ExprValue& v) {
  return v.ident == iARRAY || v.ident == iREFARRAY;
}

// A null symbol, such as a literal's, counts as writable.
bool is_readonly(const Symbol* sym) {
  return sym != nullptr && (sym->usage & uREADONLY) != 0;
}

// The negation is done in unsigned arithmetic so that it wraps instead of overflowing. For
// example, -3 gives 3.
cell magnitude(cell value) {
  return value < 0 ? static_cast<cell>(0u - static_cast<ucell>(value)) : value;
}

}  // namespace

// primary: "(" assignment {"," assignment} ")" | name | constant
bool Primary::parse_primary(ExprValue& v) {
  Tokenizer& t = c.tokenizer;
  Expressions& x = c.expressions;
  if (t.match_token('(')) {
    // A parenthesised expression is no condition of its own, and a tag override may stand inside it.
    ParserStack& stack = c.parser_stack;
    // Both flags are pushed and then popped in reverse order after the ")". A nested parenthesis
    // pushes its own pair, so every push here needs its pop.
    stack.push_parser_stack(c.statements.in_test ? 1 : 0);
    stack.push_parser_stack(t.allow_label_token ? 1 : 0);
    c.statements.in_test = false;
    t.allow_label_token = true;
    bool lvalue = false;
    // Each expression of a comma list is compiled, but only the last one's value and lvalue flag
    // stay in v.
    do {
      lvalue = x.parse_assignment(v);
    } while (t.match_token(','));
    t.need_token(')');
    t.clear_pushed_token();  // a wrong token in place of ")" is skipped
    t.allow_label_token = stack.pop_parser_stack() != 0;
    c.statements.in_test = stack.pop_parser_stack() != 0;
    return lvalue;
  }

  // v is cleared first, so any field the name or constant path does not set keeps its cleared
  // value.
  Expressions::clear_value(v);
  if (t.next_token() == tkSYMBOL) {
    lastsymbol = t.token_text;
    // Each table is searched once: a constant of either table comes first (a local variable does not hide a
    // global constant), then a local symbol, then a global one.
    const std::size_t hash = NameIndex::hash_of(lastsymbol);
    // The hash is computed once and used for both tables.
    Symbol* const local = c.symbols.findloc(lastsymbol, hash);
    if (local != nullptr && local->ident == iCONSTEXPR) {
      load_named_constant(v, local);
      return false;
    }
    // A local hides a global variable: the global table is searched for it only for a constant of the name.
    Symbol* const global = local == nullptr || c.symbols.globaltab.may_hold_constant(hash)
                               ? c.symbols.findglb(lastsymbol, hash)
                               : nullptr;
    // Suppose a local variable and a global constant share the name. The global constant wins,
    // because the local is not a constant.
    if (global != nullptr && global->ident == iCONSTEXPR) {
      load_named_constant(v, global);
      return false;
    }
    // A label is not a value. After the error, a zero operand lets the expression go on parsing.
    if (local != nullptr && local->ident == iLABEL) {
      c.diag.report_error(Diag::InvalidExpression);
      make_zero_operand(c, v);
      return false;
    }
    // If a local was found it is used, and it needs none of the definedness checks a global gets.
    Symbol* const sym = local != nullptr ? local : global;
    if (c.index != nullptr) c.index->use(c, sym);
    if (local == nullptr) {
      if (global == nullptr) {
        report_undefined(lastsymbol);
        make_zero_operand(c, v);
        return false;
      }
      // A function name keeps its symbol in v, so that parse_postfix can compile a call or report
      // a bare name. A function without a prototype is reported but still used.
      if (global->ident == iFUNCTN || global->ident == iREFFUNC) {
        if ((global->usage & uPROTOTYPED) == 0) report_undefined(lastsymbol);
        v.sym = global;
        v.ident = global->ident;
        v.tag = global->tag;
        return false;
      }
      // A global without uDEFINE is reported as undefined, but it still becomes the operand, so
      // parsing goes on.
      if ((global->usage & uDEFINE) == 0) report_undefined(lastsymbol);
    }
    v.sym = sym;
    v.ident = sym->ident;
    v.tag = sym->tag;
    // An array's address is loaded here and the result is no lvalue. A scalar returns true, so the
    // caller loads its value only when it needs it.
    if (is_array(v)) {
      c.emitters.load_address(sym);
      return false;
    }
    return true;
  }
  // The token is not a name, so it is given back for parse_constant to read again.
  t.push_back_token();
  if (!parse_constant(v)) {
    c.diag.report_error(Diag::InvalidExpression);
    make_zero_operand(c, v);
  }
  return false;
}

// Each report adds one to the count, so the same name reported twice counts twice.
void Primary::report_undefined(const std::string& name) {
  ++c.symbols.unresolved_names;
  c.diag.report_error(Diag::UndefinedSymbol, {name});
}

// The value is kept both in constval, for constant folding, and in PRI.
void Primary::load_named_constant(ExprValue& v, Symbol* sym) {
  if (c.index != nullptr) c.index->use(c, sym);
  v.ident = iCONSTEXPR;
  v.constval = sym->addr;
  v.tag = sym->tag;
  c.emitters.load_pri_const(v.constval);
  c.symbols.mark_usage(sym, uACCESSED);  // the function using it is its referrer, for the report
}

bool Primary::parse_constant(ExprValue& v) {
  Tokenizer& t = c.tokenizer;
  Emitters& e = c.emitters;
  const int token = t.next_token();
  switch (token) {
    case tkSYMBOL: {
      // Only a constant is found here. Any other name makes the caller report an invalid
      // expression.
      Symbol* sym = c.symbols.find_constant(t.token_text);
      if (sym == nullptr) return false;
      load_named_constant(v, sym);
      return true;
    }
    // An integer literal is untagged.
    case tkINTEGER:
      v.ident = iCONSTEXPR;
      v.constval = t.token_value;
      v.tag = 0;
      e.load_pri_const(v.constval);
      return true;
    // A rational literal takes the tag the tokenizer gives rational numbers.
    case tkRATIONAL:
      v.ident = iCONSTEXPR;
      v.constval = t.token_value;
      v.tag = t.rational_tag;
      e.load_pri_const(v.constval);
      return true;
    case tkSTRING: {
      // The tokenizer has put the string into the literal pool; its data lands at glb_declared + its index.
      const int start = t.token_value;
      e.load_pri_const(
          static_cast<cell>((static_cast<ucell>(start) + static_cast<ucell>(c.codegen.glb_declared)) * 4u));
      v.ident = iARRAY;
      // This is start minus the pool's end, which is negative or zero for a string. pass_array
      // reads a negative length as an upper bound and a positive one as an exact size, so a 4-cell
      // string fits a formal of 8 cells.
      v.constval = start - c.literals.litidx;
      return true;
    }
    case '{': {
      // The cells of a brace literal are appended at the pool's current end.
      const int start = c.literals.litidx;
      int first_tag = 0;
      bool first = true;
      do {
        int index = 0;
        cell code_size = 0;
        // The element's code is staged and then deleted, so only its constant value enters the
        // pool.
        const bool staged = c.staging.staging_position(index, code_size);
        bool constant = false;
        cell value = 0;
        int tag = 0;
        c.expressions.parse_expression(constant, value, &tag, false);
        if (staged) c.staging.staging_delete(index, code_size);
        if (!constant) c.diag.report_error(Diag::ConstantExpected);
        // The first element's tag is the one every later element must match.
        if (first) {
          first_tag = tag;
        } else if (!tags_match(first_tag, tag, false)) {
          c.diag.report_error(Diag::TagMismatch);
        }
        c.literals.literal_add(value);
        first = false;
      } while (t.match_token(','));
      t.need_token('}');
      // Loads the address of the brace literal's first cell, as for a string.
      e.load_pri_const(
          static_cast<cell>((static_cast<ucell>(start) + static_cast<ucell>(c.codegen.glb_declared)) * 4u));
      v.ident = iARRAY;
      // This length is positive. For example, {1,2,3} gives 3, which a sized array formal must
      // match exactly.
      v.constval = c.literals.litidx - start;
      return true;
    }
    default:
      return false;
  }
}

// postfix: primary {"[" assignment "]" | "{" assignment "}" | "(" arguments ")"}
bool Primary::parse_postfix(ExprValue& v) {
  Tokenizer& t = c.tokenizer;
  bool lvalue = parse_primary(v);
  // This is the last token of the primary. If it is tkSYMBOL, the primary was a name, even an
  // unresolved one, which a later "(" may still call.
  const int primary_token = t.token_id;
  for (;;) {
    Symbol* s = v.sym;
    const int token = t.next_token();
    if (token != '[' && token != '{' && token != '(') {
      t.push_back_token();
      // A function named without a call ends here. Its address is loaded, but it is reported as an
      // invalid expression.
      if (s != nullptr && v.ident == iFUNCTN) {
        // A function named without a call. Inside an unused declaration it is not marked used, as a call is
        // not: a native marked so would enter the natives table without the number only a call gives it.
        const UsageBits usage = s->usage;
        // The usage is saved before the address load and is put back while declarations are
        // discarded.
        c.emitters.load_address(s);
        if (c.sc_status == statDISCARD) s->usage = usage;
        v.sym = nullptr;
        v.ident = iREFFUNC;
        c.diag.report_error(Diag::InvalidExpression);
        return false;
      }
      return lvalue;
    }
    // There is no symbol and no name, so there is nothing to index or call. The index or arguments
    // are still compiled.
    if (s == nullptr && primary_token != tkSYMBOL) {
      c.diag.report_error(Diag::InvalidExpression);
      skip_postfix(token);
      make_zero_operand(c, v);
      return false;
    }

    if (token == '(') {
      // lastsymbol still holds the name read by parse_primary, since no other name has been read
      // since.
      if (s == nullptr && c.sc_status == statCOLLECT) {
        // A call before the function's declaration: the first pass declares the function it will be, so that
        // its use and the calls in its arguments are recorded.
        s = c.functions.fetch_function(lastsymbol, 0);
        if (s != nullptr) s->usage |= uACCESSED;
      }
      // A function without a body is reported, but its call is still compiled, so its arguments
      // are checked.
      if (s != nullptr && (s->ident == iFUNCTN || s->ident == iREFFUNC)) {
        if ((s->usage & uUNRESOLVED) != 0) {
          c.diag.report_error(Diag::FunctionWithoutBody, {c.codegen.function_display_name(s->name)});
        }
        call_function(s);
        // A call's result is never an lvalue and carries the function's tag.
        v.sym = s;
        v.ident = iEXPR;
        v.constval = 0;
        v.tag = s->tag;
        return false;
      }
      // The argument list is still compiled after the error. has_side_effect is set so that the
      // statement is not also reported as having no effect.
      c.diag.report_error(Diag::NotAFunction);
      skip_postfix(token);
      make_zero_operand(c, v);
      c.expressions.has_side_effect = true;  // meant as a call
      return false;
    }

    const bool braces = token == '{';
    // "{" on an array whose level is above 0 would take characters from a row of addresses, so it
    // is refused.
    const bool not_array = s == nullptr || (s->ident != iARRAY && s->ident != iREFARRAY);
    if (not_array || (braces && s->dim.array.level > 0)) {
      c.diag.report_error(not_array ? Diag::NotAnArrayOrTooManyIndices : Diag::CharacterIndexOnTwoDimensions);
      skip_postfix(token);
      make_zero_operand(c, v);
      return false;
    }
    bool more = false;
    // After a[i] reaches a sub-array, more is true and the loop reads the next "[" for a[i][j].
    lvalue = parse_index(v, s, braces, more);
    if (!more) return lvalue;
  }
}

void Primary::skip_postfix(int token) {
  Tokenizer& t = c.tokenizer;
  if (token == '(') {
    // An empty "()" needs no skipping. Otherwise the arguments are compiled up to the ")".
    if (!t.match_token(')')) skip_arguments();
    return;
  }
  // An index in error is compiled for its own diagnostics, and then its closing bracket is
  // required.
  ExprValue ignored;
  c.expressions.parse_assignment(ignored);
  t.need_token(token == '{' ? '}' : ']');
}

bool Primary::parse_index(ExprValue& v, Symbol* s, bool braces, bool& more) {
  Emitters& e = c.emitters;
  Tokenizer& t = c.tokenizer;
  more = false;
  int start = 0;
  cell start_code = 0;
  // The position is taken before the push. If the index turns out constant, all code from the push
  // on is dropped and the array's address stays in PRI.
  const bool staged = c.staging.staging_position(start, start_code);
  // The array's address is saved while the index is computed in PRI.
  e.push_pri();  // the array's address
  ExprValue x;
  // A variable index arrives as an lvalue, so its value must be loaded before it is used.
  if (c.expressions.parse_assignment(x)) e.load_value(x);
  if (is_array(x))
    c.diag.report_error(Diag::ArrayNeedsIndex, {x.sym != nullptr ? x.sym->name : std::string("-unknown-")});
  t.need_token(braces ? '}' : ']');
  // The index must match the tag the array was declared with for its index, stored in extra.
  if (!tags_match(static_cast<int>(s->extra), x.tag, true)) c.diag.report_error(Diag::TagMismatch);

  // A length of 0 is unknown: no range check at all. The elements of a character index are characters.
  const std::int64_t per_cell = braces ? 32 / c.opt.char_bits : 1;
  // A character index counts characters, 32 / char_bits per cell. A 10-cell array indexed with
  // braces and 8-bit chars therefore has 40 elements, and a variable index is checked against 39.
  const std::int64_t elements = static_cast<std::int64_t>(s->dim.array.length) * per_cell;
  if (x.ident == iCONSTEXPR) {
    if (staged) c.staging.staging_delete(start, start_code);
    // A negative constant taken unsigned is huge, so it is always out of range when the length is
    // known.
    const cell index = x.constval;
    // Taken unsigned, as the machine's check takes it: a negative index is out of bounds too.
    if (elements != 0 && static_cast<std::int64_t>(static_cast<ucell>(index)) >= elements) {
      c.diag.report_error(Diag::IndexOutOfBounds, {s->name});
    }
    // Index 0 adds nothing. Index 3 adds 12 bytes for cells, 3 for 8-bit chars, or 6 for 16-bit
    // chars.
    if (index != 0) {
      const ucell scale = braces ? static_cast<ucell>(c.opt.char_bits / 8) : 4u;
      e.load_alt_const(static_cast<cell>(static_cast<ucell>(index) * scale));
      e.ob_add();
    }
    if (braces) e.align_char_pri();
  } else {
    // "bounds" stops the program when the index, taken unsigned, is above its operand: the highest index.
    if (elements != 0) e.emit_bounds(static_cast<cell>(elements - 1));
    if (braces) {
      e.chars_to_bytes_pri();
    } else {
      e.cells_to_bytes_pri();
    }
    // The array's address comes back into ALT and is added to the scaled index.
    e.pop_alt();
    e.ob_add();
    if (braces) e.align_char_pri();
  }

  // For a[i] with more levels, the cell at a[i] holds a relative offset. Adding it to the cell's
  // own address gives the row's address.
  if (!braces && s->dim.array.level > 0) {
    // The cell holds the offset of the row from the cell itself.
    v.ident = iARRCELL;
    e.push_pri();
    e.load_value(v);
    e.pop_alt();
    e.ob_add();
    v.ident = iREFARRAY;
    // The sub-array symbol describes the next level's length. If there is none, indexing stops.
    v.sym = c.symbols.find_subarray(s);
    more = v.sym != nullptr;
    return false;
  }
  // At the last level the element is an lvalue, either a cell or a character.
  v.ident = braces ? iARRCHAR : iARRCELL;
  v.tag = s->tag;
  return true;
}

void Primary::call_function(Symbol* f) {
  Tokenizer& t = c.tokenizer;
  Emitters& e = c.emitters;
  // The state refers to the function's own argument list, which push_default_array may change by
  // storing a default's address.
  CallState call(f);
  // Each argument's code is marked by its position inside this group, and defaults are marked the
  // same way.
  c.staging.staging_mark(GROUP_START);
  if (!t.match_token(')')) {
    while (read_argument(call)) {
    }
  }
  push_defaults(call);
  push_sizeof_defaults(call);
  c.staging.staging_mark(GROUP_END);
  // The byte count of the arguments is pushed last. For example, 3 arguments push 12.
  e.push_const(static_cast<cell>(4 * call.nargs));
  e.emit_call(f, call.nargs);
  if (c.sc_status != statDISCARD) c.symbols.mark_usage(f, uACCESSED);
  // Each compiled call to a library function adds one to the library's count.
  if (f->library != nullptr) ++f->library->value;
  // The heap cells taken for copies are released after the call. Two copied cells give
  // emit_heap(-8).
  c.codegen.emit_heap(-4 * call.heap_cells);
  c.expressions.has_side_effect = true;
}

bool Primary::read_argument(CallState& call) {
  Tokenizer& t = c.tokenizer;
  Emitters& e = c.emitters;
  int argpos = 0;
  // ".name = value" sets argidx to that formal. Positional arguments that follow are still
  // reported as errors and take the position nargs.
  if (t.match_token('.')) {
    call.named = true;
    if (!t.need_token(tkSYMBOL)) return false;
    argpos = find_named_argument(call.args, t.token_text);
    // An unknown name ends the argument list, and the rest is compiled without code.
    if (argpos < 0) {
      report_undefined(t.token_text);
      t.need_token('=');
      skip_arguments();
      return false;
    }
    t.need_token('=');
    call.argidx = argpos;
  } else {
    if (call.named) c.diag.report_error(Diag::PositionalAfterNamed);
    argpos = call.nargs;
  }
  // The positions past the limit cannot be marked, so the rest of the list is skipped.
  if (argpos >= sMAXARGS) {
    // The staging markers number at most 64 positions.
    c.diag.report_error(Diag::TooManyArguments);
    skip_arguments();
    return false;
  }

  c.staging.staging_mark(SEGMENT_MARK(argpos));
  int& slot = call.slots[static_cast<std::size_t>(argpos)];
  // The same position given twice, for example positionally and then by name, is reported, but
  // both values are pushed.
  if (slot != ARG_UNHANDLED) c.diag.report_error(Diag::DuplicateArgument);
  ArgInfo* arg = call.argidx < static_cast<int>(call.args.size())
                     ? &call.args[static_cast<std::size_t>(call.argidx)]
                     : nullptr;
  // "_" pushes nothing here, yet nargs still counts it. push_defaults later pushes the default
  // without counting it again.
  if (t.match_token('_')) {
    slot = ARG_IGNORED;
    // "_" past the formals, or in place of "...", has no default, so a placeholder is pushed to
    // keep the count true.
    if (arg == nullptr || arg->ident == iVARARGS) {
      c.diag.report_error(Diag::TooManyCallArguments);
      push_missing_argument(call, arg);
      slot = ARG_DONE;
    } else {
      if (arg->hasdefault == 0) c.diag.report_error(Diag::ArgumentMissing, {call.nargs + 1});
      ++call.argidx;
    }
  } else {
    // Each pass_* method leaves the value or address in PRI, and it is pushed below. pass_variadic
    // does not advance argidx, so every later argument also goes to "...".
    slot = ARG_DONE;
    ExprValue x;
    const bool lvalue = c.expressions.parse_assignment(x);
    if (arg == nullptr) {
      c.diag.report_error(Diag::TooManyCallArguments);
    } else {
      switch (arg->ident) {
        case iVARIABLE:
          pass_value(call, *arg, x, lvalue);
          break;
        case iREFERENCE:
          pass_reference(call, *arg, x, lvalue);
          break;
        case iREFARRAY:
          pass_array(call, *arg, x);
          break;
        case iVARARGS:
          pass_variadic(call, *arg, x, lvalue);
          break;
        default:
          break;
      }
    }
    e.push_pri();
  }
  ++call.nargs;
  // A ")" ends the list. Otherwise a "," is required, and the list also ends when the source ends
  // or a forced end is read.
  if (t.match_token(')')) return false;
  t.need_token(',');
  return c.reading_source && !t.match_token(tkFORCEDEND);
}

void Primary::skip_arguments() {
  Tokenizer& t = c.tokenizer;
  for (;;) {
    int index = 0;
    cell code_size = 0;
    // Each skipped argument's code is deleted, so no pushes remain for it.
    const bool staged = c.staging.staging_position(index, code_size);
    if (t.match_token('.')) {
      t.need_token(tkSYMBOL);
      t.need_token('=');
    }
    if (!t.match_token('_')) {
      ExprValue x;
      c.expressions.parse_assignment(x);
    }
    if (staged) c.staging.staging_delete(index, code_size);
    if (t.match_token(')')) return;
    t.need_token(',');
    if (!c.reading_source || t.match_token(tkFORCEDEND)) return;
  }
}

void Primary::pass_value(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue) {
  // Labels, functions and arrays cannot be passed by value. The error gives the 1-based position.
  if (x.ident == iLABEL || x.ident == iFUNCTN || x.ident == iREFFUNC || is_array(x)) {
    c.diag.report_error(Diag::ArgumentMismatch, {call.argidx + 1});
  }
  // A variable's value is loaded only now, because an lvalue arrives as a symbol or address.
  if (lvalue) c.emitters.load_value(x);
  if (!arg_tags_match(arg.tags, x.tag)) c.diag.report_error(Diag::TagMismatch);
  ++call.argidx;
}

void Primary::pass_reference(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue) {
  // A reference needs an lvalue. A packed character has no address of its own.
  if (!lvalue || x.ident == iARRCHAR) c.diag.report_error(Diag::ArgumentMismatch, {call.argidx + 1});
  // A read-only variable may only be passed to a read-only reference.
  if (is_readonly(x.sym) && (arg.usage & uREADONLY) == 0)
    c.diag.report_error(Diag::ArgumentMismatch, {call.argidx + 1});
  // An array cell's address is in PRI already.
  if ((x.ident == iVARIABLE || x.ident == iREFERENCE) && x.sym != nullptr) c.emitters.load_address(x.sym);
  // If the formal has several tags, any one of them accepted is enough.
  if (!arg_tags_match(arg.tags, x.tag)) c.diag.report_error(Diag::TagMismatch);
  ++call.argidx;
  // The callee may write through the reference, so the variable counts as assigned.
  if (x.sym != nullptr) c.symbols.mark_usage(x.sym, uASSIGNED);
}

void Primary::pass_array(CallState& call, const ArgInfo& arg, ExprValue& x) {
  cell size = 0;
  // Only an array, or a cell that stands for the rest of its array, can be passed.
  if (!is_array(x) && x.ident != iARRCELL) {
    c.diag.report_error(Diag::ArgumentMismatch, {call.argidx + 1});
  } else {
    if (is_readonly(x.sym) && (arg.usage & uREADONLY) == 0)
      c.diag.report_error(Diag::ArgumentMismatch, {call.argidx + 1});
    if (x.sym == nullptr || x.ident == iARRCELL) {
      // A literal, or the rest of an array from one of its cells.
      if (arg.numdim != 1) {
        c.diag.report_error(Diag::ArrayDimensionsDiffer);
      } else if (arg.dim[0] != 0) {
        // A positive length must equal the formal's size, and a negative one must be at most the
        // formal's size. A cell's tail has no known length and is always reported when the formal
        // is sized.
        const cell length = magnitude(x.constval);
        if (x.ident == iARRCELL || (x.constval > 0 ? length != arg.dim[0] : length > arg.dim[0])) {
          c.diag.report_error(Diag::ArraySizesDiffer);
        }
      }
      // Size 0 records that the size is unknown, and push_sizeof_defaults reports it if a sizeof
      // default asks for it.
      size = x.ident == iARRCELL ? 0 : magnitude(x.constval);
    } else {
      // The formal's dimension count must be the array's level + 1.
      if (arg.numdim != x.sym->dim.array.level + 1) {
        c.diag.report_error(Diag::ArrayDimensionsDiffer);
      } else {
        // Each dimension is compared while walking down the sub-arrays. A formal dimension of 0
        // accepts any length. For example, a[3][4] passed to b[][4] compares only the 4.
        const Symbol* level = x.sym;
        for (int i = 0; i < arg.numdim && level != nullptr; ++i) {
          if (arg.dim[i] != 0 && arg.dim[i] != level->dim.array.length) {
            c.diag.report_error(Diag::ArraySizesDiffer);
            break;
          }
          level = i + 1 < arg.numdim ? c.symbols.find_subarray(level) : nullptr;
        }
      }
      // The total size in cells is what a sizeof default of this formal will receive.
      size = c.expressions.array_total_size(x.sym);
    }
  }
  if (!arg_tags_match(arg.tags, x.tag)) c.diag.report_error(Diag::TagMismatch);
  // The size is stored under the formal's name, where sizeof defaults look for it.
  append_const_entry(call.size_list, arg.name, size);
  ++call.argidx;
}

void Primary::pass_variadic(CallState& call, const ArgInfo& arg, ExprValue& x, bool lvalue) {
  Emitters& e = c.emitters;
  // Variable arguments are passed by address: values without one are copied to the heap for the call.
  bool copy = false;
  // A variable is passed by its address unless it is read-only and the formal is not. Then its
  // value is copied, so the callee cannot write it.
  if ((x.ident == iVARIABLE || x.ident == iREFERENCE) && x.sym != nullptr) {
    if (is_readonly(x.sym) && (arg.usage & uREADONLY) == 0) {
      e.load_value(x);
      copy = true;
    } else {
      e.load_address(x.sym);
    }
  } else if (x.ident != iARRCELL && !is_array(x)) {
    if (lvalue) e.load_value(x);
    copy = true;
  }
  // The copy goes into one heap cell, which the call releases afterwards.
  if (copy) {
    e.heap_store_pri();
    ++call.heap_cells;
  }
  // The argument may be written through its address, so its symbol counts as assigned.
  if (x.sym != nullptr) c.symbols.mark_usage(x.sym, uASSIGNED);
  if (!arg_tags_match(arg.tags, x.tag)) c.diag.report_error(Diag::TagMismatch);
}

void Primary::push_missing_argument(CallState& call, const ArgInfo* arg) {
  Emitters& e = c.emitters;
  // A reference or variadic placeholder is a heap cell holding 0.
  if (arg != nullptr && (arg->ident == iREFERENCE || arg->ident == iVARARGS)) {
    e.heap_store_const(0);
    ++call.heap_cells;
  } else if (arg != nullptr && arg->ident == iREFARRAY) {
    cell cells = 1;
    // The block has one cell per element, with unknown dimensions counted as 1. For example,
    // [0][5] reserves 5 cells, which is 20 bytes.
    for (int i = 0; i < arg->numdim; ++i) cells *= std::max<cell>(arg->dim[i], 1);
    // The block's address is left in ALT and is moved into PRI for the push.
    c.codegen.emit_heap(cells * 4);  // leaves the block's address in ALT
    e.move_alt_to_pri();
    call.heap_cells += cells;
  } else {
    e.load_pri_const(0);
  }
  e.push_pri();
}

void Primary::push_defaults(CallState& call) {
  Emitters& e = c.emitters;
  for (std::size_t i = 0; i < call.args.size() && i < sMAXARGS; ++i) {
    ArgInfo& arg = call.args[i];
    // Formals after "..." get no defaults.
    if (arg.ident == iVARARGS) break;
    int& slot = call.slots[i];
    // Sizeof defaults are left for push_sizeof_defaults, because they need the sizes of the other
    // arguments.
    if (slot == ARG_DONE || (arg.hasdefault & uSIZEOF) != 0) continue;
    c.staging.staging_mark(SEGMENT_MARK(static_cast<int>(i)));
    if (arg.hasdefault == 0) {
      c.diag.report_error(Diag::TooManyCallArguments);
      push_missing_argument(call, &arg);
    } else {
      // The reserve is at least 1 cell. A const default is passed from its literal and takes no
      // heap.
      if (arg.ident == iREFARRAY) {
        const bool is_const = (arg.usage & uREADONLY) != 0;
        const cell reserve =
            std::max<cell>({arg.defvalue.reserve, arg.defvalue.values_size(), 1});
        push_default_array(arg.defvalue.values.get(), reserve, arg.defvalue.address, is_const);
        if (!is_const) call.heap_cells += reserve;
        // The default's size is recorded, so a sizeof default of this array sees the cells it
        // really has.
        append_const_entry(call.size_list, arg.name, arg.defvalue.values_size());
      } else if (arg.ident == iREFERENCE) {
        e.heap_store_const(arg.defvalue.value);
        ++call.heap_cells;
      } else {
        e.load_pri_const(arg.defvalue.value);
      }
      e.push_pri();
    }
    // Every slot is marked done, so push_sizeof_defaults handles only the sizeof defaults.
    if (slot == ARG_UNHANDLED) ++call.nargs;  // an ignored slot was counted where it stood
    slot = ARG_DONE;
  }
}

void Primary::push_sizeof_defaults(CallState& call) {
  Emitters& e = c.emitters;
  for (std::size_t i = 0; i < call.args.size() && i < sMAXARGS; ++i) {
    const ArgInfo& arg = call.args[i];
    if (arg.ident == iVARARGS) break;
    int& slot = call.slots[i];
    if (slot == ARG_DONE) continue;
    c.staging.staging_mark(SEGMENT_MARK(static_cast<int>(i)));
    // A sizeof that names no array argument of this call gives 1.
    cell size = 1;  // the size of an argument that is no array
    if (const ConstEntry* entry = find_const_entry(call.size_list, arg.defvalue.symname)) {
      size = entry->value;
      // An array whose size is unknown was recorded with 0, which is reported here. The 0 is still
      // pushed.
      if (size == 0) c.diag.report_error(Diag::SizeofUnknownArraySize, {arg.defvalue.symname});
    }
    e.load_pri_const(size);
    e.push_pri();
    if (slot == ARG_UNHANDLED) ++call.nargs;
    slot = ARG_DONE;
  }
}

int Primary::find_named_argument(const std::vector<ArgInfo>& args, std::string_view name) {
  // Formals at or after "..." cannot be named.
  for (std::size_t i = 0; i < args.size() && args[i].ident != iVARARGS; ++i) {
    if (args[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool Primary::arg_tags_match(const std::vector<int>& tags, int actual) {
  // An untagged formal accepts what tag 0 accepts, coercion included.
  if (tags.empty()) return tags_match(0, actual, true);
  return std::any_of(tags.begin(), tags.end(), [actual](int tag) { return tags_match(tag, actual, true); });
}

void Primary::push_default_array(const LiteralCells* values, cell reserve, cell& address,
                                 bool is_const) {
  Emitters& e = c.emitters;
  // The default is placed in the pool on its first use while code is generated. The address is
  // stored through the reference, so later calls reuse it.
  if (c.sc_status == statGENERATE && address < 0) {
    // Placed once, with the literals of the function being compiled; later calls reuse it.
    address = static_cast<cell>(
        (static_cast<ucell>(c.literals.litidx) + static_cast<ucell>(c.codegen.glb_declared)) * 4u);
    if (values != nullptr) c.literals.add_cells(*values);
  }
  // For a const default, PRI holds the literal's own address.
  e.load_pri_const(address);
  if (!is_const) {
    c.codegen.emit_heap(reserve * 4);  // a block for the copy, its address in ALT
    // The default's cells are copied from the literal to the heap block. Cells between its values
    // and the reserve are not copied.
    if (values != nullptr && values->size() > 0) e.emit_movs(values->size() * 4);
    e.move_alt_to_pri();
  }
}

void Primary::reset_pass() {
  // lastsymbol is cleared so that one pass's last name does not carry into the next.
  lastsymbol.clear();
}

}  // namespace tessera
