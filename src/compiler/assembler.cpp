#include "assembler.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <limits>

#include "context.h"

namespace tessera {

namespace {

using amx::ArgForm;
using amx::OpcodeEntry;
using amx::opcodelist;
using amx::Segment;

// White space as isspace() sees it; the ASCII bytes are decided without the library call.
bool is_white(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  if (byte < 0x80) return byte == ' ' || (byte >= '\t' && byte <= '\r');
  return std::isspace(byte) != 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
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

// A number of the assembler text: lowercase hexadecimal without prefix or sign, after spaces and TABs.
// Advances `p` past the digits; false when there are none or the value does not fit in 32 bits.
bool read_number(std::string_view& p, ucell& value) {
  while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (; digits < p.size(); ++digits) {
    const char ch = p[digits];
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      d = ch - 'a' + 10;
    } else {
      break;
    }
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > std::numeric_limits<ucell>::max()) return false;
  }
  if (digits == 0) return false;
  p.remove_prefix(digits);
  value = static_cast<ucell>(v);
  return true;
}

bool only_white(std::string_view p) {
  return std::all_of(p.begin(), p.end(), is_white);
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
bool read_name(std::string_view& p, std::string_view& name) {
  std::size_t n = 0;
  while (n < p.size() && !is_white(p[n])) ++n;
  if (n == 0 || n > static_cast<std::size_t>(sNAMEMAX)) return false;
  name = p.substr(0, n);
  p.remove_prefix(n);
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
  if (write_failed) c.diag.report_error(101, {"disk full"});
}

amx::AmxFile Assembler::build_amx() {
  assert(opcodelist_checked());
  write_failed = false;

  amx::AmxFile f;
  if (c.opt.char_bits == 16) f.flags |= amx::AMX_FLAG_CHAR16;
  if ((c.opt.debug_level & 2) != 0) f.flags |= amx::AMX_FLAG_DEBUG;
  if (c.opt.compact_encoding) f.flags |= amx::AMX_FLAG_COMPACT;
  build_tables(f);

  lbltab.clear();
  codeindex = 0;
  // Nothing kept by an earlier assembly that ended in an error belongs to this text.
  kept_.clear();
  kept_complete_ = false;
  load_text();
  if (c.symbols.labnum > 0) label_pass();
  writing_pass(Segment::code, f);
  // The generator counted the code as it wrote it; addresses it already used (in debug records, in the
  // function table) are only right when the assembler lays the code out to the same size.
  assert(static_cast<std::int64_t>(f.code.size()) * 4 == c.codegen.code_idx);
  writing_pass(Segment::data, f);
  assert(static_cast<std::int64_t>(f.data.size()) == c.codegen.glb_declared);
  lbltab.clear();
  functions_.clear();
  kept_.clear();
  kept_.shrink_to_fit();
  kept_complete_ = false;
  text_.clear();
  text_.shrink_to_fit();

  const std::int64_t stack_bytes = std::int64_t{c.opt.stack_size} * 4;
  const std::int64_t image =
      static_cast<std::int64_t>(amx::AMX_HEADER_SIZE) +
      static_cast<std::int64_t>(amx::AMX_DEFSIZE) *
          static_cast<std::int64_t>(f.publics.size() + f.natives.size() + f.libraries.size() +
                                    f.pubvars.size() + f.tags.size()) +
      4 * static_cast<std::int64_t>(f.code.size() + f.data.size()) + stack_bytes;
  if (stack_bytes < 0 || image > sMAX_IMAGE) c.diag.report_error(105);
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
  c.diag.report_error(220, {name, sEXPMAX});
  return name.substr(0, sEXPMAX);
}

// Lays out the code once to find the address of every label.
void Assembler::label_pass() {
  lbltab.assign(static_cast<std::size_t>(c.symbols.labnum), -1);
  std::int64_t index = 0;
  start_keeping();
  std::string_view text;
  while (read_line(text)) {
    const AsmLine line = split_line(text);
    if (line.kind == AsmLine::definition) {
      cell& slot = lbltab[line.label_number];
      if (slot >= 0) bad_line(line);  // defined twice: the jumps to it would be ambiguous
      slot = static_cast<cell>(index);
    } else if (line.kind == AsmLine::instruction) {
      keep_instruction(line);
      if (opcodelist[line.entry].segment != Segment::code) continue;
      index += argument_routine(opcodelist[line.entry], line, nullptr);
      if (index > sMAX_IMAGE) c.diag.report_error(105);
    }
  }
  kept_complete_ = keeping_;
  codeindex = static_cast<cell>(index);
}

// Writes the cells of one segment, in text order.
void Assembler::writing_pass(Segment segment, amx::AmxFile& f) {
  std::vector<cell>& out = segment == Segment::code ? f.code : f.data;
  // The generator counted both segments as it wrote them, so each is allocated once at the size it will have
  // (never beyond the largest image, where the pass stops with an error anyway).
  const std::int64_t expected = segment == Segment::code ? c.codegen.code_idx / 4 : c.codegen.glb_declared;
  out.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expected, 0, sMAX_IMAGE / 4 + 1)));
  each_instruction([&](const AsmLine& line) {
    if (opcodelist[line.entry].segment != segment) return;
    argument_routine(opcodelist[line.entry], line, &out);
    if (static_cast<std::int64_t>(out.size()) > sMAX_IMAGE / 4) c.diag.report_error(105);
  });
}

template <typename Visit>
void Assembler::each_instruction(Visit visit) {
  if (kept_complete_) {
    for (const SplitInstruction& kept : kept_) visit(kept_instruction(kept));
    return;
  }
  start_keeping();
  std::string_view text;
  while (read_line(text)) {
    const AsmLine line = split_line(text);
    if (line.kind != AsmLine::instruction) continue;
    keep_instruction(line);
    visit(line);
  }
  kept_complete_ = keeping_;
}

void Assembler::start_keeping() {
  text_pos_ = 0;
  kept_.clear();
  kept_complete_ = false;
  // Offsets are kept in 32 bits; a larger text is read again by each pass.
  keeping_ = text_.size() <= std::numeric_limits<std::uint32_t>::max();
}

static_assert(amx::MNEMONIC_COUNT <= std::numeric_limits<std::uint8_t>::max(), "an entry is kept in a byte");

void Assembler::keep_instruction(const AsmLine& line) {
  if (!keeping_) return;
  const auto start = static_cast<std::size_t>(line.text.data() - text_.data());
  // Trimmed text ends with its parameters; none are kept as offset 0 (the word comes first).
  const auto params_offset =
      line.params.empty() ? std::size_t{0} : static_cast<std::size_t>(line.params.data() - line.text.data());
  assert(line.params.empty() ||
         line.params.data() + line.params.size() == line.text.data() + line.text.size());
  if (params_offset > std::numeric_limits<std::uint8_t>::max() ||
      line.text.size() > std::numeric_limits<std::uint16_t>::max()) {
    // A form the compact record cannot hold: the later passes read the text again.
    keeping_ = false;
    kept_.clear();
    kept_.shrink_to_fit();
    return;
  }
  kept_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint16_t>(line.text.size()),
                   static_cast<std::uint8_t>(params_offset), static_cast<std::uint8_t>(line.entry)});
}

Assembler::AsmLine Assembler::kept_instruction(const SplitInstruction& kept) const {
  AsmLine line;
  line.kind = AsmLine::instruction;
  line.text = std::string_view(text_).substr(kept.start, kept.length);
  // The word is not kept: an unknown one ended the first pass already.
  line.params = kept.params_offset == 0 ? std::string_view() : line.text.substr(kept.params_offset);
  line.entry = kept.entry;
  return line;
}

void Assembler::load_text() {
  text_pos_ = 0;
  if (c.staging.take_written_text(text_)) return;
  // Without a complete copy (nothing was kept, or a write of the file failed) the file is what there is. A
  // line is read in pieces; each piece counts up to its first zero byte, as a C string does.
  text_.clear();
  c.host.rewind_asm(c.asm_file);
  char buffer[256];
  while (c.host.read_asm_line(c.asm_file, buffer, sizeof buffer) != nullptr) text_ += buffer;
}

bool Assembler::read_line(std::string_view& line) {
  if (text_pos_ >= text_.size()) return false;
  const std::size_t end = text_.find('\n', text_pos_);
  const std::size_t next = end == std::string::npos ? text_.size() : end + 1;
  line = std::string_view(text_).substr(text_pos_, next - text_pos_);
  text_pos_ = next;
  return true;
}

// Strips the comment and the surrounding white space and splits what is left into a label definition or a
// word and its parameters. An unknown word is fatal here, in whichever pass reads the line first.
Assembler::AsmLine Assembler::split_line(std::string_view text) {
  AsmLine line;
  // Most of the text of a large zero-filled array is this one line: it is recognised whole.
  static constexpr std::string_view zero_line = "dump 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  if (text == zero_line) {
    static const std::size_t dump_entry = amx::find_opcode("dump");
    line.kind = AsmLine::instruction;
    line.text = text.substr(0, text.size() - 1);
    line.word = line.text.substr(0, 4);
    line.params = line.text.substr(5);
    line.entry = dump_entry;
    return line;
  }
  std::string_view s = text;
  if (const std::size_t semicolon = s.find(';'); semicolon != std::string_view::npos)
    s = s.substr(0, semicolon);
  s = trim(s);
  if (s.empty()) return line;
  line.text = s;
  if (s.size() >= 2 && (s[0] == 'l' || s[0] == 'L') && s[1] == '.') {
    line.kind = AsmLine::definition;
    std::string_view p = s.substr(2);
    if (!read_number(p, line.label_number) || !only_white(p)) bad_line(line);
    check_label_number(line);
    return line;
  }
  std::size_t n = 0;
  while (n < s.size() && !is_white(s[n])) ++n;
  line.word = s.substr(0, n);
  line.params = trim(s.substr(n));
  line.entry = amx::find_opcode(line.word);
  if (line.entry == 0) unknown_word(line.word);
  line.kind = AsmLine::instruction;
  return line;
}

void Assembler::check_label_number(const AsmLine& line) {
  if (line.label_number >= static_cast<ucell>(std::max(c.symbols.labnum, 0))) bad_line(line);
}

std::int64_t Assembler::argument_routine(const OpcodeEntry& entry, const AsmLine& line,
                                         std::vector<cell>* out) {
  std::string_view p = line.params;
  auto number = [&]() {
    ucell v = 0;
    if (!read_number(p, v)) bad_line(line);
    return static_cast<cell>(v);
  };
  auto end_of_line = [&]() {
    if (!only_white(p)) bad_line(line);
  };
  auto emit = [&](cell v) {
    if (out != nullptr) out->push_back(v);
  };

  // The fixed-size forms lay out what the instruction table says they take.
  const std::int64_t size = amx::fixed_size(entry.argform);
  switch (entry.argform) {
    case ArgForm::none:
      end_of_line();
      emit(entry.opcode);
      return size;
    case ArgForm::value: {
      const cell v = number();
      end_of_line();
      emit(entry.opcode);
      emit(v);
      return size;
    }
    case ArgForm::value_value: {
      const cell a = number();
      const cell b = number();
      end_of_line();
      emit(entry.opcode);
      emit(a);
      emit(b);
      return size;
    }
    case ArgForm::label: {
      const auto target = static_cast<ucell>(number());
      end_of_line();
      if (out != nullptr) {
        emit(entry.opcode);
        emit(label_address(target, line));
      }
      return size;
    }
    case ArgForm::function_name: {
      std::string_view name;
      if (!read_name(p, name)) bad_line(line);
      end_of_line();
      if (out != nullptr) {
        emit(entry.opcode);
        emit(function_address(name, line));
      }
      return size;
    }
    case ArgForm::value_label: {
      const cell value = number();
      const auto target = static_cast<ucell>(number());
      end_of_line();
      if (out != nullptr) {
        emit(value);
        emit(label_address(target, line));
      }
      return size;
    }
    case ArgForm::number_filename: {
      const cell file_number = number();
      // White space, then the name to the end of the line (the line is trimmed already).
      if (p.empty() || !is_white(p.front())) bad_line(line);
      const std::string_view name = trim(p);
      if (name.empty()) bad_line(line);
      const std::int64_t bytes = debug_name_size(name);
      if (out != nullptr) {
        emit(entry.opcode);
        emit(static_cast<cell>(4 + bytes));  // the bytes after the count: the file number and the name
        emit(file_number);
        put_name(name, *out);
      }
      return debug_record_size(entry.argform, name);
    }
    case ArgForm::symbol_record: {
      std::string_view name;
      if (!read_name(p, name)) bad_line(line);
      const cell address = number();
      const auto vclass = static_cast<ucell>(number());
      const auto ident = static_cast<ucell>(number());
      end_of_line();
      const std::int64_t bytes = debug_name_size(name);
      if (out != nullptr) {
        emit(entry.opcode);
        emit(static_cast<cell>(8 + bytes));  // the bytes after the count: address, class and kind, the name
        emit(address);
        emit(static_cast<cell>(((vclass & 0xffu) << 8) | (ident & 0xffu)));
        put_name(name, *out);
      }
      return debug_record_size(entry.argform, name);
    }
    case ArgForm::values: {
      // The data of a large zero-filled array is mostly such lines: taken whole rather than number by number.
      if (const std::size_t zeros = zero_run_length(p); zeros > 0) {
        if (out != nullptr) out->insert(out->end(), zeros, 0);
        return static_cast<std::int64_t>(zeros * sizeof(cell));
      }
      std::int64_t count = 0;
      while (!only_white(p)) {
        emit(number());
        ++count;
      }
      return count * static_cast<std::int64_t>(sizeof(cell));
    }
    case ArgForm::number:
      number();
      end_of_line();
      return 0;
    case ArgForm::ignored:
      return 0;
  }
  return 0;
}

cell Assembler::label_address(ucell label, const AsmLine& line) {
  if (label >= lbltab.size() || lbltab[label] < 0) bad_line(line);
  return lbltab[label];
}

cell Assembler::function_address(std::string_view name, const AsmLine& line) {
  const auto it = std::lower_bound(functions_.begin(), functions_.end(), name,
                                   [](const NamedFunction& f, std::string_view n) { return f.name < n; });
  if (it == functions_.end() || it->name != name) bad_line(line);
  return it->sym->addr;
}

// A line the assembler cannot read: the generator never writes one, but "#emit" can. It is reported like an
// unknown instruction, with the line's text.
void Assembler::bad_line(const AsmLine& line) {
  unknown_word(line.text);
}

void Assembler::unknown_word(std::string_view word) {
  c.diag.report_error(104, {std::string(word)});
  throw CompilationAbort{2};  // not reached: a fatal error does not return
}

}  // namespace tessera
