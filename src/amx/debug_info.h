// The debug records a compiled file carries inside its code ("file", "line", "symbol" and "srange"
// instructions), read into tables that answer by code address: the source line, the file, the function and the
// variables in scope. Every record is checked; one that is malformed or contradicts the code (a function whose
// address is no "proc", a line of a file never named) is ignored, and the reader keeps one warning for all of
// them. Reading never throws for what a file holds and never reads outside the code.
//
// Without symbolic records (-d0, -d1) the functions still come from the code: each "proc" starts one, named by
// the publics table or the header's main address where they know it, by its address otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amx_format.h"

namespace tessera::amx {

// The kinds ("ident") and classes ("vclass") a symbol record carries.
enum class SymbolKind : std::uint8_t { variable = 1, reference = 2, array = 3, reference_array = 4, function = 9 };
enum class SymbolClass : std::uint8_t { global = 0, local = 1, local_static = 2 };

struct DebugSymbol {
  std::string name;
  cell address = 0;        // data address (global, static), frame offset (local) or code address (function)
  SymbolKind kind = SymbolKind::variable;
  SymbolClass vclass = SymbolClass::global;
  cell declared_at = 0;    // code address of the record: a local is in scope from here to its function's end
  std::vector<cell> dims;  // the length of each dimension of an array, the first first (0: not known)
};

struct DebugFunction {
  std::string name;
  cell start = 0;  // code address of its "proc"
  cell end = 0;    // code address after its last instruction
  std::vector<std::size_t> locals;  // indices into DebugInfo::symbols(): arguments, locals, statics
};

struct SourcePlace {
  std::int32_t line = 0;
  std::string file;  // empty when the file records no names (-d1)
};

class DebugInfo {
 public:
  DebugInfo() = default;
  // Reads the records of a file's code. Any code is accepted: an instruction that runs past the end or an
  // unknown opcode ends the walk (the machine refuses such a file anyway).
  static DebugInfo read(const AmxFile& file);

  bool has_lines() const { return !lines_.empty(); }
  bool has_symbols() const { return symbolic_; }
  // One line naming the ignored records (how many, and the first), or empty.
  const std::string& warning() const { return warning_; }

  // The line whose code holds `address`: the last "line" record at or before it within its function; at the
  // function's "proc", the first line record after it.
  std::optional<SourcePlace> place_at(cell address) const;
  // The function holding `address`, or none (the exit point before the first function).
  const DebugFunction* function_at(cell address) const;
  // The variables of a function in scope at `address`: arguments, then locals in declaration order; of two
  // that share a frame cell, the later declared.
  std::vector<const DebugSymbol*> variables_at(const DebugFunction& function, cell address) const;

  const std::vector<DebugFunction>& functions() const { return functions_; }
  const std::vector<DebugSymbol>& symbols() const { return symbols_; }
  // Each "line" record: its code address, line and file number, in code order.
  struct LineRecord {
    cell address;
    std::int32_t line;
    std::int32_t file;
  };
  const std::vector<LineRecord>& lines() const { return lines_; }
  std::string file_name(std::int32_t number) const;

 private:
  struct Reader;
  std::vector<LineRecord> lines_;
  std::vector<std::pair<std::int32_t, std::string>> files_;  // (number, name), the last name of a number wins
  std::vector<DebugSymbol> symbols_;
  std::vector<DebugFunction> functions_;  // sorted by start, not overlapping
  bool symbolic_ = false;
  std::string warning_;
};

// "0x" and eight hexadecimal digits.
std::string hex_address(cell address);

}  // namespace tessera::amx
