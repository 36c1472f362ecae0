#include "declarations.h"

#include "context.h"

namespace tessera {

// Until declarations are parsed, the program is read token by token to its end, so that both passes read the
// whole source; the literals of each token are dropped at once.
void Declarations::parse_program() {
  while (c.tokenizer.next_token() != 0) c.literals.litidx = 0;
}

// Until the expression compiler exists, a constant expression is one number, character constant or named
// constant, optionally negated and in parentheses; anything else is error 8.
bool Declarations::const_expression(cell& value, int* tag) {
  Tokenizer& t = c.tokenizer;
  value = 0;
  if (tag) *tag = 0;
  int parentheses = 0;
  bool negate = false;
  int token = t.next_token();
  for (;; token = t.next_token()) {
    if (token == '(') {
      ++parentheses;
    } else if (token == '-') {
      negate = !negate;
    } else {
      break;
    }
  }
  bool constant = true;
  if (token == tkINTEGER || token == tkRATIONAL) {
    value = t.token_value;
  } else if (token == tkSYMBOL) {
    Symbol* sym = c.symbols.findloc(t.token_text);
    if (!sym) sym = c.symbols.findglb(t.token_text);
    if (sym && sym->ident == iCONSTEXPR) {
      value = sym->addr;
      if (tag) *tag = sym->tag;
    } else {
      constant = false;
    }
  } else {
    constant = false;
    t.push_back_token();
  }
  if (negate) value = static_cast<cell>(0u - static_cast<ucell>(value));
  while (constant && parentheses-- > 0) {
    if (!t.need_token(')')) constant = false;
  }
  if (!constant) c.diag.report_error(8);
  return constant;
}

}  // namespace tessera

namespace tessera {

// Not built yet: the declarations after a class word, globals, constants, enumerations and the data lines.
void Declarations::declare_function_or_variable(int, const std::string&, int, bool, bool, bool, bool) {}
void Declarations::declare_globals(const std::string*, int, bool, bool, bool, bool) {}
void Declarations::declare_constant(int) {}
void Declarations::declare_enum(int) {}
void Declarations::dump_literals() {}
void Declarations::dump_zeros(cell) {}
void Declarations::align_data(cell) {}

}  // namespace tessera
