#include "peephole.h"

#include <cassert>
#include <cstring>
#include <new>
#include <string_view>

#include "context.h"
#include "tokenizer.h"

namespace tessera {

namespace {

constexpr int STACKSIZE = 16;     // pending bytes while a packed text is expanded
constexpr int RULE_BUFFER = 128;  // an expanded pattern or replacement
constexpr int LINE_BUFFER = 60;   // a line of a replacement, its leading tab included

// The rules. Every rule is equivalent to the lines it replaces in everything it leaves behind: PRI, ALT, the
// stack, the frame and memory. A rule that would drop a register's value keeps the following line in its
// pattern, where that line sets the register again: e.g. "load.pri x" before "push.pri" may only go when PRI is
// loaded anew right after, since a "load.i" after the push reads the address the load put there. Earlier rules
// win, so the longer patterns come first. The texts are stored plain: every byte stands for itself.
//
// Loaders used below read neither register: load.pri, load.s.pri, const.pri, addr.pri and zero.pri, with their
// forms for ALT (load.alt, ...) and for the stack (push, push.s, push.c, pushaddr, "push.c 0").
constexpr PackedRule kRules[] = {
    // Both operands of a binary operator loaded directly: the left one goes to ALT instead of the stack.
    {"load.pri %1!push.pri!load.pri %2!pop.alt!", "load.alt %1!load.pri %2!", 8},
    {"load.pri %1!push.pri!load.s.pri %2!pop.alt!", "load.alt %1!load.s.pri %2!", 8},
    {"load.pri %1!push.pri!const.pri %2!pop.alt!", "load.alt %1!const.pri %2!", 8},
    {"load.pri %1!push.pri!addr.pri %2!pop.alt!", "load.alt %1!addr.pri %2!", 8},
    {"load.pri %1!push.pri!zero.pri!pop.alt!", "load.alt %1!zero.pri!", 8},
    {"load.s.pri %1!push.pri!load.pri %2!pop.alt!", "load.s.alt %1!load.pri %2!", 8},
    {"load.s.pri %1!push.pri!load.s.pri %2!pop.alt!", "load.s.alt %1!load.s.pri %2!", 8},
    {"load.s.pri %1!push.pri!const.pri %2!pop.alt!", "load.s.alt %1!const.pri %2!", 8},
    {"load.s.pri %1!push.pri!addr.pri %2!pop.alt!", "load.s.alt %1!addr.pri %2!", 8},
    {"load.s.pri %1!push.pri!zero.pri!pop.alt!", "load.s.alt %1!zero.pri!", 8},
    {"const.pri %1!push.pri!load.pri %2!pop.alt!", "const.alt %1!load.pri %2!", 8},
    {"const.pri %1!push.pri!load.s.pri %2!pop.alt!", "const.alt %1!load.s.pri %2!", 8},
    {"const.pri %1!push.pri!const.pri %2!pop.alt!", "const.alt %1!const.pri %2!", 8},
    {"const.pri %1!push.pri!addr.pri %2!pop.alt!", "const.alt %1!addr.pri %2!", 8},
    {"const.pri %1!push.pri!zero.pri!pop.alt!", "const.alt %1!zero.pri!", 8},
    {"addr.pri %1!push.pri!load.pri %2!pop.alt!", "addr.alt %1!load.pri %2!", 8},
    {"addr.pri %1!push.pri!load.s.pri %2!pop.alt!", "addr.alt %1!load.s.pri %2!", 8},
    {"addr.pri %1!push.pri!const.pri %2!pop.alt!", "addr.alt %1!const.pri %2!", 8},
    {"addr.pri %1!push.pri!addr.pri %2!pop.alt!", "addr.alt %1!addr.pri %2!", 8},
    {"addr.pri %1!push.pri!zero.pri!pop.alt!", "addr.alt %1!zero.pri!", 8},
    {"zero.pri!push.pri!load.pri %2!pop.alt!", "zero.alt!load.pri %2!", 8},
    {"zero.pri!push.pri!load.s.pri %2!pop.alt!", "zero.alt!load.s.pri %2!", 8},
    {"zero.pri!push.pri!const.pri %2!pop.alt!", "zero.alt!const.pri %2!", 8},
    {"zero.pri!push.pri!addr.pri %2!pop.alt!", "zero.alt!addr.pri %2!", 8},
    {"zero.pri!push.pri!zero.pri!pop.alt!", "zero.alt!zero.pri!", 8},
    // The right operand loaded directly: the left one, in PRI, is copied to ALT instead of the stack.
    {"push.pri!load.pri %2!pop.alt!", "move.alt!load.pri %2!", 4},
    {"push.pri!load.s.pri %2!pop.alt!", "move.alt!load.s.pri %2!", 4},
    {"push.pri!const.pri %2!pop.alt!", "move.alt!const.pri %2!", 4},
    {"push.pri!addr.pri %2!pop.alt!", "move.alt!addr.pri %2!", 4},
    {"push.pri!zero.pri!pop.alt!", "move.alt!zero.pri!", 4},
    // A loaded value pushed and PRI loaded again: the value is pushed straight from its source.
    {"load.pri %1!push.pri!load.pri %2!", "push %1!load.pri %2!", 4},
    {"load.pri %1!push.pri!load.s.pri %2!", "push %1!load.s.pri %2!", 4},
    {"load.pri %1!push.pri!const.pri %2!", "push %1!const.pri %2!", 4},
    {"load.pri %1!push.pri!addr.pri %2!", "push %1!addr.pri %2!", 4},
    {"load.pri %1!push.pri!zero.pri!", "push %1!zero.pri!", 4},
    {"load.s.pri %1!push.pri!load.pri %2!", "push.s %1!load.pri %2!", 4},
    {"load.s.pri %1!push.pri!load.s.pri %2!", "push.s %1!load.s.pri %2!", 4},
    {"load.s.pri %1!push.pri!const.pri %2!", "push.s %1!const.pri %2!", 4},
    {"load.s.pri %1!push.pri!addr.pri %2!", "push.s %1!addr.pri %2!", 4},
    {"load.s.pri %1!push.pri!zero.pri!", "push.s %1!zero.pri!", 4},
    {"const.pri %1!push.pri!load.pri %2!", "push.c %1!load.pri %2!", 4},
    {"const.pri %1!push.pri!load.s.pri %2!", "push.c %1!load.s.pri %2!", 4},
    {"const.pri %1!push.pri!const.pri %2!", "push.c %1!const.pri %2!", 4},
    {"const.pri %1!push.pri!addr.pri %2!", "push.c %1!addr.pri %2!", 4},
    {"const.pri %1!push.pri!zero.pri!", "push.c %1!zero.pri!", 4},
    {"addr.pri %1!push.pri!load.pri %2!", "pushaddr %1!load.pri %2!", 4},
    {"addr.pri %1!push.pri!load.s.pri %2!", "pushaddr %1!load.s.pri %2!", 4},
    {"addr.pri %1!push.pri!const.pri %2!", "pushaddr %1!const.pri %2!", 4},
    {"addr.pri %1!push.pri!addr.pri %2!", "pushaddr %1!addr.pri %2!", 4},
    {"addr.pri %1!push.pri!zero.pri!", "pushaddr %1!zero.pri!", 4},
    // Moves between the registers through the stack.
    {"push.pri!pop.alt!", "move.alt!", 4},
    {"push.alt!pop.pri!", "move.pri!", 4},
    // A value stored and read back at once is still in PRI.
    {"stor.pri %1!load.pri %1!", "stor.pri %1!", 8},
    {"stor.s.pri %1!load.s.pri %1!", "stor.s.pri %1!", 8},
    // A constant added through ALT, where ALT is set again right after.
    {"const.alt %1!add!move.alt!", "add.c %1!move.alt!", 4},
    {"const.alt %1!add!pop.alt!", "add.c %1!pop.alt!", 4},
};

// No pairs are in use: the rules are stored plain.
constexpr PairDictionary kRuleDictionary{};

bool is_space_or_tab(char ch) {
  return ch == ' ' || ch == '\t';
}

char lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Keeps a copy of an expanded rule text, which must fit the buffer whole.
void expand_rule_text(const char* packed, const PairDictionary& dict, std::unique_ptr<char[]>& out) {
  char buffer[RULE_BUFFER];
  const int length = expand_packed(buffer, reinterpret_cast<const unsigned char*>(packed), RULE_BUFFER, dict);
  assert(length <= RULE_BUFFER && length == static_cast<int>(std::strlen(buffer)) + 1);
  out.reset(new char[static_cast<std::size_t>(length)]);
  std::memcpy(out.get(), buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::span<const PackedRule> builtin_rules() {
  return kRules;
}

const PairDictionary& rule_dictionary() {
  return kRuleDictionary;
}

int expand_packed(char* dest, const unsigned char* source, int size, const PairDictionary& dict) {
  assert(size > 0);
  unsigned char stack[STACKSIZE];
  int top = 0;
  int count = 1;
  for (;;) {
    unsigned char byte;
    if (top > 0) {
      byte = stack[--top];
    } else {
      byte = *source++;
      if (byte == 0) break;
    }
    if (byte >= 128) {
      assert(top + 2 <= STACKSIZE);
      const auto& pair = dict[byte - 128];
      stack[top++] = pair[1];
      stack[top++] = pair[0];
    } else {
      ++count;
      if (size > 1) {
        *dest++ = static_cast<char>(byte);
        --size;
      }
    }
  }
  *dest = '\0';
  return count;
}

bool Peephole::peephole_init() {
  return peephole_init(builtin_rules(), rule_dictionary());
}

bool Peephole::peephole_init(std::span<const PackedRule> rules, const PairDictionary& dict) {
  peephole_free();
  try {
    sequences.resize(rules.size() + 1);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      expand_rule_text(rules[i].find, dict, sequences[i].find);
      expand_rule_text(rules[i].replace, dict, sequences[i].replace);
      sequences[i].saving = rules[i].saving;
    }
  } catch (const std::bad_alloc&) {
    peephole_free();
    return false;
  }
  return true;
}

bool Peephole::peephole_free() {
  sequences.clear();
  sequences.shrink_to_fit();
  return false;
}

bool Peephole::match_pattern(const char* pos, const char* end, const char* pattern, PatternBindings& symbols,
                             int& match_length) const {
  for (auto& symbol : symbols) symbol[0] = '\0';
  match_length = 0;
  while (pos < end && is_space_or_tab(*pos)) ++pos;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (pos >= end) return false;
    switch (*p) {
      case ' ':
        if (!is_space_or_tab(*pos)) return false;
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        break;
      case '!':
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        // The line feed must end its staged item: an item holding more than one line is no match.
        if (pos >= end || *pos != '\n' || pos[1] != '\0') return false;
        pos += 2;
        while (pos < end && is_space_or_tab(*pos)) ++pos;
        ++match_length;
        break;
      case '%': {
        ++p;
        assert(*p >= '1' && *p <= '0' + _maxoptvars);
        auto& symbol = symbols[static_cast<std::size_t>(*p - '1')];
        const char* operand = pos;
        while (pos < end && is_alphanum(*pos)) ++pos;
        const auto length = static_cast<std::size_t>(pos - operand);
        if (length == 0 || length > _aliasmax) return false;
        const std::string_view text(operand, length);
        if (symbol[0] != '\0') {
          if (text != std::string_view(symbol.data())) return false;
        } else {
          std::memcpy(symbol.data(), operand, length);
          symbol[length] = '\0';
        }
        break;
      }
      default:
        if (lower(*pos) != *p) return false;
        ++pos;
        break;
    }
  }
  return true;
}

void Peephole::write_replacement(const char* replacement, const PatternBindings& symbols) {
  char line[LINE_BUFFER];
  std::size_t length = 0;
  line[length++] = '\t';
  for (const char* r = replacement; *r != '\0'; ++r) {
    if (*r == '!') {
      assert(length < LINE_BUFFER);
      line[length++] = '\n';
      c.staging.write_output(std::string_view(line, length));
      length = 0;
      line[length++] = '\t';
    } else if (*r == '%') {
      ++r;
      assert(*r >= '1' && *r <= '0' + _maxoptvars);
      const auto& symbol = symbols[static_cast<std::size_t>(*r - '1')];
      assert(symbol[0] != '\0');
      c.staging.write_output(std::string_view(line, length));
      c.staging.write_output(symbol.data());
      length = 0;
    } else {
      assert(length + 1 < LINE_BUFFER);
      line[length++] = *r;
    }
  }
}

void Peephole::optimize_run(const char* start, const char* end) {
  // The first pass writes nothing and keeps code_idx as the emitters left it; unused code is not written.
  if (c.sc_status != statGENERATE) return;
  const bool optimise = (c.opt.debug_level & 4) == 0;
  PatternBindings symbols{};
  while (start < end) {
    if (is_staging_marker(*start)) {
      ++start;
      continue;
    }
    const std::size_t length = std::strlen(start);
    bool matched = false;
    if (optimise) {
      for (const Sequence& rule : sequences) {
        if (!rule.find) break;
        int lines = 0;
        if (match_pattern(start, end, rule.find.get(), symbols, lines)) {
          write_replacement(rule.replace.get(), symbols);
          c.codegen.code_idx -= rule.saving;
          for (int i = 0; i < lines - 1; ++i) start += std::strlen(start) + 1;
          matched = true;
          break;
        }
      }
    }
    if (!matched && length > 0) c.staging.write_output(std::string_view(start, length));
    start += std::strlen(start) + 1;
  }
}

}  // namespace tessera
