#include "assembler.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cstring>
#include <limits>

#include "context.h"

namespace tessera {

namespace {

using amx::ArgForm;
using amx::OpcodeEntry;
using amx::opcodelist;
using amx::Segment;

// White space as isspace() sees it; the ASCII bytes are decided without the library call. Every ASCII white
// space character lies at or below the space.
bool is_white(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  if (byte <= ' ') return byte == ' ' || static_cast<unsigned>(byte - '\t') <= '\r' - '\t';
  return byte >= 0x80 && std::isspace(byte) != 0;
}

// Entries 1 to 140 have names and stand in strictly increasing order, as the binary search needs.
[[maybe_unused]] bool opcodelist_in_order() {
  for (std::size_t i = 1; i < opcodelist.size(); ++i) {
    if (opcodelist[i].mnemonic.empty()) return false;
    if (i > 1 && amx::compare_mnemonics(opcodelist[i - 1].mnemonic, opcodelist[i].mnemonic) >= 0)
      return false;
  }
  return true;
}

// The order is a property of the table: checked at the first assembly of the process, not at every one.
[[maybe_unused]] bool opcodelist_checked() {
  static const bool in_order = opcodelist_in_order();
  return in_order;
}

// The value of each byte as a lowercase hexadecimal digit, or 16 for any other byte.
constexpr std::array<std::uint8_t, 256> hex_values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(16);
  for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<std::uint8_t>(d);
  for (int d = 0; d < 6; ++d) values['a' + d] = static_cast<std::uint8_t>(10 + d);
  return values;
}();

// A number of the assembler text: lowercase hexadecimal without prefix or sign, after spaces and TABs.
// Advances `p` past the digits; false when there are none or the value does not fit in 32 bits.
inline bool read_number(const char*& p, const char* end, ucell& value) {
  const char* s = p;
  while (s != end && (*s == ' ' || *s == '\t')) ++s;
  const char* const digits = s;
  std::uint64_t v = 0;
  for (; s != end; ++s) {
    const std::uint8_t d = hex_values[static_cast<unsigned char>(*s)];
    if (d > 15) break;
    v = v * 16 + d;
    if (v > std::numeric_limits<ucell>::max()) return false;
  }
  if (s == digits) return false;
  p = s;
  value = static_cast<ucell>(v);
  return true;
}

// The parameters of a data line that holds only zeros, as the code generator writes one for the zero-filled
// part of an array: "0", "0 0", ... up to this many zeros, single spaces between them.
constexpr std::string_view kZeroRun = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// The number of zeros such parameters stand for, or 0 when they are anything else (which the general reading
// handles, with the same result for any other spelling of zeros).
std::size_t zero_run_length(std::string_view params) {
  if (params.size() % 2 == 0 || params.size() > kZeroRun.size()) return 0;
  return params == kZeroRun.substr(0, params.size()) ? (params.size() + 1) / 2 : 0;
}

// A name up to the next white space; false when it is empty or longer than a symbol name can be.
bool read_name(const char*& p, const char* end, std::string_view& name) {
  const char* s = p;
  while (s != end && !is_white(*s)) ++s;
  const auto n = static_cast<std::size_t>(s - p);
  if (n == 0 || n > static_cast<std::size_t>(sNAMEMAX)) return false;
  name = std::string_view(p, n);
  p = s;
  return true;
}

// The numbers of a data line, one cell each, up to `end` (the end of the trimmed line); false when one of
// them cannot be read.
bool read_values(const char* p, const char* end, std::vector<cell>& out) {
  // The data of a large zero-filled array is mostly such lines: taken whole rather than number by number.
  if (const std::size_t zeros = zero_run_length(std::string_view(p, static_cast<std::size_t>(end - p)));
      zeros > 0) {
    out.insert(out.end(), zeros, 0);
    return true;
  }
  while (p != end) {
    ucell v = 0;
    if (!read_number(p, end, v)) return false;
    out.push_back(static_cast<cell>(v));
  }
  return true;
}

// The name as cells, four bytes at a time in text order, each group a little-endian cell, zero-padded.
void put_name(std::string_view name, std::vector<cell>& out) {
  const auto total = static_cast<std::size_t>(debug_name_size(name));
  for (std::size_t at = 0; at < total; at += 4) {
    ucell v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t k = at + i;
      const auto byte = k < name.size() ? static_cast<unsigned char>(name[k]) : 0u;
      v |= static_cast<ucell>(byte) << (8 * i);
    }
    out.push_back(static_cast<cell>(v));
  }
}

}  // namespace

void Assembler::assemble() {
  const amx::AmxFile f = build_amx();
  const std::vector<std::uint8_t> bytes = amx::write_amx(f);
  if (!c.host.write_binary(c.binf, bytes.data(), bytes.size())) write_failed = true;
  if (write_failed) c.diag.report_fatal(Diag::CannotWriteFile, {"disk full"});
}

amx::AmxFile Assembler::build_amx() {
  assert(opcodelist_checked());
  write_failed = false;

  amx::AmxFile f;
  if (c.opt.char_bits == 16) f.flags |= amx::AMX_FLAG_CHAR16;
  if (c.opt.symbolic_info()) f.flags |= amx::AMX_FLAG_DEBUG;
  if (c.opt.compact_encoding) f.flags |= amx::AMX_FLAG_COMPACT;
  build_tables(f);

  lbltab.clear();
  codeindex = 0;
  load_text();
  read_text(f);
  // The generator counted the code as it wrote it; addresses it already used (in debug records, in the
  // function table) are only right when the assembler lays the code out to the same size.
  assert(static_cast<std::int64_t>(f.code.size()) * 4 == c.codegen.code_idx);
  assert(static_cast<std::int64_t>(f.data.size()) == c.codegen.glb_declared);
  lbltab.clear();
  functions_.clear();
  label_uses_.clear();
  label_uses_.shrink_to_fit();
  text_.clear();
  text_.shrink_to_fit();

  const std::int64_t stack_bytes = std::int64_t{c.opt.stack_size} * 4;
  const std::int64_t image =
      static_cast<std::int64_t>(amx::AMX_HEADER_SIZE) +
      static_cast<std::int64_t>(amx::AMX_DEFSIZE) *
          static_cast<std::int64_t>(f.publics.size() + f.natives.size() + f.libraries.size() +
                                    f.pubvars.size() + f.tags.size()) +
      4 * static_cast<std::int64_t>(f.code.size() + f.data.size()) + stack_bytes;
  if (stack_bytes < 0 || image > sMAX_IMAGE) c.diag.report_fatal(Diag::CapacityExceeded);
  f.stack_size = static_cast<cell>(stack_bytes);
  return f;
}

// The header's tables, in file order: public functions, natives, libraries, public variables, tags.
void Assembler::build_tables(amx::AmxFile& f) {
  std::vector<const Symbol*> natives, pubvars;
  functions_.clear();
  for (const Symbol* sym = c.symbols.globaltab.first(); sym != nullptr; sym = sym->next) {
    if (sym->parent != nullptr) continue;
    if (sym->ident == iFUNCTN || sym->ident == iREFFUNC) functions_.push_back({sym->name, sym});
    if (sym->ident == iFUNCTN) {
      const bool native = (sym->usage & uEXTERNAL) != 0;
      if (!native && (sym->usage & uDEFINE) != 0 && sym->name == "main") f.main_address = sym->addr;
      if ((sym->usage & (uEXPORT | uDEFINE)) == (uEXPORT | uDEFINE))
        f.publics.push_back({sym->addr, export_name(sym->name)});
      if (native && (sym->usage & uACCESSED) != 0 && sym->addr >= 0) natives.push_back(sym);
    } else if (sym->ident == iVARIABLE && sym->vclass == sGLOBAL && (sym->usage & uEXPORT) != 0) {
      assert((sym->usage & uDEFINE) != 0);
      pubvars.push_back(sym);
    }
  }

  keep_one_function_per_name();

  // Natives by their numbers, which the call emitter handed out 0, 1, 2 ... at each native's first call.
  std::stable_sort(natives.begin(), natives.end(),
                   [](const Symbol* a, const Symbol* b) { return a->addr < b->addr; });
  assert(natives.size() == static_cast<std::size_t>(c.codegen.ntv_funcid));
  for (std::size_t i = 0; i < natives.size(); ++i) {
    assert(natives[i]->addr == static_cast<cell>(i));
    std::string name = natives[i]->name;
    c.lists.alias_lookup(name, natives[i]->name);
    f.natives.push_back({0, export_name(name)});
  }
  for (const ConstEntry* lib = c.directives.library_list.first(); lib != nullptr; lib = lib->next)
    if (lib->value > 0) f.libraries.push_back({lib->value, export_name(lib->name)});
  // Names are cut (with warning 220) table by table, in file order, so the warnings come in that order too.
  for (const Symbol* sym : pubvars) f.pubvars.push_back({sym->addr, export_name(sym->name)});
  for (const ConstEntry* tag = c.tags.tag_list.first(); tag != nullptr; tag = tag->next)
    if ((tag->value & PUBLICTAG) != 0) f.tags.push_back({tag->value & ~PUBLICTAG, export_name(tag->name)});
}

// Of equal names (static functions of different files) the first defined function wins, or else the first
// of them in table order.
void Assembler::keep_one_function_per_name() {
  std::stable_sort(functions_.begin(), functions_.end(),
                   [](const NamedFunction& a, const NamedFunction& b) { return a.name < b.name; });
  const auto defined = [](const NamedFunction& f) { return (f.sym->usage & uDEFINE) != 0; };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < functions_.size();) {
    NamedFunction chosen = functions_[i];
    for (; i < functions_.size() && functions_[i].name == chosen.name; ++i) {
      if (!defined(chosen) && defined(functions_[i])) chosen = functions_[i];
    }
    functions_[kept++] = chosen;
  }
  functions_.resize(kept);
}

// A name as it goes into a table record: cut to 19 characters, with warning 220.
std::string Assembler::export_name(const std::string& name) {
  if (name.size() <= static_cast<std::size_t>(sEXPMAX)) return name;
  c.diag.report_error(Diag::ExportedNameTruncated, {name, sEXPMAX});
  return name.substr(0, sEXPMAX);
}

void Assembler::load_text() {
  zero_runs_.clear();
  if (c.staging.take_written_text(text_, zero_runs_)) return;
  // Without a complete copy (nothing was kept, or a write of the file failed) the file is what there is. A
  // line is read in pieces; each piece counts up to its first zero byte, as a C string does.
  text_.clear();
  c.host.rewind_asm(c.asm_file);
  char buffer[256];
  while (c.host.read_asm_line(c.asm_file, buffer, sizeof buffer) != nullptr) text_ += buffer;
}

// Each line is split once and laid out at once, the code and the data each in its own vector (allocated at
// the size the generator counted, never beyond the largest image, where reading stops with an error anyway).
// A fault is reported where it is found, with two exceptions that keep the messages independent of the
// order of the text: with labels, a label or function that a line of code names is checked only after the
// whole text was read (every label is defined by then), and the data is checked only after all of the code.
void Assembler::read_text(amx::AmxFile& f) {
  labels_ = c.symbols.labnum > 0;
  if (labels_) lbltab.assign(static_cast<std::size_t>(c.symbols.labnum), -1);
  label_uses_.clear();
  data_error_ = {};
  data_too_large_ = false;
  data_failed_ = false;
  const std::int64_t most_cells = sMAX_IMAGE / 4 + 1;
  f.code.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(c.codegen.code_idx / 4, 0, most_cells)));
  f.data.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(c.codegen.glb_declared, 0, most_cells)));

  // Most of the text of a large zero-filled array is this one line: it is recognised whole, or comes as a
  // count of lines at its place in the kept text.
  static constexpr std::string_view zero_line = kZeroDumpLine.substr(0, kZeroDumpLine.size() - 1);
  const char* next = text_.data();
  const char* const text_end = next + text_.size();
  std::size_t run = 0;
  const auto zero_runs_at = [&](const char* at) {
    const auto offset = static_cast<std::size_t>(at - text_.data());
    for (; run < zero_runs_.size() && zero_runs_[run].offset == offset; ++run)
      lay_out_zero_lines(zero_runs_[run].lines, f.data);
  };
  while (next != text_end) {
    if (run < zero_runs_.size()) zero_runs_at(next);
    const auto* newline =
        static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(text_end - next)));
    AsmLine line{next, next, newline != nullptr ? newline : text_end};
    next = newline != nullptr ? newline + 1 : text_end;
    if (line.text() == zero_line) {
      line.params = line.begin + 5;
      lay_out_data(line, f.data);
      continue;
    }
    if (const void* semicolon = std::memchr(line.begin, ';', static_cast<std::size_t>(line.end - line.begin)))
      line.end = static_cast<const char*>(semicolon);
    while (line.end != line.begin && is_white(line.end[-1])) --line.end;
    while (line.begin != line.end && is_white(*line.begin)) ++line.begin;
    if (line.begin == line.end) continue;
    if (line.end - line.begin >= 2 && (line.begin[0] == 'l' || line.begin[0] == 'L') &&
        line.begin[1] == '.') {
      define_label(line, f.code);
      continue;
    }
    const char* word_end = line.begin;
    while (word_end != line.end && !is_white(*word_end)) ++word_end;
    line.params = word_end;
    while (line.params != line.end && is_white(*line.params)) ++line.params;
    const std::string_view word(line.begin, static_cast<std::size_t>(word_end - line.begin));
    const std::size_t index = amx::find_opcode(word);
    if (index == 0) unknown_word(word);
    const OpcodeEntry& entry = opcodelist[index];
    if (entry.segment == Segment::code) {
      lay_out_code(entry, line, f.code);
    } else if (entry.segment == Segment::data) {
      assert(entry.argform == ArgForm::values);
      lay_out_data(line, f.data);
    }
  }

  zero_runs_at(text_end);
  zero_runs_.clear();

  if (labels_) {
    codeindex = static_cast<cell>(f.code.size() * 4);
    resolve_labels(f.code);
  }
  if (data_too_large_) c.diag.report_fatal(Diag::CapacityExceeded);
  if (data_failed_) bad_line(data_error_);
}

void Assembler::define_label(const AsmLine& line, std::vector<cell>& code) {
  const char* p = line.begin + 2;
  ucell number = 0;
  if (!read_number(p, line.end, number) || p != line.end) bad_line(line.text());
  if (number >= static_cast<ucell>(std::max(c.symbols.labnum, 0))) bad_line(line.text());
  cell& slot = lbltab[number];
  if (slot >= 0) bad_line(line.text());  // defined twice: the jumps to it would be ambiguous
  slot = static_cast<cell>(code.size() * 4);
}

// The cells of one instruction of the code, appended to `out`. The parameters run to the end of the trimmed
// line, so any character left after the last one read makes the line unreadable.
void Assembler::lay_out_code(const OpcodeEntry& entry, const AsmLine& line, std::vector<cell>& out) {
  const char* p = line.params;
  const char* const end = line.end;
  auto number = [&]() {
    ucell v = 0;
    if (!read_number(p, end, v)) bad_line(line.text());
    return static_cast<cell>(v);
  };
  auto end_of_line = [&]() {
    if (p != end) bad_line(line.text());
  };

  switch (entry.argform) {
    case ArgForm::none:
      end_of_line();
      out.push_back(entry.opcode);
      break;
    case ArgForm::value: {
      const cell v = number();
      end_of_line();
      out.push_back(entry.opcode);
      out.push_back(v);
      break;
    }
    case ArgForm::value_value: {
      const cell a = number();
      const cell b = number();
      end_of_line();
      out.push_back(entry.opcode);
      out.push_back(a);
      out.push_back(b);
      break;
    }
    case ArgForm::label: {
      const auto target = static_cast<ucell>(number());
      end_of_line();
      out.push_back(entry.opcode);
      use_label(line, target, out);
      break;
    }
    case ArgForm::function_name: {
      std::string_view name;
      if (!read_name(p, end, name)) bad_line(line.text());
      end_of_line();
      out.push_back(entry.opcode);
      use_function(line, name, out);
      break;
    }
    case ArgForm::value_label: {
      const cell value = number();
      const auto target = static_cast<ucell>(number());
      end_of_line();
      out.push_back(value);
      use_label(line, target, out);
      break;
    }
    case ArgForm::number_filename: {
      const cell file_number = number();
      // White space, then the name to the end of the line.
      if (p == end || !is_white(*p)) bad_line(line.text());
      while (p != end && is_white(*p)) ++p;
      const std::string_view name(p, static_cast<std::size_t>(end - p));
      if (name.empty()) bad_line(line.text());
      out.push_back(entry.opcode);
      out.push_back(static_cast<cell>(4 + debug_name_size(name)));  // the bytes after the count: number, name
      out.push_back(file_number);
      put_name(name, out);
      break;
    }
    case ArgForm::symbol_record: {
      std::string_view name;
      if (!read_name(p, end, name)) bad_line(line.text());
      const cell address = number();
      const auto vclass = static_cast<ucell>(number());
      const auto ident = static_cast<ucell>(number());
      end_of_line();
      out.push_back(entry.opcode);
      out.push_back(static_cast<cell>(8 + debug_name_size(name)));  // after the count: address, class, name
      out.push_back(address);
      out.push_back(static_cast<cell>(((vclass & 0xffu) << 8) | (ident & 0xffu)));
      put_name(name, out);
      break;
    }
    case ArgForm::values:
      if (!read_values(p, end, out)) bad_line(line.text());
      break;
    case ArgForm::number:
      number();
      end_of_line();
      break;
    case ArgForm::ignored:
      break;
  }
  if (static_cast<std::int64_t>(out.size()) > sMAX_IMAGE / 4) c.diag.report_fatal(Diag::CapacityExceeded);
}

// The cells of a data line. Data is reported on only after the code: the first line that cannot be read or
// that takes the data beyond the largest image is remembered, and nothing after it is laid out.
void Assembler::lay_out_data(const AsmLine& line, std::vector<cell>& out) {
  if (data_failed_) return;
  if (!read_values(line.params, line.end, out)) {
    data_failed_ = true;
    data_error_ = line.text();
  } else if (static_cast<std::int64_t>(out.size()) > sMAX_IMAGE / 4) {
    data_failed_ = true;
    data_too_large_ = true;
  }
}

// Lines of sixteen zeros, as lay_out_data would lay them out one by one.
void Assembler::lay_out_zero_lines(cell lines, std::vector<cell>& out) {
  if (data_failed_) return;
  const std::int64_t cells = std::int64_t{lines} * 16;
  if (static_cast<std::int64_t>(out.size()) + cells > sMAX_IMAGE / 4) {
    data_failed_ = true;
    data_too_large_ = true;
    return;
  }
  out.resize(out.size() + static_cast<std::size_t>(cells), 0);
}

void Assembler::use_label(const AsmLine& line, ucell label, std::vector<cell>& out) {
  if (!labels_) bad_line(line.text());  // a program without labels has none to go to
  label_uses_.push_back({line.text(), out.size(), label, false});
  out.push_back(0);
}

void Assembler::use_function(const AsmLine& line, std::string_view name, std::vector<cell>& out) {
  const auto it = std::lower_bound(functions_.begin(), functions_.end(), name,
                                   [](const NamedFunction& f, std::string_view n) { return f.name < n; });
  if (it != functions_.end() && it->name == name) {
    out.push_back(it->sym->addr);
    return;
  }
  if (!labels_) bad_line(line.text());
  label_uses_.push_back({line.text(), out.size(), 0, true});
  out.push_back(0);
}

void Assembler::resolve_labels(std::vector<cell>& code) {
  for (const LabelUse& use : label_uses_) {
    if (use.unknown_function || use.label >= lbltab.size() || lbltab[use.label] < 0) bad_line(use.text);
    code[use.at] = lbltab[use.label];
  }
}

// A line the assembler cannot read: the generator never writes one, but "#emit" can. It is reported like an
// unknown instruction, with the line's text.
void Assembler::bad_line(std::string_view text) {
  unknown_word(text);
}

void Assembler::unknown_word(std::string_view word) {
  c.diag.report_fatal(Diag::InvalidAssemblerInstruction, {std::string(word)});
}

}  // namespace tessera
