// Builds AMX files for tests and benchmarks directly through the format module: code by opcode with named
// labels, data cells and strings, the tables. Knows nothing of the compiler.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "amx_format.h"
#include "opcodes.h"

namespace tessera::test {

using amx::cell;
using amx::Opcode;

class AmxBuilder {
 public:
  // The code starts with the program's exit point, "halt 0" at address 0, where a run's last "retn" returns.
  explicit AmxBuilder(bool exit_point = true) {
    file_.stack_size = 4096 * 4;
    if (exit_point) op(amx::OP_HALT, 0);
  }

  // --- Code ---
  AmxBuilder& op(Opcode opcode) { return raw(opcode); }
  AmxBuilder& op(Opcode opcode, cell a) { return raw(opcode).raw(a); }
  AmxBuilder& op(Opcode opcode, cell a, cell b) { return raw(opcode).raw(a).raw(b); }
  AmxBuilder& raw(cell c) {
    file_.code.push_back(c);
    return *this;
  }
  // An instruction whose operand is the code address of a label (jumps, call, switch).
  AmxBuilder& op(Opcode opcode, const std::string& target) {
    raw(opcode);
    return address_of(target);
  }
  // A cell holding the code address of a label, resolved when the file is built.
  AmxBuilder& address_of(const std::string& target) {
    fixups_.emplace_back(file_.code.size(), target);
    return raw(0);
  }
  AmxBuilder& label(const std::string& name) {
    if (!labels_.emplace(name, here()).second) throw std::logic_error("label defined twice: " + name);
    return *this;
  }
  // "casetbl", then (count, default) and one (value, address) record per case.
  AmxBuilder& casetbl(const std::string& default_label, const std::vector<std::pair<cell, std::string>>& cases) {
    raw(amx::OP_CASETBL).raw(static_cast<cell>(cases.size())).address_of(default_label);
    for (const auto& [value, target] : cases) raw(value).address_of(target);
    return *this;
  }
  // A debug record with a byte count and a name padded to whole cells: "file" or "symbol".
  AmxBuilder& debug_record(Opcode opcode, std::vector<cell> numbers, const std::string& name) {
    const std::vector<cell> text = name_cells(name);
    raw(opcode).raw(static_cast<cell>(4 * (numbers.size() + text.size())));
    for (cell n : numbers) raw(n);
    for (cell n : text) raw(n);
    return *this;
  }
  cell here() const { return static_cast<cell>(file_.code.size() * 4); }

  // --- Data ---
  // Appends cells to the data and returns the data address of the first.
  cell data(const std::vector<cell>& cells) {
    const auto at = static_cast<cell>(file_.data.size() * 4);
    file_.data.insert(file_.data.end(), cells.begin(), cells.end());
    return at;
  }
  cell unpacked_string(const std::string& text) {
    std::vector<cell> cells;
    for (unsigned char ch : text) cells.push_back(ch);
    cells.push_back(0);
    return data(cells);
  }
  // Four characters per cell, the first in the highest byte, ended by a zero byte.
  cell packed_string(const std::string& text) {
    std::vector<cell> cells((text.size() + 4) / 4, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
      cells[i / 4] |= static_cast<cell>(static_cast<amx::ucell>(static_cast<unsigned char>(text[i]))
                                        << (24 - 8 * (i % 4)));
    return data(cells);
  }

  // --- Tables and header ---
  AmxBuilder& main(const std::string& target) {
    main_label_ = target;
    return *this;
  }
  AmxBuilder& public_function(const std::string& name, const std::string& target) {
    publics_.emplace_back(name, target);
    return *this;
  }
  // The native's index, for sysreq.c.
  cell native(const std::string& name) {
    file_.natives.push_back({0, name});
    return static_cast<cell>(file_.natives.size() - 1);
  }
  AmxBuilder& table_record(amx::Table t, cell address, const std::string& name) {
    file_.table(t).push_back({address, name});
    return *this;
  }
  AmxBuilder& stack_cells(cell cells) {
    file_.stack_size = cells * 4;
    return *this;
  }
  AmxBuilder& flags(std::uint16_t f) {
    file_.flags = f;
    return *this;
  }

  cell address(const std::string& name) const {
    const auto found = labels_.find(name);
    if (found == labels_.end()) throw std::logic_error("undefined label: " + name);
    return found->second;
  }

  amx::AmxFile build() const {
    amx::AmxFile f = file_;
    for (const auto& [at, target] : fixups_) f.code[at] = address(target);
    if (!main_label_.empty()) f.main_address = address(main_label_);
    for (const auto& [name, target] : publics_) f.publics.push_back({address(target), name});
    return f;
  }
  std::vector<std::uint8_t> bytes() const { return amx::write_amx(build()); }

  // A name as the debug records hold it: four bytes per cell in file order, zero-terminated and padded.
  static std::vector<cell> name_cells(const std::string& name) {
    std::vector<cell> cells((name.size() + 4) / 4, 0);
    for (std::size_t i = 0; i < name.size(); ++i)
      cells[i / 4] |= static_cast<cell>(static_cast<amx::ucell>(static_cast<unsigned char>(name[i]))
                                        << (8 * (i % 4)));
    return cells;
  }

 private:
  amx::AmxFile file_;
  std::map<std::string, cell> labels_;
  std::vector<std::pair<std::size_t, std::string>> fixups_;
  std::vector<std::pair<std::string, std::string>> publics_;
  std::string main_label_;
};

}  // namespace tessera::test
