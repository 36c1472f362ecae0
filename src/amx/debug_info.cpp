/*
 * Walks a file's code once, instruction by instruction, and passes each "file", "line", "symbol"
 * and "srange" record to a checker. The checker either stores the record in the DebugInfo being
 * built or counts it as ignored. Then build_functions cuts the code into functions at each "proc"
 * address and attaches every non-global symbol to the function holding its record. keep_lines
 * drops lines of files that no file record names. The walk only moves forward, so functions_ and
 * lines_ come out in code order, and the queries below rely on that for their binary searches.
 */
#include "debug_info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "opcodes.h"

namespace tessera::amx {

// Converting through ucell prints a negative address as its 32-bit pattern, so -1 gives
// 0xffffffff; the ten characters and the terminating zero fit in the 16-byte buffer.
std::string hex_address(cell address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(static_cast<ucell>(address)));
  return text;
}

namespace {

// The first frame offset an argument may have: below it lie the saved FRM, the return address and the
// argument byte count.
constexpr cell kFirstArgumentOffset = 12;
// Caps both a range record's level and the number of dimensions collected for one array.
constexpr std::int32_t kMaxDimensions = 32;

// A name held in cells [from, end), four characters a cell, the first in the lowest byte. None when no zero
// ends it inside the record, when it is empty, or when it holds control characters.
std::optional<std::string> record_name(const std::vector<cell>& code, std::size_t from, std::size_t end) {
  // Reading stops at the first zero byte, so a name of exactly four characters needs a following
  // cell whose lowest byte is zero; if `end` is reached first the result is none.
  std::string name;
  for (std::size_t i = from; i < end; ++i)
    for (int b = 0; b < 4; ++b) {
      const auto ch = static_cast<unsigned char>((static_cast<ucell>(code[i]) >> (8 * b)) & 0xff);
      if (ch == 0) return name.empty() ? std::nullopt : std::optional<std::string>(name);
      if (ch < 0x20 || ch == 0x7f) return std::nullopt;
      name += static_cast<char>(ch);
    }
  return std::nullopt;
}

// The cells an instruction takes, or 0 when it cannot be decoded (unknown opcode, a bad byte count).
std::size_t instruction_length(const std::vector<cell>& c, std::size_t at) {
  // Single-operand forms keep the default of 2 cells. For file and symbol records the second cell
  // is a byte count: it must be a multiple of 4, at least 4 (file number) or 8 (address and
  // classes), and fit in the remaining cells. For example, a symbol record with count 16 takes 2 +
  // 4 = 6 cells.
  const OpcodeEntry* entry = opcode_entry(c[at]);
  if (entry == nullptr) return 0;
  const std::size_t left = c.size() - at;
  std::size_t length = 2;
  switch (entry->argform) {
    case ArgForm::none: length = 1; break;
    case ArgForm::value_value: length = 3; break;
    case ArgForm::number_filename:
    case ArgForm::symbol_record: {
      if (left < 2) return 0;
      const cell count = c[at + 1];
      const cell least = entry->argform == ArgForm::number_filename ? 4 : 8;
      if (count < least || count % 4 != 0 || static_cast<std::size_t>(count / 4) > left - 2) return 0;
      length = 2 + static_cast<std::size_t>(count / 4);
      break;
    }
    default: break;
  }
  // A case table takes 3 + 2 × count cells, checked in 64 bits so a huge count cannot wrap; a
  // count of 2 gives 7 cells.
  if (c[at] == OP_CASETBL) {
    if (left < 3 || c[at + 1] < 0 || static_cast<std::uint64_t>(c[at + 1]) * 2 + 3 > left) return 0;
    length = 3 + 2 * static_cast<std::size_t>(c[at + 1]);
  }
  // Rejects fixed-length instructions cut short by the end of the code.
  return length <= left ? length : 0;
}

// The kind byte can be any value from 0 to 255; values that are not listed reach the final return
// false.
bool known_kind(cell kind) {
  switch (static_cast<SymbolKind>(kind)) {
    case SymbolKind::variable:
    case SymbolKind::reference:
    case SymbolKind::array:
    case SymbolKind::reference_array:
    case SymbolKind::function: return true;
  }
  return false;
}

bool is_array(SymbolKind kind) { return kind == SymbolKind::array || kind == SymbolKind::reference_array; }

}  // namespace

// State of one read: `out` is the DebugInfo being filled, and the other members are intermediate
// results consumed by build_functions and keep_lines.
struct DebugInfo::Reader {
  Reader(const AmxFile& file, DebugInfo& info) : f(file), out(info) {}
  const AmxFile& f;
  DebugInfo& out;
  // Counts every rejected record; only the first one's reason is kept.
  std::size_t ignored = 0;
  std::string first_reason;
  std::vector<cell> procs;                        // code addresses of every "proc"
  std::map<cell, std::string> function_names;     // by code address, from function records
  std::vector<std::size_t> variables;             // symbols that are not functions
  std::vector<LineRecord> raw_lines;
  std::optional<std::size_t> open_array;          // the array record "srange" records may still follow

  // `at` is a cell index, shown as its byte address at*4; returning void lets callers write
  // `return reject(...)`.
  void reject(std::size_t at, const std::string& why) {
    if (ignored++ == 0) first_reason = why + " at code address " + hex_address(static_cast<cell>(at * 4));
  }

  // Stops at the first instruction that cannot be decoded, so no record after it is seen.
  void walk() {
    const std::vector<cell>& c = f.code;
    for (std::size_t at = 0; at < c.size();) {
      const std::size_t length = instruction_length(c, at);
      if (length == 0) return;
      const cell op = c[at];
      // Range records follow their array's record, after the instructions that reserve it.
      if (op == OP_SYMBOL || op == OP_PROC) open_array.reset();
      switch (op) {
        case OP_PROC: procs.push_back(static_cast<cell>(at * 4)); break;
        case OP_FILE: file_record(at, length); break;
        case OP_LINE: line_record(at); break;
        case OP_SYMBOL: symbol_record(at, length); break;
        case OP_SRANGE: srange_record(at); break;
        default: break;
      }
      at += length;
    }
  }

  // The number is at at+2 because at+1 holds the byte count. Duplicate numbers are all stored;
  // file_name searches backwards, so the last name wins.
  void file_record(std::size_t at, std::size_t length) {
    const cell number = f.code[at + 2];
    const auto name = record_name(f.code, at + 3, at + length);
    if (number < 0 || !name) return reject(at, "a file record without a proper number and name");
    out.files_.emplace_back(number, *name);
    out.symbolic_ = true;
  }

  // The record's own code address is stored, because place_at looks lines up by the address where
  // they stand.
  void line_record(std::size_t at) {
    const cell line = f.code[at + 1], file = f.code[at + 2];
    if (line < 1 || file < 0) return reject(at, "line record " + std::to_string(line) + " of file " + std::to_string(file));
    raw_lines.push_back({static_cast<cell>(at * 4), line, file});
  }

  void symbol_record(std::size_t at, std::size_t length) {
    const std::vector<cell>& c = f.code;
    const cell address = c[at + 2];
    // The classes cell holds the kind in its low byte and the class in the next byte, and its
    // upper 16 bits must be zero; 0x0103 gives kind 3 (array) and class 1 (local).
    const auto classes = static_cast<ucell>(c[at + 3]);
    const cell kind = static_cast<cell>(classes & 0xff), vclass = static_cast<cell>((classes >> 8) & 0xff);
    const auto name = record_name(c, at + 4, at + length);
    if (!name) return reject(at, "a symbol record without a proper name");
    if ((classes >> 16) != 0 || !known_kind(kind) || vclass > 2)
      return reject(at, "symbol record '" + *name + "' of kind " + std::to_string(kind) + " and class " +
                            std::to_string(vclass));
    DebugSymbol s{*name, address, static_cast<SymbolKind>(kind), static_cast<SymbolClass>(vclass),
                  static_cast<cell>(at * 4), {}};
    if (s.kind == SymbolKind::function) {
      // A function record stands right before the function's "proc" and gives its address.
      const std::size_t next = at + length;
      // The address must equal the byte address just past this record, and a "proc" must stand
      // there. For example, a record at cell 10 that is 6 cells long needs address 64 and a "proc"
      // at cell 16.
      if (s.vclass != SymbolClass::global || address != static_cast<cell>(next * 4) || next >= c.size() ||
          c[next] != OP_PROC)
        return reject(at, "function record '" + *name + "' for code address " + hex_address(address) +
                              ", where no function starts");
      function_names[address] = *name;
    } else if (s.vclass == SymbolClass::local) {
      // Frame offsets must be multiples of 4. Negative offsets are locals, offsets of 12 and up
      // are arguments, and 0, 4 and 8 hold the saved frame data.
      if (address % 4 != 0 || (address >= 0 && address < kFirstArgumentOffset))
        return reject(at, "local record '" + *name + "' at frame offset " + std::to_string(address));
    } else {
      // Globals and statics must name a cell inside the initial data; the size is computed in 64
      // bits.
      const std::uint64_t data_bytes = std::uint64_t{f.data.size()} * 4;
      if (address < 0 || address % 4 != 0 || static_cast<std::uint64_t>(address) >= data_bytes)
        return reject(at, "variable record '" + *name + "' at data address " + hex_address(address) +
                              ", outside the data");
    }
    out.symbols_.push_back(std::move(s));
    out.symbolic_ = true;
    if (out.symbols_.back().kind != SymbolKind::function) variables.push_back(out.symbols_.size() - 1);
    // Only the most recent array accepts range records, until the next symbol or proc resets it.
    if (is_array(out.symbols_.back().kind)) open_array = out.symbols_.size() - 1;
  }

  // The level is only range-checked; dimensions are appended in record order, and a size of 0 is
  // kept as unknown.
  void srange_record(std::size_t at) {
    const cell level = f.code[at + 1], size = f.code[at + 2];
    if (!open_array) return reject(at, "a range record that follows no array record");
    DebugSymbol& s = out.symbols_[*open_array];
    if (level < 0 || level >= kMaxDimensions || size < 0 || s.dims.size() >= kMaxDimensions)
      return reject(at, "range record " + std::to_string(level) + " " + std::to_string(size) + " of '" + s.name + "'");
    s.dims.push_back(size);
  }

  // Procs were collected in ascending order, so each function runs up to the next proc and the
  // last one to the end of the code. The name comes from a function record first, then the main
  // address, then a public, and otherwise the hex address.
  void build_functions() {
    const cell code_end = static_cast<cell>(f.code.size() * 4);
    for (std::size_t i = 0; i < procs.size(); ++i) {
      DebugFunction fn;
      fn.start = procs[i];
      fn.end = i + 1 < procs.size() ? procs[i + 1] : code_end;
      if (const auto named = function_names.find(fn.start); named != function_names.end()) {
        fn.name = named->second;
      } else if (fn.start == f.main_address) {
        fn.name = "main";
      } else {
        // If several publics share the address, the last match in the table names the function.
        for (const TableRecord& pub : f.publics)
          if (pub.address == fn.start) fn.name = pub.name;
        if (fn.name.empty()) fn.name = hex_address(fn.start);
      }
      out.functions_.push_back(std::move(fn));
    }
    // Runs after all functions exist because function_at searches functions_. Locals and local
    // statics are attached by the address of their record; one declared before the first proc is
    // rejected.
    for (const std::size_t index : variables) {
      const DebugSymbol& s = out.symbols_[index];
      if (s.vclass == SymbolClass::global) continue;
      const DebugFunction* fn = out.function_at(s.declared_at);
      if (fn == nullptr) {
        reject(static_cast<std::size_t>(s.declared_at) / 4, "local record '" + s.name + "' outside every function");
        continue;
      }
      out.functions_[static_cast<std::size_t>(fn - out.functions_.data())].locals.push_back(index);
    }
  }

  // A line of a file that no file record names contradicts the records: with symbolic records present, such
  // a line is ignored.
  void keep_lines() {
    for (const LineRecord& l : raw_lines) {
      // With no file records at all, as -d1 produces, every line record is kept.
      if (!out.files_.empty() &&
          std::none_of(out.files_.begin(), out.files_.end(), [&](const auto& e) { return e.first == l.file; })) {
        reject(static_cast<std::size_t>(l.address) / 4, "line record of file " + std::to_string(l.file) +
                                                          ", which no file record names");
        continue;
      }
      out.lines_.push_back(l);
    }
  }
};

// The order is required: build_functions needs the procs and symbols the walk collected, and
// keep_lines needs files_ to be complete.
DebugInfo DebugInfo::read(const AmxFile& file) {
  DebugInfo info;
  Reader r(file, info);
  r.walk();
  r.build_functions();
  r.keep_lines();
  if (r.ignored > 0)
    info.warning_ = std::to_string(r.ignored) + (r.ignored == 1 ? " debug record" : " debug records") +
                    " ignored; the first: " + r.first_reason;
  return info;
}

// upper_bound finds the first function starting after `address`, and the one before it holds the
// address if it ends later. With functions at 0x8 and 0x40, address 0x40 gives the second
// function, and 0x4 gives none.
const DebugFunction* DebugInfo::function_at(cell address) const {
  const auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                      [](cell a, const DebugFunction& fn) { return a < fn.start; });
  if (after == functions_.begin()) return nullptr;
  const DebugFunction& fn = *(after - 1);
  return address < fn.end ? &fn : nullptr;
}

std::optional<SourcePlace> DebugInfo::place_at(cell address) const {
  const auto after = std::upper_bound(lines_.begin(), lines_.end(), address,
                                      [](cell a, const LineRecord& l) { return a < l.address; });
  const DebugFunction* fn = function_at(address);
  // The last line record at or before the address counts only when it lies in the same function,
  // or when no function holds the address.
  if (after != lines_.begin() && (fn == nullptr || (after - 1)->address >= fn->start)) {
    const LineRecord& l = *(after - 1);
    return SourcePlace{l.line, file_name(l.file)};
  }
  // At the function's "proc", before any line: the line of the first record after it (the function's head).
  // Elsewhere before the first line record, and for a line before the start (the previous function's), none.
  if (fn != nullptr && address == fn->start && after != lines_.end() && after->address < fn->end)
    return SourcePlace{after->line, file_name(after->file)};
  return std::nullopt;
}

// Searching from the back makes the last record for a number win; the result is empty when the
// number has no name.
std::string DebugInfo::file_name(std::int32_t number) const {
  for (auto it = files_.rbegin(); it != files_.rend(); ++it)
    if (it->first == number) return it->second;
  return {};
}

// Locals are visited in declaration order, and those declared after `address` are skipped. A
// symbol with the same class and address replaces the earlier one and moves to the end.
std::vector<const DebugSymbol*> DebugInfo::variables_at(const DebugFunction& function, cell address) const {
  std::vector<const DebugSymbol*> in_scope;
  for (const std::size_t index : function.locals) {
    const DebugSymbol& s = symbols_[index];
    if (s.declared_at > address) continue;
    const auto same_cell = std::find_if(in_scope.begin(), in_scope.end(), [&](const DebugSymbol* o) {
      return o->vclass == s.vclass && o->address == s.address;
    });
    if (same_cell != in_scope.end()) {
      in_scope.erase(same_cell);  // a later block's variable now holds the cell
    }
    in_scope.push_back(&s);
  }
  // Arguments by position (the records name the last first), then the locals as declared.
  auto argument = [](const DebugSymbol* s) { return s->vclass == SymbolClass::local && s->address > 0; };
  // Stable sort: arguments (local class, positive offset) come first in ascending offset, so
  // arguments recorded as 16 then 12 are listed 12, 16; everything else keeps its declaration
  // order.
  std::stable_sort(in_scope.begin(), in_scope.end(), [&](const DebugSymbol* a, const DebugSymbol* b) {
    if (argument(a) != argument(b)) return argument(a);
    return argument(a) && a->address < b->address;
  });
  return in_scope;
}

}  // namespace tessera::amx
