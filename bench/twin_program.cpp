#include "twin_program.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tessera::twins {
namespace {

// A small, fast generator with a fixed sequence for a seed (splitmix64): the program never depends on the
// platform's random library. Every choice is made in a statement of its own, never two in one expression,
// whose operands C++ may evaluate in any order.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ^ 0x5DEECE66DULL) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<const char*, 24> kVerbs = {"calc",  "update", "scan",  "merge", "check", "find",
                                                "count", "apply",  "mix",   "fold",  "step",  "probe",
                                                "pack",  "clamp",  "score", "fetch", "store", "load",
                                                "emit",  "parse",  "walk",  "split", "trace", "sample"};
constexpr std::array<const char*, 24> kNouns = {"total", "index", "buffer", "table", "phase", "value",
                                                "entry", "node",  "key",    "item",  "block", "range",
                                                "limit", "flag",  "mask",   "slot",  "delta", "weight",
                                                "level", "queue", "stack",  "token", "frame", "count"};
constexpr std::array<const char*, 16> kLocals = {"v",  "t",  "acc", "tmp", "n", "sum", "cur", "prev",
                                                 "lo", "hi", "mid", "res", "w", "x",   "y",   "z"};
constexpr std::array<const char*, 20> kWords = {
    "start", "done",    "ready",   "retry", "found", "missing",  "empty", "full",    "table", "overflow",
    "index", "skipped", "warning", "node",  "state", "checksum", "input", "reached", "value", "limit"};
constexpr std::array<int, 7> kArraySizes = {4, 5, 8, 10, 12, 16, 32};

constexpr long kMaxCost = 20000;     // estimated statements one call of a function may run
constexpr int kMaxMultiplier = 256;  // iterations of nested loops around one statement
constexpr int kMaxNesting = 3;       // nested compound statements in a function
constexpr int kMaxLoopNesting = 2;
constexpr std::size_t kMainCalls = 24;  // functions main calls at least
constexpr int kRecentFunctions = 40;    // most calls go to one of the functions written just before
constexpr std::size_t kRecentGlobals = 10;
constexpr int kArrayParamSize = 8;  // an array argument is indexed below this

// A variable in scope. Arrays have a size; loop counters are read only and have a bound (their values are 0
// to bound - 1), so that they index arrays of at least that size directly.
struct Variable {
  std::string name;
  int size = 0;  // 0 for a scalar
  bool global = false;
  bool writable = true;
  int bound = 0;
  bool read = false;
};

struct Function {
  std::string name;
  int params = 0;
  std::vector<bool> array_params = {};  // passed by reference, with room for kArrayParamSize cells at least
  long cost = 1;
  int callers = 0;
};

// An expression's text and how it binds, so that its parent puts parentheses where either language needs
// them. Everything that is not atomic binds the same in both languages only as far as these classes go.
enum class Shape { atom, multiplicative, additive, other };

struct Expr {
  std::string text;
  Shape shape = Shape::atom;
};

// Where a statement may look: a statement with a call reads no global and no array (the callee may write
// them, and C leaves the order open), and holds that one call only.
struct Reach {
  bool shared = true;
  bool call = false;  // a call is still to be placed
};

class TwinWriter {
 public:
  TwinWriter(const TwinOptions& options) : opt_(options), c_(options.lang == Lang::c), rng_(options.seed) {}

  std::string program(TwinStats* stats) {
    header();
    // main's fold of the globals grows with them: the modules stop early enough for it.
    while (lines_ + main_lines_estimate() < opt_.lines || functions_.empty()) module();
    main_function();
    if (stats != nullptr) {
      stats->lines = lines_;
      stats->functions = static_cast<long>(functions_.size());
      stats->globals = static_cast<long>(globals_.size());
      stats->uncalled = static_cast<long>(std::count_if(functions_.begin(), functions_.end(),
                                                        [](const Function& f) { return f.callers == 0; }));
      stats->called_by_main = main_calls_;
      for (const Function& f : functions_) stats->max_cost = std::max(stats->max_cost, f.cost);
    }
    return std::move(out_);
  }

 private:
  // --- Text
  // ---------------------------------------------------------------------------------------------------

  void emit(int indent, const std::string& text) {
    out_.append(static_cast<std::size_t>(4 * indent), ' ');
    out_ += text;
    out_ += '\n';
    ++lines_;
  }
  void blank() {
    out_ += '\n';
    ++lines_;
  }
  const char* var_keyword() const { return c_ ? "int " : "new "; }
  std::string fresh(const std::string& stem) { return stem + std::to_string(++serial_); }

  // A string literal's body: C escapes in the C twin, the language's "^" escapes in the script twin, for the
  // same characters.
  std::string escaped(int ch) const {
    switch (ch) {
      case '"':
        return c_ ? "\\\"" : "^\"";
      case '^':
        return c_ ? "^" : "^^";
      case '\\':
        return c_ ? "\\\\" : "\\";
      case '\t':
        return c_ ? "\\t" : "^t";
      case '\n':
        return c_ ? "\\n" : "^n";
      default:
        break;
    }
    if (ch >= 32 && ch < 127) return std::string(1, static_cast<char>(ch));
    char code[8];
    if (c_)
      std::snprintf(code, sizeof code, "\\%03o", ch);
    else
      std::snprintf(code, sizeof code, "^%d;", ch);
    return code;
  }

  std::string string_literal() {
    std::string text = "\"";
    const int words = rng_.between(1, 4);
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += rng_.pick(kWords);
    }
    switch (rng_.below(8)) {
      case 0:
        text += escaped(':');
        break;
      case 1:
        text += escaped('"') + "x" + escaped('"');
        break;
      case 2:
        text += escaped('\t') + escaped('^') + escaped('\\');
        break;
      case 3:
        text += escaped(rng_.between(1, 31)) + escaped('!');
        break;
      case 4:
        text += " %d" + escaped('\n');
        break;
      default:
        break;
    }
    return text + "\"";
  }

  std::string char_literal() {
    static constexpr std::array<int, 8> kChars = {'a', 'Z', '0', ' ', '\n', '\t', '\\', '^'};
    const int ch = rng_.percent(80) ? rng_.pick(kChars) : rng_.between(1, 126);
    if (ch == '\'') return c_ ? "'\\''" : "'^''";
    return "'" + escaped(ch) + "'";
  }

  // A literal that means the same number in both languages (C's int, never above 0x7FFFFFFF).
  std::string literal() {
    switch (rng_.below(20)) {
      case 0:
      case 1:
        return "-" + std::to_string(rng_.between(1, 200));
      case 2: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(rng_.below(0x10000)) + 1u);
        return hex;
      }
      case 3:
        return std::to_string(rng_.next() % 0x7FFFFFFFULL);
      case 4:
        return char_literal();
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
        return std::to_string(rng_.between(10, 1000));
      default:
        return std::to_string(rng_.below(10));
    }
  }

  // --- Scopes
  // -------------------------------------------------------------------------------------------------

  std::vector<Variable*> visible(bool arrays, bool writable_only, const Reach& reach) {
    std::vector<Variable*> found;
    // The globals of this module and the one before: a function works on its neighbourhood.
    if (reach.shared)
      for (std::size_t i = globals_.size() > kRecentGlobals ? globals_.size() - kRecentGlobals : 0;
           i < globals_.size(); ++i) {
        Variable& v = globals_[i];
        if ((v.size > 0) == arrays && (!writable_only || v.writable)) found.push_back(&v);
      }
    if (!arrays || reach.shared)
      for (auto& scope : scopes_)
        for (Variable& v : scope)
          if ((v.size > 0) == arrays && (!writable_only || v.writable)) found.push_back(&v);
    return found;
  }
  Variable* choose(bool arrays, bool writable_only, const Reach& reach) {
    auto found = visible(arrays, writable_only, reach);
    if (found.empty()) return nullptr;
    // Locals are most of what a function reads.
    if (found.size() > 4 && rng_.percent(50))
      return found[found.size() - 1 - static_cast<std::size_t>(rng_.below(4))];
    return found[static_cast<std::size_t>(rng_.below(static_cast<int>(found.size())))];
  }
  void declare(Variable v) { scopes_.back().push_back(std::move(v)); }

  // --- Expressions
  // --------------------------------------------------------------------------------------------

  static std::string wrap(const Expr& e) { return e.shape == Shape::atom ? e.text : "(" + e.text + ")"; }

  // a op b with the parentheses both languages agree on: products inside sums, left chains of sums.
  static Expr binary(const Expr& a, const char* op, const Expr& b) {
    const bool additive = op[0] == '+' || (op[0] == '-' && op[1] == '\0');
    const bool left_ok = a.shape == Shape::atom || (additive && a.shape != Shape::other);
    const bool right_ok = b.shape == Shape::atom || (additive && b.shape == Shape::multiplicative);
    Expr e;
    e.text =
        (left_ok ? a.text : "(" + a.text + ")") + " " + op + " " + (right_ok ? b.text : "(" + b.text + ")");
    e.shape = additive ? Shape::additive : (op[0] == '*' ? Shape::multiplicative : Shape::other);
    return e;
  }

  // An index that is in range for an array of `size` cells.
  std::string index(int size, int depth, Reach& reach) {
    std::vector<Variable*> counters;
    for (auto& scope : scopes_)
      for (Variable& v : scope)
        if (v.bound > 0 && v.bound <= size) counters.push_back(&v);
    const int way = rng_.below(10);
    if (way < 3 && !counters.empty()) {
      Variable* v = counters[static_cast<std::size_t>(rng_.below(static_cast<int>(counters.size())))];
      v->read = true;
      return v->name;
    }
    if (way < 5) return std::to_string(rng_.below(size));
    const Expr e = value(depth + 1, true, reach);
    if ((size & (size - 1)) == 0) return wrap(e) + " & " + std::to_string(size - 1);
    return "(" + wrap(e) + " & 32767) % " + std::to_string(size);
  }

  // A variable's value, an array cell, or null when none is in reach.
  bool place_read(Expr& e, int depth, Reach& reach) {
    if (rng_.percent(25)) {
      if (Variable* a = choose(true, false, reach)) {
        a->read = true;
        const std::string name = a->name;
        const int size = a->size;
        e = {name + "[" + index(size, depth, reach) + "]", Shape::atom};
        return true;
      }
    }
    if (Variable* v = choose(false, false, reach)) {
      v->read = true;
      e = {v->name, Shape::atom};
      return true;
    }
    return false;
  }

  // A call of an earlier function that fits the cost left, or of the string function.
  bool call(Expr& e, Reach& reach) {
    reach.call = false;
    const long budget = (kMaxCost - cost_) / multiplier_;
    if (opt_.print && rng_.percent(10) && budget > 40) {
      e = {"puts_like(" + string_literal() + ")", Shape::atom};
      cost_ += 40L * multiplier_;
      return true;
    }
    // An array argument is passed by reference: the call reads nothing there, whatever the statement's reach.
    const Reach everything{true, false};
    std::vector<Variable*> arrays;
    for (Variable* a : visible(true, false, everything))
      if (a->size >= kArrayParamSize) arrays.push_back(a);
    const auto fits = [&](const Function& f) {
      return f.cost <= budget && (arrays.size() > 0 || std::find(f.array_params.begin(), f.array_params.end(),
                                                                 true) == f.array_params.end());
    };
    std::vector<int> fitting;
    const int n = static_cast<int>(functions_.size());
    for (int i = std::max(0, n - kRecentFunctions); i < n; ++i)
      if (fits(functions_[static_cast<std::size_t>(i)])) fitting.push_back(i);
    if (n > kRecentFunctions && rng_.percent(20)) {
      const int far = rng_.below(n - kRecentFunctions);
      if (fits(functions_[static_cast<std::size_t>(far)])) fitting.push_back(far);
    }
    if (fitting.empty()) return false;
    // Mostly a function nothing calls yet: main calls the rest, and the fewer they are, the more of the
    // program runs.
    int chosen = fitting[static_cast<std::size_t>(rng_.below(static_cast<int>(fitting.size())))];
    if (rng_.percent(70))
      for (int i : fitting)
        if (functions_[static_cast<std::size_t>(i)].callers == 0) {
          chosen = i;
          break;
        }
    Function& f = functions_[static_cast<std::size_t>(chosen)];
    std::string text = f.name + "(";
    Reach args{false, false};
    for (int i = 0; i < f.params; ++i) {
      if (i > 0) text += ", ";
      if (f.array_params[static_cast<std::size_t>(i)]) {
        Variable* a = arrays[static_cast<std::size_t>(rng_.below(static_cast<int>(arrays.size())))];
        a->read = true;
        text += a->name;
      } else {
        text += value(2, false, args).text;
      }
    }
    e = {text + ")", Shape::atom};
    if (f.callers++ == 0) --roots_;
    cost_ += f.cost * multiplier_;
    return true;
  }

  // A leaf: a variable, a cell, a literal, or the statement's call. `variable` asks for something that is not
  // a constant, so that no test folds to a constant and every operator has something to compute.
  Expr leaf(int depth, bool variable, Reach& reach) {
    Expr e;
    if (reach.call && rng_.percent(50) && call(e, reach)) return e;
    if ((variable || rng_.percent(60)) && place_read(e, depth, reach)) return e;
    if (variable && reach.call && call(e, reach)) return e;
    const std::string lit = literal();
    return {lit, lit[0] == '-' ? Shape::other : Shape::atom};
  }

  // A value: never a comparison (the language tags those "bool", and an untagged operand beside one draws a
  // warning).
  Expr value(int depth, bool variable, Reach& reach) {
    if (depth >= 3 || rng_.percent(depth == 0 ? 15 : 40)) {
      return leaf(depth, variable, reach);
    }
    Expr a = value(depth + 1, variable, reach);
    switch (rng_.below(16)) {
      case 0:
      case 1:
        return binary(a, "+", value(depth + 1, false, reach));
      case 2:
        return binary(a, "-", value(depth + 1, false, reach));
      case 3:
      case 4:
        return binary(a, "*", value(depth + 1, false, reach));
      case 5:
        return binary(a, "&", value(depth + 1, false, reach));
      case 6:
        return binary(a, "|", value(depth + 1, false, reach));
      case 7:
        return binary(a, "^", value(depth + 1, false, reach));
      case 8:
        return binary(a, rng_.percent(50) ? "<<" : ">>", {std::to_string(rng_.between(1, 12)), Shape::atom});
      case 9: {
        // A logical shift: the language's ">>>", C's shift of the unsigned value.
        const int k = rng_.between(1, 12);
        if (c_) return {"(int)((unsigned)" + wrap(a) + " >> " + std::to_string(k) + ")", Shape::atom};
        return {"(" + wrap(a) + " >>> " + std::to_string(k) + ")", Shape::atom};
      }
      case 10: {
        // Division and remainder of a non-negative value by a positive one: both languages agree there.
        const char* op = rng_.percent(50) ? " / " : " % ";
        std::string divisor = std::to_string(rng_.between(1, 100));
        if (rng_.percent(30)) divisor = "(" + wrap(value(depth + 1, true, reach)) + " & 15) + 1";
        const bool compound = divisor[0] == '(';
        return {"(" + wrap(a) + " & 32767)" + op + (compound ? "(" + divisor + ")" : divisor),
                Shape::multiplicative};
      }
      case 11: {
        static constexpr std::array<const char*, 3> kUnary = {"-", "~", "!"};
        const char* op = rng_.pick(kUnary);
        // "!" of a constant would make a constant test.
        if (op[0] == '!' && !variable) op = "~";
        if (op[0] == '!') {
          // "!" is a test: as a value it stands in a choice.
          const Expr yes = value(depth + 1, false, reach);
          const Expr no = value(depth + 1, false, reach);
          return {"(!" + wrap(a) + " ? " + wrap(yes) + " : " + wrap(no) + ")", Shape::atom};
        }
        return {op + (a.text[0] == '-' ? "(" + a.text + ")" : wrap(a)), Shape::atom};
      }
      case 12: {
        const std::string condition = test(depth + 1, reach);
        const Expr other = value(depth + 1, false, reach);
        return {"(" + condition + " ? " + wrap(a) + " : " + wrap(other) + ")", Shape::atom};
      }
      default:
        return a;
    }
  }

  // A comparison or another test, as text ready to stand inside "if (...)" or beside "&&".
  std::string comparison(int depth, Reach& reach) {
    static constexpr std::array<const char*, 6> kCompare = {"<", "<=", ">", ">=", "==", "!="};
    const Expr a = value(depth + 1, true, reach);
    const Expr b = value(depth + 1, false, reach);
    const auto side = [](const Expr& e) {
      return e.shape == Shape::atom || e.shape == Shape::additive || e.shape == Shape::multiplicative
                 ? e.text
                 : "(" + e.text + ")";
    };
    return side(a) + " " + rng_.pick(kCompare) + " " + side(b);
  }

  std::string test(int depth, Reach& reach) {
    switch (depth >= 2 ? 0 : rng_.below(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        return comparison(depth, reach);
      case 4:
      case 5: {
        const std::string a = comparison(depth + 1, reach);
        const std::string b = comparison(depth + 1, reach);
        return "(" + a + (rng_.percent(50) ? ") && (" : ") || (") + b + ")";
      }
      case 6:
        return "!" + wrap(value(depth + 1, true, reach));
      case 7: {
        const Expr e = value(depth + 1, true, reach);
        return "(" + wrap(e) + " & " + std::to_string(1 << rng_.below(8)) + ") != 0";
      }
      default: {
        const Expr e = value(depth + 1, true, reach);
        return e.shape == Shape::other ? "(" + e.text + ")" : e.text;
      }
    }
  }

  // --- Statements
  // ---------------------------------------------------------------------------------------------

  struct Loop {
    bool allows_continue;
    int switches;  // switches opened since the loop: "break" there would mean different things
  };

  // A writable place: a scalar or an array cell.
  bool target(std::string& text, Reach& reach, bool scalar_only) {
    if (!scalar_only && rng_.percent(25)) {
      if (Variable* a = choose(true, true, reach)) {
        const std::string name = a->name;
        const int size = a->size;
        text = name + "[" + index(size, 1, reach) + "]";
        return true;
      }
    }
    if (Variable* v = choose(false, true, reach)) {
      text = v->name;
      return true;
    }
    return false;
  }

  void assignment(int indent) {
    const bool with_call = rng_.percent(30);
    Reach reach{!with_call, with_call};
    // A compound assignment reads its target: with a call, only a local may be its target.
    static constexpr std::array<const char*, 9> kOps = {"=", "+=", "-=", "*=", "&=", "|=", "^=", "=", "="};
    const char* op = rng_.pick(kOps);
    std::string place;
    // With a call, a global scalar may still take a plain assignment: C and the language both store it after
    // the call.
    Reach target_reach{!with_call || op[1] == '\0', false};
    if (!target(place, target_reach, with_call)) return;
    if (!with_call && rng_.percent(15)) {
      switch (rng_.below(4)) {
        case 0:
          emit(indent, place + "++;");
          break;
        case 1:
          emit(indent, "--" + place + ";");
          break;
        case 2: {
          const char* shift = rng_.percent(50) ? " <<= " : " >>= ";
          emit(indent, place + shift + std::to_string(rng_.between(1, 7)) + ";");
          break;
        }
        default:
          emit(indent, place + " = (" + place + " & 32767) / " + std::to_string(rng_.between(2, 9)) + ";");
          break;
      }
      count();
      return;
    }
    Expr e = value(0, false, reach);
    if (e.text == place) e = binary(e, "+", {"1", Shape::atom});  // never a variable assigned to itself
    emit(indent, place + " " + op + " " + e.text + ";");
    count();
  }

  void call_statement(int indent) {
    Reach reach{false, true};
    Expr e;
    if (!call(e, reach)) {
      puts_statement(indent);
      return;
    }
    emit(indent, e.text + ";");
    count();
  }

  void puts_statement(int indent) {
    emit(indent, "puts_like(" + string_literal() + ");");
    cost_ += 40L * multiplier_;
  }

  void local(int indent) {
    if (rng_.percent(25)) {
      const int size = rng_.pick(kArraySizes);
      Variable v{fresh("buf"), size};
      std::string init;
      if (rng_.percent(60)) {
        init = " = {";
        const int n = rng_.between(1, size);
        for (int i = 0; i < n; ++i) init += (i ? ", " : "") + literal();
        init += "}";
      }
      // C's locals are not cleared: the C twin spells out what the language does by itself.
      if (init.empty() && c_) init = " = {0}";
      emit(indent, var_keyword() + v.name + "[" + std::to_string(size) + "]" + init + ";");
      declare(v);
      count();
      return;
    }
    const bool with_call = rng_.percent(25);
    Reach reach{!with_call, with_call};
    const Expr e = value(0, false, reach);
    Variable v{fresh(rng_.pick(kLocals))};
    emit(indent, var_keyword() + v.name + " = " + e.text + ";");
    declare(v);
    count();
  }

  void if_statement(int indent, int nesting) {
    const bool with_call = rng_.percent(20);
    Reach reach{!with_call, with_call};
    const std::string condition = test(0, reach);
    if (rng_.percent(30)) {
      emit(indent, "if (" + condition + ")");
      simple(indent + 1);
      return;
    }
    emit(indent, "if (" + condition + ") {");
    block(indent + 1, nesting + 1, rng_.between(1, 4));
    const int elses = rng_.below(3);
    for (int i = 0; i < elses; ++i) {
      Reach more{true, false};
      emit(indent, "} else if (" + test(0, more) + ") {");
      block(indent + 1, nesting + 1, rng_.between(1, 3));
    }
    if (rng_.percent(40)) {
      emit(indent, "} else {");
      block(indent + 1, nesting + 1, rng_.between(1, 3));
    }
    emit(indent, "}");
  }

  // A loop of `times` iterations at most, its counter read only.
  void loop(int indent, int nesting) {
    static constexpr std::array<int, 7> kBounds = {2, 3, 4, 5, 8, 10, 16};
    int bound = rng_.pick(kBounds);
    if (multiplier_ * bound > kMaxMultiplier) bound = 2;
    const int saved_multiplier = multiplier_;
    multiplier_ *= bound;
    Reach reach{true, false};
    Variable counter{fresh(rng_.percent(50) ? "i" : "k"), 0, false, false, bound};
    counter.read = true;
    switch (rng_.below(4)) {
      case 0:
      case 1: {
        const char* step = rng_.percent(70) ? "++" : " += 2";
        emit(indent, std::string("for (") + var_keyword() + counter.name + " = 0; " + counter.name + " < " +
                         std::to_string(bound) + "; " + counter.name + step + ") {");
        scopes_.emplace_back();
        declare(counter);
        loops_.push_back({true, 0});
        block(indent + 1, nesting + 1, rng_.between(1, 4));
        loops_.pop_back();
        close_scope(indent + 1);
        emit(indent, "}");
        break;
      }
      case 2: {
        emit(indent, var_keyword() + counter.name + " = 0;");
        declare(counter);
        std::string condition = counter.name + " < " + std::to_string(bound);
        if (rng_.percent(40)) condition += " && " + paren_test(reach);
        emit(indent, "while (" + condition + ") {");
        loops_.push_back({false, 0});
        block(indent + 1, nesting + 1, rng_.between(1, 4));
        loops_.pop_back();
        emit(indent + 1, counter.name + "++;");
        emit(indent, "}");
        break;
      }
      default: {
        emit(indent, var_keyword() + counter.name + " = 0;");
        declare(counter);
        emit(indent, "do {");
        loops_.push_back({false, 0});
        block(indent + 1, nesting + 1, rng_.between(1, 4));
        loops_.pop_back();
        emit(indent + 1, counter.name + "++;");
        std::string condition = counter.name + " < " + std::to_string(bound);
        if (rng_.percent(30)) condition += " && " + paren_test(reach);
        emit(indent, "} while (" + condition + ");");
        break;
      }
    }
    multiplier_ = saved_multiplier;
    // After a while or do loop its counter may equal the bound: it no longer indexes anything.
    for (Variable& v : scopes_.back())
      if (v.name == counter.name) v.bound = 0;
  }

  std::string paren_test(Reach& reach) {
    const std::string t = test(1, reach);
    return "(" + t + ")";
  }

  void switch_statement(int indent, int nesting) {
    Reach reach{true, false};
    const Expr selector = value(1, true, reach);
    int range = 0;
    std::string head;
    switch (rng_.below(3)) {
      case 0:
        range = 8;
        head = wrap(selector) + " & 7";
        break;
      case 1:
        range = rng_.between(3, 12);
        head = "(" + wrap(selector) + " & 32767) % " + std::to_string(range);
        break;
      default:
        range = 16;
        head = wrap(selector) + " & 15";
        break;
    }
    emit(indent, "switch (" + head + ") {");
    for (auto& l : loops_) l.switches++;
    int next = rng_.below(2);
    const int cases = rng_.between(1, 4);
    for (int i = 0; i < cases && next < range; ++i) {
      // A case of one value, of a list of values or of a range: C lists every value.
      std::vector<int> values{next};
      std::string script_label = std::to_string(next);
      const int form = rng_.below(4);
      if (form == 1 && next + 2 < range + 2) {
        values.push_back(next + 2);
        script_label += ", " + std::to_string(next + 2);
      } else if (form == 2) {
        const int last = next + rng_.between(1, 2);
        for (int v = next + 1; v <= last; ++v) values.push_back(v);
        script_label += " .. " + std::to_string(last);
      }
      next = values.back() + rng_.between(1, 3);
      std::string label;
      if (c_) {
        for (std::size_t k = 0; k < values.size(); ++k)
          label += (k ? ": case " : "case ") + std::to_string(values[k]);
      } else {
        label = "case " + script_label;
      }
      case_body(indent + 1, nesting, label + ":");
    }
    if (rng_.percent(50)) case_body(indent + 1, nesting, "default:");
    for (auto& l : loops_) l.switches--;
    emit(indent, "}");
  }

  // One clause: a simple statement on the label's line, or a block. C leaves the switch after it.
  void case_body(int indent, int nesting, const std::string& label) {
    if (rng_.percent(60)) {
      const std::size_t at = out_.size();
      simple(indent);
      if (out_.size() == at) puts_statement(indent);
      // The statement went on a line of its own: put the label in front of it.
      const std::size_t text = at + static_cast<std::size_t>(4 * indent);
      out_.insert(text, label + " ");
      if (c_) out_.insert(out_.size() - 1, " break;");
      return;
    }
    emit(indent, label + " {");
    block(indent + 1, nesting + 1, rng_.between(1, 3));
    emit(indent, c_ ? "} break;" : "}");
  }

  // A statement on one line.
  void simple(int indent) {
    switch (rng_.below(10)) {
      case 0:
        call_statement(indent);
        break;
      case 1:
        puts_statement(indent);
        break;
      case 2:
        if (!loops_.empty() && loops_.back().switches == 0) {
          Reach reach{true, false};
          const bool go_on = loops_.back().allows_continue && rng_.percent(40);
          emit(indent, "if (" + test(1, reach) + ") " + (go_on ? "continue;" : "break;"));
          count();
          break;
        }
        [[fallthrough]];
      default:
        assignment(indent);
        break;
    }
  }

  void statement(int indent, int nesting) {
    const bool nested = nesting < kMaxNesting;
    switch (rng_.below(20)) {
      case 0:
      case 1:
      case 2:
        local(indent);
        break;
      case 3:
      case 4:
      case 5:
        call_statement(indent);
        break;
      case 6:
      case 7:
        if (nested) {
          if_statement(indent, nesting);
          break;
        }
        assignment(indent);
        break;
      case 8:
      case 9:
        if (nested && static_cast<int>(loops_.size()) < kMaxLoopNesting) {
          loop(indent, nesting);
          break;
        }
        assignment(indent);
        break;
      case 10:
        if (nested) {
          switch_statement(indent, nesting);
          break;
        }
        assignment(indent);
        break;
      case 11:
        puts_statement(indent);
        break;
      case 12:
        if (nesting > 0 && rng_.percent(30)) {
          Reach reach{true, false};
          const std::string condition = test(1, reach);
          emit(indent, "if (" + condition + ") return " + value(1, false, reach).text + ";");
          break;
        }
        [[fallthrough]];
      default:
        simple(indent);
        break;
    }
  }

  // Statements in a scope of their own; the scope's variables that nothing read are read at its end.
  void block(int indent, int nesting, int statements) {
    scopes_.emplace_back();
    for (int i = 0; i < statements; ++i) statement(indent, nesting);
    close_scope(indent);
  }

  void close_scope(int indent) {
    std::vector<std::string> unread;
    for (Variable& v : scopes_.back()) {
      if (v.read) continue;
      unread.push_back(v.size > 0 ? v.name + "[" + std::to_string(v.size - 1) + "]" : v.name);
      v.read = true;
    }
    scopes_.pop_back();
    if (unread.empty()) return;
    // The function's accumulator, declared first, takes them.
    std::string text = accumulator_ + " = " + accumulator_;
    for (const std::string& u : unread) text += " ^ " + u;
    emit(indent, text + ";");
  }

  void count() { cost_ += multiplier_; }

  // --- Declarations
  // -------------------------------------------------------------------------------------------

  void header() {
    if (!opt_.print) {
      emit(0, c_ ? "int puts_like(const char *s);" : "native puts_like(const s[]);");
      blank();
      return;
    }
    // The string function folds every string it is given into text_sum, which main prints at its end.
    emit(0, c_ ? "int printf(const char *format, ...);" : "#include <amxrun>");
    emit(0, std::string(var_keyword()) + "text_sum;");
    emit(0, c_ ? "int puts_like(const char *s) {" : "puts_like(const s[]) {");
    emit(1, std::string(var_keyword()) + "i = 0;");
    emit(1, "while (s[i] != 0) {");
    emit(2, "text_sum = text_sum * 31 + s[i];");
    emit(2, "i++;");
    emit(1, "}");
    emit(1, "return i;");
    emit(0, "}");
    blank();
  }

  void global() {
    Variable v{fresh(std::string("g_") + rng_.pick(kNouns) + "_"), 0, true};
    if (rng_.percent(30)) {
      v.size = rng_.pick(kArraySizes);
      std::string text = var_keyword() + v.name + "[" + std::to_string(v.size) + "]";
      if (rng_.percent(50)) {
        text += " = {";
        const int n = rng_.between(1, v.size);
        for (int i = 0; i < n; ++i) text += (i ? ", " : "") + literal();
        text += "}";
      }
      emit(0, text + ";");
    } else {
      emit(0, var_keyword() + v.name + (rng_.percent(50) ? " = " + literal() : std::string()) + ";");
    }
    global_arrays_ += v.size > 0;
    globals_.push_back(v);
  }

  void module() {
    const int scalars = rng_.between(1, 4);
    const int arrays = rng_.below(3);
    for (int i = 0; i < scalars + arrays; ++i) global();
    blank();
    const int functions = rng_.between(3, 8);
    for (int i = 0; i < functions && (i == 0 || lines_ + main_lines_estimate() < opt_.lines); ++i) function();
  }

  void function() {
    const std::string verb = rng_.pick(kVerbs);
    Function f{fresh(verb + "_" + rng_.pick(kNouns) + "_")};
    f.params = rng_.between(2, 6);
    const long first_line = lines_;
    const long length = rng_.between(10, 40);
    cost_ = 1;
    multiplier_ = 1;
    scopes_.emplace_back();
    std::string head = c_ ? "int " + f.name + "(" : f.name + "(";
    // The first argument is a value: the function's first line needs one to read.
    for (int i = 0; i < f.params; ++i) {
      Variable p{fresh(std::string(1, static_cast<char>('a' + i)))};
      const bool array = i > 0 && rng_.percent(15);
      f.array_params.push_back(array);
      if (array) p.size = kArrayParamSize;
      head += (i ? ", " : "") + std::string(c_ ? "int " : "") + p.name + (array ? "[]" : "");
      declare(p);
    }
    emit(0, head + ") {");
    Variable acc{fresh("r")};
    accumulator_ = acc.name;
    acc.read = true;  // the return reads it
    Reach reach{true, false};
    emit(1, var_keyword() + acc.name + " = " + value(1, true, reach).text + ";");
    declare(acc);
    scopes_.emplace_back();
    while (lines_ - first_line < length - 2) statement(1, 0);
    close_scope(1);
    std::string result = acc.name;
    for (Variable& p : scopes_.back())
      if (!p.read) result += " ^ " + (p.size > 0 ? p.name + "[" + std::to_string(p.size - 1) + "]" : p.name);
    scopes_.pop_back();
    emit(1, "return " + result + ";");
    emit(0, "}");
    blank();
    f.cost = cost_;
    functions_.push_back(f);
    ++roots_;
  }

  long main_lines_estimate() const {
    const long scalars = static_cast<long>(globals_.size()) - global_arrays_;
    const long folds = global_arrays_ + (scalars + 3) / 4;
    const long calls = std::max<long>(roots_, kMainCalls);
    return 14 + (opt_.print ? 2 * (calls + folds) : calls + folds);
  }

  void main_function() {
    emit(0, c_ ? "int main(void) {" : "main() {");
    emit(1, std::string(var_keyword()) + "r = 0;");
    // The array main passes to array arguments.
    emit(1, c_ ? "int box[16] = {0};" : "new box[16];");
    emit(1, "puts_like(\"start\");");
    const auto show = [&] {
      if (opt_.print) emit(1, c_ ? "printf(\"%d\\n\", r);" : "printf(\"%d^n\", r);");
    };
    // Every function that no other function calls, so that the whole program is compiled and none is unused;
    // in a small program some others as well, spread over it.
    std::vector<int> chosen, others;
    for (std::size_t i = 0; i < functions_.size(); ++i)
      (functions_[i].callers == 0 ? chosen : others).push_back(static_cast<int>(i));
    const std::size_t more =
        chosen.size() < kMainCalls ? std::min(others.size(), kMainCalls - chosen.size()) : 0;
    for (std::size_t k = 0; k < more; ++k) chosen.push_back(others[k * others.size() / more]);
    std::sort(chosen.begin(), chosen.end());
    static constexpr std::array<const char*, 4> kJoin = {" ^= ", " += ", " -= ", " ^= "};
    for (int index : chosen) {
      Function& f = functions_[static_cast<std::size_t>(index)];
      std::string text = f.name + "(";
      for (int i = 0; i < f.params; ++i) {
        std::string arg;
        switch (f.array_params[static_cast<std::size_t>(i)] ? -1 : rng_.below(4)) {
          case -1:
            arg = "box";
            break;
          case 0:
            arg = "r";
            break;
          case 1:
            arg = "r & " + std::to_string(rng_.between(1, 1023));
            break;
          default:
            arg = literal();
            break;
        }
        text += (i ? ", " : "") + arg;
      }
      emit(1, "r" + std::string(rng_.pick(kJoin)) + text + ");");
      ++main_calls_;
      show();
    }
    // The state every function left behind: each global once, and main's array.
    std::vector<const Variable*> scalars;
    const Variable box{"box", 16};
    std::vector<const Variable*> state{&box};
    for (const Variable& v : globals_) state.push_back(&v);
    for (const Variable* p : state) {
      const Variable& v = *p;
      if (v.size == 0) {
        scalars.push_back(&v);
        continue;
      }
      const std::string i = fresh("j");
      emit(1, std::string("for (") + var_keyword() + i + " = 0; " + i + " < " + std::to_string(v.size) +
                  "; " + i + "++) r = r * 31 + " + v.name + "[" + i + "];");
      show();
    }
    for (std::size_t k = 0; k < scalars.size(); k += 4) {
      std::string sum = "r";
      for (std::size_t m = k; m < scalars.size() && m < k + 4; ++m)
        sum = "(" + sum + ") * 31 + " + scalars[m]->name;
      emit(1, "r = " + sum + ";");
      show();
    }
    if (opt_.print) emit(1, c_ ? "printf(\"%d\\n\", text_sum);" : "printf(\"%d^n\", text_sum);");
    emit(1, "puts_like(\"done\");");
    emit(1, "return r;");
    emit(0, "}");
  }

  const TwinOptions& opt_;
  const bool c_;
  Random rng_;
  std::string out_;
  long lines_ = 0;
  long serial_ = 0;
  std::vector<Variable> globals_;
  std::vector<Function> functions_;
  std::vector<std::vector<Variable>> scopes_;
  std::vector<Loop> loops_;
  std::string accumulator_;
  long cost_ = 0;
  long multiplier_ = 1;
  long main_calls_ = 0;
  long roots_ = 0;  // functions nothing calls
  long global_arrays_ = 0;
};

}  // namespace

std::string generate_twin(const TwinOptions& options, TwinStats* stats) {
  return TwinWriter(options).program(stats);
}

}  // namespace tessera::twins
