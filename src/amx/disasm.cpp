/*
 * Writes a file as assembler-style text: a header summary, the five tables, the code with labels,
 * and the data as dump lines. run first walks the code in collect_labels, giving every jump, call
 * and case target an "l." label. It then lets function symbol records, the main address and
 * publics override those names. write_code walks the code again with the same length_at, so both
 * passes see the same instruction boundaries. The labels must exist before write_code runs.
 */
#include "disasm.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "opcodes.h"

namespace tessera::amx {
namespace {

// Numbers as the assembler text writes them: lowercase hexadecimal, no prefix, negatives as 32 bits.
std::string number(cell v) {
  // Formats as unsigned, so -1 prints as "ffffffff" with no prefix.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<ucell>(v));
  return buf;
}

// Zero-padded to eight digits for the address column.
std::string address(cell v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<ucell>(v));
  return buf;
}

constexpr cell kDumpCellsPerLine = 8;

// Characters packed into cells (four per cell, the first in the lowest byte: file order), up to the zero.
std::string padded_name(const std::vector<cell>& code, std::size_t from, std::size_t end) {
  // Unlike the debug reader, this does no checks: it stops at a zero or at `end`, and keeps
  // control characters.
  std::string name;
  for (std::size_t i = from; i < end; ++i)
    for (int b = 0; b < 4; ++b) {
      const auto ch = static_cast<char>((static_cast<ucell>(code[i]) >> (8 * b)) & 0xff);
      if (ch == 0) return name;
      name += ch;
    }
  return name;
}

class Disassembler {
 public:
  Disassembler(std::ostream& out, const ReadAmx& amx) : out_(out), hdr_(amx.hdr), f_(amx.file) {}

  void run(std::string_view title) {
    collect_labels();
    write_header(title);
    write_tables();
    write_code();
    write_data();
  }

 private:
  const std::vector<cell>& code() const { return f_.code; }

  // Cells an instruction takes, or 0 when it cannot be decoded: the code ends before it does, or a debug
  // record's byte count is too small for its numbers.
  std::size_t length_at(std::size_t at) const {
    // An unknown opcode yields 1, so collect_labels steps over a single cell; write_code handles
    // unknown opcodes before calling this.
    const OpcodeEntry* e = opcode_entry(code()[at]);
    if (e == nullptr) return 1;
    std::size_t length = 1;
    auto operand = [&](std::size_t i) -> std::optional<cell> {
      if (at + i >= code().size()) return std::nullopt;
      return code()[at + i];
    };
    if (code()[at] == OP_CASETBL) {
      const auto count = operand(1);
      if (!count || *count < 0) return 0;
      length = 3 + 2 * static_cast<std::size_t>(*count);
    } else if (e->argform == ArgForm::number_filename || e->argform == ArgForm::symbol_record) {
      // The byte count covers the record's numbers (a file number; an address and the kinds) and the name.
      const cell least = e->argform == ArgForm::number_filename ? 4 : 8;
      const auto count = operand(1);
      if (!count || *count < least || *count % 4 != 0) return 0;
      length = 2 + static_cast<std::size_t>(*count / 4);
    } else {
      length = static_cast<std::size_t>(fixed_size(e->argform) / 4);
    }
    return at + length <= code().size() ? length : 0;
  }

  // Overwrites the entry, whereas generated labels use try_emplace, so real names replace "l."
  // labels whichever comes first.
  void name_label(cell target, const std::string& name) {
    labels_[target] = name;
  }

  void collect_labels() {
    for (std::size_t at = 0; at < code().size();) {
      const std::size_t length = length_at(at);
      if (length == 0) break;
      const cell op = code()[at];
      const auto here = static_cast<cell>(at * 4);
      // These operands are absolute code addresses.
      if (op == OP_JUMP || op == OP_CALL || op == OP_SWITCH || (op >= OP_JZER && op <= OP_JSGEQ)) {
        labels_.try_emplace(code()[at + 1], "l." + number(code()[at + 1]));
      } else if (op == OP_JREL) {
        // The target is relative to the end of the two-cell instruction, computed unsigned so
        // negative offsets wrap: at 0x20 with offset -16 it is 0x20 + 8 - 16 = 0x18.
        const cell target = static_cast<cell>(static_cast<ucell>(here) + 8 + static_cast<ucell>(code()[at + 1]));
        labels_.try_emplace(target, "l." + number(target));
      } else if (op == OP_CASETBL) {
        // Starting at at+2, every second cell is a target: the default first, then each case's
        // target after its value.
        for (std::size_t k = at + 2; k < at + length; k += 2)
          labels_.try_emplace(code()[k], "l." + number(code()[k]));
      } else if (op == OP_SYMBOL && (code()[at + 3] & 0xff) == kFunctionIdent) {
        name_label(code()[at + 2], padded_name(code(), at + 4, at + length));
      }
      at += length;
    }
    // Main and publics are named last, so they win over names from symbol records.
    if (f_.main_address >= 0) name_label(f_.main_address, "main");
    for (const TableRecord& rec : f_.publics) name_label(rec.address, rec.name);
  }

  std::string label(cell target) const {
    const auto found = labels_.find(target);
    return found != labels_.end() ? found->second : number(target);
  }

  void write_header(std::string_view title) {
    out_ << "; " << title << "\n";
    out_ << "; file version " << int{hdr_.file_version} << ", required version " << int{hdr_.required_version}
         << ", flags 0x" << number(hdr_.flags);
    // sep becomes ", " after the first listed flag, so the closing parenthesis is written only
    // when some flag was shown; flags 0x6 give "(debug information, compact encoding)".
    const char* sep = " (";
    if (hdr_.flags & AMX_FLAG_CHAR16) out_ << sep << "16-bit characters", sep = ", ";
    if (hdr_.flags & AMX_FLAG_DEBUG) out_ << sep << "debug information", sep = ", ";
    if (hdr_.flags & AMX_FLAG_COMPACT) out_ << sep << "compact encoding", sep = ", ";
    out_ << (sep[0] == ',' ? ")" : "") << ", " << hdr_.file_size << " bytes\n";
    out_ << "; code_offset 0x" << number(hdr_.code_offset) << ", data_offset 0x" << number(hdr_.data_offset)
         << ", heap_start 0x" << number(hdr_.heap_start) << ", stack_top 0x" << number(hdr_.stack_top) << "\n";
    out_ << "; code " << f_.code.size() * 4 << " bytes, data " << f_.data.size() * 4 << " bytes, heap and stack "
         << f_.stack_size << " bytes, main "
         << (f_.main_address < 0 ? std::string("none") : "at " + address(f_.main_address)) << "\n";
  }

  // Code and data addresses in the listing's address column format; counts and tag values in decimal.
  void write_tables() {
    // Natives are listed by index, the number sysreq.c uses; publics and pubvars are listed by hex
    // code or data address, and libraries and tags by decimal value.
    for (std::size_t t = 0; t < TABLE_COUNT; ++t) {
      const auto which = static_cast<Table>(t);
      const auto& table = f_.table(which);
      out_ << ";\n; " << table_name(which) << " (" << table.size() << ")\n";
      for (std::size_t i = 0; i < table.size(); ++i) {
        out_ << ";   ";
        if (which == Table::natives)
          out_ << i;
        else if (which == Table::publics || which == Table::pubvars)
          out_ << address(table[i].address);
        else
          out_ << table[i].address;
        out_ << "  " << table[i].name << "\n";
      }
    }
  }

  // `at` is a cell index; the column shows its byte address.
  void line(std::size_t at, const std::string& text, const std::string& comment = {}) {
    out_ << address(static_cast<cell>(at * 4)) << "\t" << text;
    if (!comment.empty()) out_ << "\t; " << comment;
    out_ << "\n";
  }

  void write_code() {
    out_ << "\nCODE\n";
    for (std::size_t at = 0; at < code().size();) {
      const auto here = static_cast<cell>(at * 4);
      if (const auto found = labels_.find(here); found != labels_.end()) out_ << found->second << ":\n";
      const cell op = code()[at];
      const OpcodeEntry* e = opcode_entry(op);
      // An unknown opcode is listed as one cell and the walk continues.
      if (e == nullptr) {
        line(at, "", "unknown opcode " + number(op));
        ++at;
        continue;
      }
      const std::size_t length = length_at(at);
      // After an instruction that cannot be decoded no later boundary is known, so the listing
      // ends there.
      if (length == 0) {
        line(at, std::string(e->mnemonic), "cannot be decoded: a bad byte count, or it runs past the end of the code");
        break;
      }
      write_instruction(at, *e, length);
      at += length;
    }
  }

  void write_instruction(std::size_t at, const OpcodeEntry& e, std::size_t length) {
    const cell op = code()[at];
    std::string text(e.mnemonic);
    std::string comment;
    auto operand = [&](std::size_t i) { return code()[at + i]; };
    switch (e.argform) {
      case ArgForm::label:
      case ArgForm::function_name: text += " " + label(operand(1)); break;
      case ArgForm::value:
        if (op == OP_JREL) {
          text += " " + number(operand(1));
          comment = "to " + label(static_cast<cell>(static_cast<ucell>(at * 4) + 8 + static_cast<ucell>(operand(1))));
        } else {
          text += " " + number(operand(1));
          if (op == OP_SYSREQ_C && operand(1) >= 0 && static_cast<std::size_t>(operand(1)) < f_.natives.size())
            comment = f_.natives[static_cast<std::size_t>(operand(1))].name;
        }
        break;
      case ArgForm::value_value: text += " " + number(operand(1)) + " " + number(operand(2)); break;
      case ArgForm::number_filename:
        text += " " + number(operand(2)) + " " + padded_name(code(), at + 3, at + length);
        break;
      case ArgForm::symbol_record: {
        // Fields are written as name, address, class, then kind, taken from the classes cell's
        // second and low bytes.
        const auto kinds = static_cast<ucell>(operand(3));
        text += " " + padded_name(code(), at + 4, at + length) + " " + number(operand(2)) + " " +
                number(static_cast<cell>((kinds >> 8) & 0xff)) + " " + number(static_cast<cell>(kinds & 0xff));
        break;
      }
      default: break;
    }
    line(at, text, comment);
    if (op == OP_CASETBL) {
      // The count and default occupy cells at+1 and at+2 and share one line at at+1; each later
      // pair gets its own line.
      line(at + 1, "case " + number(operand(1)) + " " + label(operand(2)), "cases, default");
      for (std::size_t k = at + 3; k < at + length; k += 2)
        line(k, "case " + number(code()[k]) + " " + label(code()[k + 1]));
    }
  }

  void write_data() {
    out_ << "\nDATA\n";
    // `at` counts data cells, so the address column shows data byte addresses.
    for (std::size_t at = 0; at < f_.data.size(); at += kDumpCellsPerLine) {
      std::string text = "dump";
      for (std::size_t i = at; i < f_.data.size() && i < at + kDumpCellsPerLine; ++i) text += " " + number(f_.data[i]);
      line(at, text);
    }
  }

  // The kind byte that marks a function symbol record.
  static constexpr cell kFunctionIdent = 9;

  std::ostream& out_;
  const AmxHeader& hdr_;
  const AmxFile& f_;
  std::map<cell, std::string> labels_;
};

}  // namespace

void disassemble(std::ostream& out, const ReadAmx& amx, std::string_view title) {
  Disassembler(out, amx).run(title);
}

}  // namespace tessera::amx
