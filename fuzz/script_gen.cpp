/*
 * Turns a span of fuzzer bytes into the source of a script program in which every choice (how many
 * globals and functions, which statement, operator or variable comes next) is a number that
 * ByteSource reads from those bytes. generate_script builds one Generator, whose program() writes
 * globals, then functions, then main, each function through block(), statement() and expression().
 * Those calls share a scope stack of visible variables, the list of finished functions and
 * counters for loop nesting and for bodies that may not continue. Once the bytes run out every
 * choice is 0, and block and main stop adding statements, so any input yields a finite program.
 */
#include "script_gen.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessera::fuzz {

// Reads one byte per factor of 256 that n needs, so n up to 256 takes one byte and larger n take
// two, then reduces modulo n. For example, n = 12 and byte 200 give 200 % 12 = 8. Past the end a
// byte counts as 0, but at_ still advances.
unsigned ByteSource::below(unsigned n) {
  // A choice among 0 or 1 options consumes no bytes.
  if (n <= 1) return 0;
  unsigned v = 0;
  // Two bytes for the rare wide choice, one otherwise.
  for (unsigned range = 1; range < n && range < 0x10000; range <<= 8) {
    v = (v << 8) | (at_ < bytes_.size() ? bytes_[at_] : 0u);
    ++at_;
  }
  return v % n;
}

namespace {

// Fixed sizes let every index be masked into range instead of checked at run time.
constexpr int kArraySize = 8;  // every array has 8 cells: an index masked with 7 is in range
constexpr int kRows = 4;       // two-dimensional arrays have 4 rows of 8
constexpr int kMaxFunctions = 4;
constexpr int kMaxStatementDepth = 3;
constexpr int kMaxExpressionDepth = 3;
constexpr int kMaxLoopDepth = 2;

enum class Kind { scalar, array, matrix };

struct Variable {
  std::string name;
  Kind kind = Kind::scalar;
  bool writable = true;  // loop counters are read only
  bool sized = true;     // an array argument has no size of its own
};

struct Function {
  std::string name;
  std::vector<Kind> args;  // an argument of kind array is an array of 8; a scalar may be a reference
  std::vector<bool> by_reference;
};

class Generator {
 public:
  // The opaque flag only changes how literals are written, never which bytes are read, so both
  // twins make identical choices.
  Generator(ByteSource& in, bool opaque) : in(in), opaque(opaque) {}

  std::string program() {
    out += "#include <amxrun>\n\n";
    // scratch stands in for an array argument when no other array is at hand; zero is never written.
    out += "new scratch[" + std::to_string(kArraySize) + "];\nnew zero;\n";
    globals.push_back({"scratch", Kind::array, true, true});
    // Between 1 and 5 further globals.
    const unsigned globals = 1 + in.below(5);
    for (unsigned i = 0; i < globals; ++i) global();
    if (in.chance(2)) {
      const std::string name = fresh("K");
      out += "const " + name + " = " + constant() + ";\n";
      constants.push_back(name);
    }
    out += "\n";
    // From 0 to kMaxFunctions functions, each of which may call only those written before it.
    const unsigned functions = in.below(kMaxFunctions + 1);
    for (unsigned i = 0; i < functions; ++i) function();
    main_function();
    return out;
  }

 private:
  // One counter serves every prefix, so the names g, v, i, a, f and K never collide.
  std::string fresh(const char* prefix) { return prefix + std::to_string(counter++); }

  // Gives a value from -5 to 14.
  std::string small() { return std::to_string(static_cast<int>(in.below(20)) - 5); }

  // A literal: mostly small, sometimes the ends of the cell range or a wide value.
  std::string constant() {
    switch (in.below(12)) {
      case 7: return "cellmax";
      case 8: return "cellmin";
      // Reads two bytes. The product stays below 2^32 (at most 65535 × 40503), so it does not
      // wrap, and the remainder keeps the literal within a non-negative cell.
      case 9: return std::to_string(in.below(0x10000) * 40503u % 0x7fffffffu);
      case 10: return "0x" + std::to_string(in.below(10)) + "F";
      case 11: return "'" + std::string(1, static_cast<char>('a' + in.below(26))) + "'";
      default: return small();
    }
  }

  // A literal inside an expression; in the opaque twin the compiler cannot fold it.
  std::string operand_constant() {
    const std::string c = constant();
    // Both branches consume the same bytes; adding the never-written global zero leaves the value
    // unchanged but prevents folding at compile time.
    return opaque ? "(" + c + " + zero)" : c;
  }

  std::string array_initialiser() {
    std::string s = "{";
    // Gives 1 to 8 values, so the initialiser never exceeds the array's 8 cells.
    const unsigned n = 1 + in.below(kArraySize);
    for (unsigned i = 0; i < n; ++i) s += (i ? ", " : "") + constant();
    // The "..." progression is only added when fewer than 8 values were given, so there are cells
    // left for it to fill.
    if (n > 0 && n < kArraySize && in.chance(3)) s += ", ...";  // a progression fills the rest
    return s + "}";
  }

  void global() {
    // kind is chosen from 0 to 2 and maps onto scalar, array or matrix.
    Variable v{fresh("g"), static_cast<Kind>(in.below(3)), true};
    switch (v.kind) {
      case Kind::scalar:
        out += "new " + v.name + (in.chance(2) ? "" : " = " + constant()) + ";\n";
        break;
      case Kind::array:
        out += "new " + v.name + "[" + std::to_string(kArraySize) + "]";
        if (in.chance(2)) out += " = " + array_initialiser();
        out += ";\n";
        break;
      case Kind::matrix:
        // Matrices are never initialised, so they start at zero.
        out += "new " + v.name + "[" + std::to_string(kRows) + "][" + std::to_string(kArraySize) + "];\n";
        break;
    }
    globals.push_back(v);
  }

  // --- Scopes -------------------------------------------------------------------------------------------------

  std::vector<const Variable*> visible(Kind kind, bool writable) const {
    std::vector<const Variable*> found;
    for (const Variable& v : globals)
      if (v.kind == kind && (!writable || v.writable)) found.push_back(&v);
    for (const auto& scope : scopes)
      for (const Variable& v : scope)
        if (v.kind == kind && (!writable || v.writable)) found.push_back(&v);
    return found;
  }
  // nullptr when no variable of that kind is visible, for example when no writable scalar exists
  // outside a loop counter.
  const Variable* pick(Kind kind, bool writable) {
    const auto found = visible(kind, writable);
    if (found.empty()) return nullptr;
    return found[in.below(static_cast<unsigned>(found.size()))];
  }
  void declare(Variable v) { scopes.back().push_back(std::move(v)); }

  // --- Expressions --------------------------------------------------------------------------------------------

  std::string index(int depth) { return "(" + expression(depth + 1) + ") & " + std::to_string(kArraySize - 1); }

  // A place that can be read: a scalar, an array cell, a matrix cell; writable ones for assignments.
  std::string place(int depth, bool writable) {
    // An index is an expression of its own: past the depth limit only scalars are left.
    const unsigned kinds = depth >= kMaxExpressionDepth ? 2 : 4;
    // Up to three tries at a kind that exists. If all three fail, the result is empty, and each
    // caller falls back to something else.
    for (int attempt = 0; attempt < 3; ++attempt) {
      switch (in.below(kinds)) {
        case 0:
        case 1:
          if (const Variable* v = pick(Kind::scalar, writable)) return v->name;
          break;
        case 2:
          if (const Variable* v = pick(Kind::array, writable)) return v->name + "[" + index(depth) + "]";
          break;
        case 3:
          if (const Variable* v = pick(Kind::matrix, writable))
            return v->name + "[(" + expression(depth + 1) + ") & " + std::to_string(kRows - 1) + "][" +
                   index(depth) + "]";
          break;
      }
    }
    return {};
  }

  std::string call(int depth) {
    // functions only holds functions already finished, because function() appends its entry after
    // writing the body. A function therefore never calls itself or a later one, and recursion
    // cannot occur.
    const Function& f = functions[in.below(static_cast<unsigned>(functions.size()))];
    std::string s = f.name + "(";
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      if (i) s += ", ";
      if (f.args[i] == Kind::array) {
        const Variable* a = pick(Kind::array, true);
        const Variable* m = pick(Kind::matrix, true);
        // A matrix row is chosen with a one-in-three chance when arrays exist too, and always when
        // only matrices do. The row index is a literal from 0 to 3.
        if (m != nullptr && (a == nullptr || in.chance(3)))
          s += m->name + "[" + std::to_string(in.below(kRows)) + "]";  // a row
        else
          s += a != nullptr ? a->name : "scratch";
      } else if (f.by_reference[i]) {
        const std::string target = place(depth, true);
        // A reference argument needs something writable. scratch[0] is used when no writable place
        // turned up.
        s += target.empty() ? "scratch[0]" : target;
      } else {
        s += expression(depth + 1);
      }
    }
    return s + ")";
  }

  std::string expression(int depth = 0) {
    // At the depth limit, or one time in three, the expression is a leaf: a literal one third of
    // the time, otherwise a readable place, or a literal when none exists.
    if (depth >= kMaxExpressionDepth || in.chance(3)) {
      if (in.chance(3)) return operand_constant();
      const std::string p = place(depth + 1, false);
      return p.empty() ? operand_constant() : p;
    }
    static const char* const binary[] = {"+", "-", "*", "&", "|", "^", "<<", ">>", ">>>", "==", "!=",
                                         "<", "<=", ">", ">=", "&&", "||"};
    // The left operand is generated before the operator is chosen, so its bytes come first in
    // every case below.
    const std::string a = expression(depth + 1);
    switch (in.below(12)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const char* op = binary[in.below(std::size(binary))];
        return "(" + a + " " + op + " " + expression(depth + 1) + ")";
      }
      case 4: {
        // Division and remainder by an odd divisor, which is never 0; cellmin / -1 wraps the same way at every
        // level.
        const char* op = in.chance(2) ? "/" : "%";
        // OR-ing with 1 makes the divisor odd and so non-zero. For example, 0 | 1 is 1 and -4 | 1
        // is -3.
        return "(" + a + " " + op + " ((" + expression(depth + 1) + ") | 1))";
      }
      case 5: {
        static const char* const unary[] = {"-", "~", "!"};
        return std::string(unary[in.below(3)]) + "(" + a + ")";
      }
      case 6:
        return "(" + a + " ? " + expression(depth + 1) + " : " + expression(depth + 1) + ")";
      case 7: {
        // A chained comparison: the middle operand is computed once.
        static const char* const rel[] = {"<", "<=", ">", ">="};
        return "(" + a + " " + rel[in.below(4)] + " " + expression(depth + 1) + " " + rel[in.below(4)] + " " +
               expression(depth + 1) + ")";
      }
      case 8: {
        const std::string target = place(depth, true);
        // When no writable place exists, the already generated left operand is returned alone.
        if (target.empty()) return a;
        static const char* const step[] = {"++", "--"};
        const char* s = step[in.below(2)];
        return in.chance(2) ? "(" + target + s + ")" : "(" + std::string(s) + target + ")";
      }
      case 9:
        if (!functions.empty()) return call(depth);
        return a;
      case 10: {
        // Not at the top of an argument: a plain assignment to an array cell passed to "..." hands on the
        // value where the cell's address belongs, as the call rule for array cells reads.
        const std::string target = depth > 0 ? place(depth, true) : std::string();
        // At depth 0, or without a writable place, the assignment is dropped and only the left
        // operand remains.
        if (target.empty()) return a;
        return "(" + target + " = " + a + ")";
      }
      default:
        if (!constants.empty() && in.chance(2)) return constants[in.below(static_cast<unsigned>(constants.size()))];
        // Array arguments are declared unsized, so sizeof is applied only to arrays declared with
        // their 8 cells.
        if (const Variable* v = pick(Kind::array, false); v != nullptr && v->sized && in.chance(2))
          return "sizeof " + v->name;
        return a;
    }
  }

  // --- Statements ---------------------------------------------------------------------------------------------

  // A statement's text on lines of about 100 characters at most: a logical line has a limit, and a break after
  // "(" or "," leaves the expression open, so the next line continues it even without semicolons.
  void line(int indent, const std::string& text) {
    // Continuation lines get the statement's margin plus eight spaces. A quote toggles in_string,
    // so a "(" or "," inside the printf format never causes a break.
    const std::string margin(4 * indent, ' ');
    std::string physical = margin;
    bool in_string = false;
    for (const char ch : text) {
      physical += ch;
      if (ch == '"') in_string = !in_string;
      if (!in_string && (ch == '(' || ch == ',') && physical.size() > 100) {
        out += physical + "\n";
        physical = margin + "        ";
      }
    }
    out += physical + "\n";
  }

  void block(int indent, int depth) {
    // The braces sit one level out from the statements they enclose.
    line(indent - 1, "{");
    scopes.emplace_back();
    // One to five statements, or one to three at the statement depth limit. The first is always
    // written; later ones stop once the bytes are exhausted.
    const unsigned n = 1 + in.below(depth >= kMaxStatementDepth ? 3 : 5);
    for (unsigned i = 0; i < n && !(i > 0 && in.exhausted()); ++i) statement(indent, depth);
    // Locals declared in the block go out of view here, so later code never names them.
    scopes.pop_back();
    line(indent - 1, "}");
  }

  void print_statement(int indent) {
    // One to four %d fields, each paired with one argument expression.
    const unsigned n = in.below(4);
    std::string format = "\"";
    std::string args;
    for (unsigned i = 0; i <= n; ++i) {
      format += i ? " %d" : "%d";
      args += ", " + expression();
    }
    line(indent, "printf(" + format + "^n\"" + args + ");");
  }

  void assignment(int indent) {
    const std::string target = place(0, true);
    // With nothing writable, a print is written instead, so a statement is still produced.
    if (target.empty()) {
      print_statement(indent);
      return;
    }
    static const char* const ops[] = {"=", "+=", "-=", "*=", "&=", "|=", "^=", "<<=", ">>=", ">>>="};
    switch (in.below(4)) {
      case 0:
        line(indent, target + (in.chance(2) ? "++;" : "--;"));
        break;
      case 1:
        // The divisor is made odd as in expression(), so neither division nor remainder can be by
        // zero.
        line(indent, target + (in.chance(2) ? " /= " : " %= ") + "(" + expression() + ") | 1;");
        break;
      default:
        line(indent, target + " " + ops[in.below(std::size(ops))] + " " + expression() + ";");
        break;
    }
  }

  void local(int indent) {
    Variable v{fresh("v"), in.chance(3) ? Kind::array : Kind::scalar, true};
    if (v.kind == Kind::array) {
      line(indent, "new " + v.name + "[" + std::to_string(kArraySize) + "]" +
                       (in.chance(2) ? " = " + array_initialiser() : "") + ";");
    } else {
      // The initialiser is generated before the variable is declared, so it can never read the
      // variable itself.
      line(indent, "new " + v.name + (in.chance(4) ? "" : " = " + expression()) + ";");
    }
    declare(v);
  }

  void loop(int indent, int depth) {
    const std::string counter = fresh("i");
    // Gives a bound of 1 to 4. Because counters are declared read-only, no statement in the body
    // can write them, and each loop runs at most four times.
    const std::string bound = std::to_string(1 + in.below(4));
    ++loop_depth;
    switch (in.below(3)) {
      case 0:
        line(indent, "for (new " + counter + " = 0; " + counter + " < " + bound + "; " + counter + "++)");
        // The for counter gets its own scope, which ends with the loop. The while and do counters
        // are declared in the enclosing scope instead and stay visible after it.
        scopes.emplace_back();
        declare({counter, Kind::scalar, false});
        block(indent + 1, depth + 1);
        scopes.pop_back();
        break;
      case 1:
        // "continue" would skip the count at the end of the body: a while loop's body has none.
        line(indent, "new " + counter + " = 0;");
        declare({counter, Kind::scalar, false});
        line(indent, "while (" + counter + " < " + bound + ")");
        line(indent, "{");
        // While this count is non-zero, statement() writes only break, never continue.
        ++no_continue;
        // Indent + 2 puts the block's braces one level inside the outer braces, with the increment
        // after it at the same level.
        block(indent + 2, depth + 1);
        --no_continue;
        line(indent + 1, counter + "++;");
        line(indent, "}");
        break;
      default:
        line(indent, "new " + counter + " = 0;");
        declare({counter, Kind::scalar, false});
        line(indent, "do");
        line(indent, "{");
        ++no_continue;
        block(indent + 2, depth + 1);
        --no_continue;
        line(indent + 1, counter + "++;");
        line(indent, "} while (" + counter + " < " + bound + ");");
        break;
    }
    --loop_depth;
  }

  void switch_statement(int indent, int depth) {
    line(indent, "switch (" + expression() + ")");
    line(indent, "{");
    // Cases 0, 1, ... in groups of one value, a list or a range: never overlapping.
    int next = static_cast<int>(in.below(3)) - 1;
    const unsigned cases = 1 + in.below(4);
    for (unsigned i = 0; i < cases; ++i) {
      std::string label;
      switch (in.below(3)) {
        case 0: label = std::to_string(next); next += 1; break;
        case 1: label = std::to_string(next) + ", " + std::to_string(next + 2); next += 3; break;
        default: label = std::to_string(next) + " .. " + std::to_string(next + 2); next += 3; break;
      }
      line(indent + 1, "case " + label + ":");
      block(indent + 3, depth + 1);
    }
    if (in.chance(2)) {
      line(indent + 1, "default:");
      block(indent + 3, depth + 1);
    }
    line(indent, "}");
  }

  void statement(int indent, int depth) {
    // Past kMaxStatementDepth, the choices for if, loop and switch write nothing.
    const bool nested = depth < kMaxStatementDepth;
    switch (in.below(16)) {
      case 0:
      case 1:
        print_statement(indent);
        break;
      case 2:
      case 3:
      case 4:
        assignment(indent);
        break;
      case 5:
      case 6:
        local(indent);
        break;
      case 7:
        if (nested) {
          line(indent, "if (" + expression() + ")");
          block(indent + 1, depth + 1);
          if (in.chance(2)) {
            line(indent, "else");
            block(indent + 1, depth + 1);
          }
        }
        break;
      case 8:
        if (nested && loop_depth < kMaxLoopDepth) loop(indent, depth);
        break;
      case 9:
        if (nested) switch_statement(indent, depth);
        break;
      case 10:
        if (!functions.empty()) line(indent, call(0) + ";");
        break;
      case 11:
        if (loop_depth > 0) {
          // break is always allowed inside a loop. continue is only allowed when no enclosing
          // while or do body is being written.
          const bool go_on = no_continue == 0 && in.chance(2);
          line(indent, "if (" + expression() + ") " + (go_on ? "continue;" : "break;"));
        }
        break;
      case 12:
        // A return only appears in a function body, never in main.
        if (returns_value) line(indent, "if (" + expression() + ") return " + expression() + ";");
        break;
      // Choices 13 to 15 also produce assignments, which makes them the most frequent statement.
      default:
        assignment(indent);
        break;
    }
  }

  // --- Functions ----------------------------------------------------------------------------------------------

  void function() {
    Function f{fresh("f"), {}, {}};
    const unsigned n = in.below(4);
    std::string head = f.name + "(";
    // Parameters live in a scope below the body's own scope, and they stay visible for the closing
    // return.
    scopes.emplace_back();
    for (unsigned i = 0; i < n; ++i) {
      const Kind kind = in.chance(3) ? Kind::array : Kind::scalar;
      const bool reference = kind == Kind::scalar && in.chance(3);
      const std::string name = fresh("a");
      head += (i ? ", " : "") + std::string(reference ? "&" : "") + name + (kind == Kind::array ? "[]" : "");
      f.args.push_back(kind);
      f.by_reference.push_back(reference);
      // Array parameters are marked unsized, so sizeof is never applied to them.
      declare({name, kind, true, kind != Kind::array});
    }
    out += head + ")\n";
    returns_value = true;
    block(1, 0);
    // The value comes after the block; the block's own returns come first.
    out.insert(out.size() - 2, "    return " + expression() + ";\n");
    scopes.pop_back();
    out += "\n";
    functions.push_back(f);
  }

  void main_function() {
    // Clearing this flag before main's statements keeps statement() from writing a return in main.
    returns_value = false;
    out += "main()\n";
    scopes.emplace_back();
    out += "{\n";
    // Two to nine statements. The first two are always written; later ones stop once the bytes are
    // exhausted.
    const unsigned n = 2 + in.below(8);
    for (unsigned i = 0; i < n && !(i > 1 && in.exhausted()); ++i) statement(1, 0);
    // The globals at the end show every write.
    for (const Variable& v : globals) {
      if (v.kind == Kind::scalar) line(1, "printf(\"" + v.name + " %d^n\", " + v.name + ");");
      if (v.kind == Kind::array)
        line(1, "printf(\"" + v.name + " %d %d %d^n\", " + v.name + "[0], " + v.name + "[3], " + v.name + "[7]);");
      if (v.kind == Kind::matrix)
        line(1, "printf(\"" + v.name + " %d %d^n\", " + v.name + "[0][1], " + v.name + "[3][6]);");
    }
    out += "}\n";
    scopes.pop_back();
  }

  // A reference to the caller's ByteSource, which must outlive the Generator. Every choice in the
  // program is read through it in order.
  ByteSource& in;
  const bool opaque;
  std::string out;
  std::vector<Variable> globals;
  std::vector<std::string> constants;
  // A stack with one vector of variables per open block, loop or parameter list. Globals are kept
  // apart in globals.
  std::vector<std::vector<Variable>> scopes;
  std::vector<Function> functions;
  int counter = 0;
  // loop_depth limits loop nesting to kMaxLoopDepth and allows break and continue only when above
  // 0.
  int loop_depth = 0;
  int no_continue = 0;
  bool returns_value = false;
};

}  // namespace

// Each call starts from the first byte, so the same bytes give the same program, and the two
// values of opaque give twins that differ only in how their literals are written.
std::string generate_script(std::span<const std::uint8_t> bytes, bool opaque) {
  ByteSource in(bytes);
  return Generator(in, opaque).program();
}

}  // namespace tessera::fuzz
