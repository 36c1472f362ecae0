#include "codegen.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "context.h"

namespace tessera {

namespace {

bool is_ascii_letter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// A size rounded up to a multiple of the alignment.
std::int64_t round_up(std::int64_t bytes, cell align) {
  return (bytes + align - 1) / align * align;
}

// The parts of a user-defined operator's internal name: an optional leading tag number, the operator text and
// a trailing tag number. A leading "-" is unary minus, whose first tag is 0.
struct OperatorName {
  bool unary = false;
  cell tag1 = 0;
  std::string_view text;
  cell tag2 = 0;
};

cell read_decimal(std::string_view name, std::size_t& pos) {
  ucell value = 0;
  while (pos < name.size() && is_digit(name[pos])) value = value * 10 + static_cast<ucell>(name[pos++] - '0');
  return static_cast<cell>(value);
}

OperatorName split_operator_name(std::string_view name) {
  OperatorName op;
  std::size_t pos = 0;
  if (name[0] == '-') {
    op.unary = true;
  } else if (is_digit(name[0])) {
    op.tag1 = read_decimal(name, pos);
  } else {
    op.unary = true;
  }
  const std::size_t text_start = pos;
  while (pos < name.size() && !is_digit(name[pos])) ++pos;
  op.text = name.substr(text_start, pos - text_start);
  op.tag2 = read_decimal(name, pos);
  return op;
}

// The name of a tag number; the public mark of a tag-list entry is not part of its number.
std::string_view tag_name(const ConstList& tag_list, cell tag) {
  for (const ConstEntry* e = tag_list.first(); e != nullptr; e = e->next) {
    if ((e->value & ~PUBLICTAG) == tag) return e->name;
  }
  return {};
}

// A line of fixed parts and numbers: an instruction (a TAB, a mnemonic, a space, up to eight digits and a
// line feed), a label or a line record. The pieces are copied in fixed sizes, which the compiler turns into a
// few moves instead of library calls.
class InstructionText {
 public:
  void add(char ch) { text_[length_++] = ch; }
  void add(std::string_view s) {
    assert(length_ + s.size() <= sizeof text_);
    std::memcpy(text_ + length_, s.data(), s.size());
    length_ += s.size();
  }
  // The first 16 bytes of `padded` hold the piece; `length` of them count.
  void add_padded(const char (&padded)[16], std::size_t length) {
    assert(length_ + sizeof padded <= sizeof text_);
    std::memcpy(text_ + length_, padded, sizeof padded);
    length_ += length;
  }
  // A number as HexDigits writes it.
  void add_hex(cell value) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t count = hex_digit_count(value);
    assert(length_ + count <= sizeof text_);
    auto v = static_cast<ucell>(value);
    for (std::size_t i = count; i-- > 0; v >>= 4) text_[length_ + i] = hex[v & 0xf];
    length_ += count;
  }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[64];
  std::size_t length_ = 0;
};

// The start of each instruction's line, a TAB and the mnemonic, padded to 16 bytes, by opcode.
struct LineStart {
  char text[16] = {};
  std::size_t length = 0;
};

constexpr std::array<LineStart, amx::OP_LAST + 1> line_starts = [] {
  std::array<LineStart, amx::OP_LAST + 1> starts{};
  constexpr std::string_view by_opcode[] = {"",
#define TESSERA_MNEMONIC(num, NAME, text, form) text,
                                            TESSERA_AMX_INSTRUCTIONS(TESSERA_MNEMONIC)
#undef TESSERA_MNEMONIC
  };
  static_assert(std::size(by_opcode) == amx::OP_LAST + 1);
  for (std::size_t op = 1; op < starts.size(); ++op) {
    starts[op].text[0] = '\t';
    for (std::size_t i = 0; i < by_opcode[op].size(); ++i) starts[op].text[i + 1] = by_opcode[op][i];
    starts[op].length = by_opcode[op].size() + 1;
  }
  return starts;
}();

constexpr bool line_starts_fit() {
  for (const LineStart& start : line_starts)
    if (start.length + 1 > sizeof start.text) return false;  // room for the space after the mnemonic
  return true;
}
static_assert(line_starts_fit(), "a mnemonic is longer than the line start holds");

}  // namespace

cell instruction_size(amx::Opcode op) {
  const amx::OpcodeEntry* entry = amx::opcode_entry(op);
  assert(entry != nullptr);
  return amx::fixed_size(entry->argform);
}

std::int64_t debug_record_size(amx::ArgForm form, std::string_view name) {
  assert(form == amx::ArgForm::number_filename || form == amx::ArgForm::symbol_record);
  const std::int64_t fixed_cells = form == amx::ArgForm::symbol_record ? 4 : 3;
  return fixed_cells * static_cast<std::int64_t>(sizeof(cell)) + debug_name_size(name);
}

std::size_t hex_digit_count(cell value) {
  return (static_cast<std::size_t>(std::bit_width(static_cast<ucell>(value) | 1u)) + 3) / 4;
}

HexDigits::HexDigits(cell value) {
  static constexpr char hex[] = "0123456789abcdef";
  auto v = static_cast<ucell>(value);
  do {
    digits[sizeof digits - ++length] = hex[v & 0xf];
    v >>= 4;
  } while (v != 0);
}

void Codegen::flush_line() {
  c.staging.staging_write(line_);
  line_.clear();
}

void Codegen::write_value(cell value, bool newline) {
  put_value(value);
  if (newline) put("\n");
  flush_line();
}

bool Codegen::text_unread() const {
  return c.staging.staging && c.sc_status != statGENERATE;
}

// The instructions are most of what the generator writes: each is put together in a buffer of its own and
// handed to the staging writer in one piece. Where nothing reads the staged text, only its length is counted.
void Codegen::emit_instruction(amx::Opcode op) {
  const amx::OpcodeEntry* entry = amx::opcode_entry(op);
  assert(entry != nullptr);
  if (text_unread()) {
    c.staging.staging_skip(entry->mnemonic.size() + 2, '\t', '\n');
  } else {
    const LineStart& start = line_starts[static_cast<std::size_t>(op)];
    InstructionText text;
    text.add_padded(start.text, start.length);
    text.add('\n');
    c.staging.staging_write(text.view());
  }
  code_idx += amx::fixed_size(entry->argform);
}

void Codegen::emit_instruction(amx::Opcode op, cell operand) {
  const amx::OpcodeEntry* entry = amx::opcode_entry(op);
  assert(entry != nullptr);
  if (text_unread()) {
    c.staging.staging_skip(entry->mnemonic.size() + 3 + hex_digit_count(operand), '\t', '\n');
  } else {
    const LineStart& start = line_starts[static_cast<std::size_t>(op)];
    InstructionText text;
    text.add_padded(start.text, start.length);
    text.add(' ');
    text.add_hex(operand);
    text.add('\n');
    c.staging.staging_write(text.view());
  }
  code_idx += amx::fixed_size(entry->argform);
}

void Codegen::emit_exit_point() {
  assert(code_idx == 0);
  c.staging.staging_write(";program exit point\n");
  emit_instruction(amx::OP_HALT, 0);
}

void Codegen::begin_code_segment() {
  if (curseg == sCODESEG) return;
  c.staging.staging_write("\n");
  put("CODE\t; ");
  put_value(code_idx);
  put("\n");
  flush_line();
  curseg = sCODESEG;
}

void Codegen::begin_data_segment() {
  if (curseg == sDATASEG) return;
  c.staging.staging_write("\n");
  put("DATA\t; ");
  put_value(glb_declared - c.literals.litidx);
  put("\n");
  flush_line();
  curseg = sDATASEG;
}

void Codegen::emit_trailer() {
  const cell align = c.opt.sc_dataalign;
  assert(align > 0 && align % 4 == 0 && align <= sMAX_DATAALIGN);
  assert(c.literals.litidx == 0);
  const std::int64_t code_bytes = round_up(code_idx, align);
  const std::int64_t data_bytes = round_up(std::int64_t{glb_declared} * 4, align);
  // The padding is counted before any of it is written: code and data that it would push past what an AMX
  // image can address are fatal, not a wrapped count.
  if (code_bytes + data_bytes > sMAX_IMAGE) c.diag.report_fatal(Diag::CapacityExceeded);
  if (code_idx != code_bytes) {
    begin_code_segment();
    while (code_idx < code_bytes) c.emitters.emit_nop();
  }
  if (std::int64_t{glb_declared} * 4 != data_bytes) {
    begin_data_segment();
    emit_dump_begin();
    while (std::int64_t{glb_declared} * 4 < data_bytes) {
      c.staging.staging_write("0 ");
      ++glb_declared;
    }
  }
  // The line feed also ends a padding "dump" line.
  put("\nSTKSIZE ");
  put_value(c.opt.stack_size - c.opt.stack_size % align);
  put("\n");
  flush_line();
}

void Codegen::emit_label(int number) {
  assert(number >= 0);
  // While staging the code address is not known yet: the optimiser may still shrink the code before it.
  if (text_unread()) {
    c.staging.staging_skip(3 + hex_digit_count(number), 'l', '\n');
    return;
  }
  if (c.staging.line_unread(c.sc_status)) {
    c.staging.skip_line(2 + hex_digit_count(number) + 4 + hex_digit_count(code_idx) +
                        1);  // "l.N\t\t; address\n"
    return;
  }
  InstructionText text;
  text.add("l.");
  text.add_hex(number);
  if (!c.staging.staging) {
    text.add("\t\t; ");
    text.add_hex(code_idx);
  }
  text.add('\n');
  c.staging.staging_write(text.view());
}

void Codegen::emit_proc(std::string_view function_name) {
  put("\tproc");
  if (c.opt.asm_only) {
    put("\t; ");
    put(function_display_name(function_name));
  }
  put("\n");
  flush_line();
  code_idx += instruction_size(amx::OP_PROC);
}

void Codegen::emit_retn() {
  emit_instruction(amx::OP_RETN);
}

void Codegen::emit_halt(cell exit_code) {
  emit_instruction(amx::OP_HALT, exit_code);
}

void Codegen::emit_blank_line() {
  c.staging.staging_write("\n");
}

void Codegen::emit_frame_align(cell alignment) {
  assert(alignment > 0 && (alignment & (alignment - 1)) == 0);
  emit_instruction(amx::OP_LCTRL, 4);  // the stack pointer
  emit_instruction(amx::OP_CONST_ALT, -alignment);
  emit_instruction(amx::OP_AND);
  emit_instruction(amx::OP_SCTRL, 4);
  emit_instruction(amx::OP_SCTRL, 5);  // the frame pointer
}

void Codegen::emit_stack(cell bytes) {
  if (bytes != 0) emit_instruction(amx::OP_STACK, bytes);
}

void Codegen::emit_heap(cell bytes) {
  if (bytes != 0) emit_instruction(amx::OP_HEAP, bytes);
}

void Codegen::emit_stack_reset(cell offset) {
  assert(offset <= 0);
  emit_instruction(amx::OP_LCTRL, 5);
  if (offset < 0) emit_instruction(amx::OP_ADD_C, offset);
  emit_instruction(amx::OP_SCTRL, 4);
}

void Codegen::emit_dump_begin() {
  c.staging.staging_write("dump ");
}

void Codegen::emit_expr_end() {
  c.staging.staging_write("\t;^;\n");
}

void Codegen::emit_curfile(int file_number) {
  put("curfile ");
  put_value(file_number);
  put("\n");
  flush_line();
}

void Codegen::emit_file_info(std::string_view name, int file_number) {
  if (!c.opt.symbolic_info()) return;
  put_debug_record("file", file_number, name);
  code_idx += static_cast<cell>(debug_record_size(amx::ArgForm::number_filename, name));
}

void Codegen::emit_line_info(int line, int file_number) {
  if (!c.opt.line_info()) return;
  if (c.staging.line_unread(c.sc_status)) {
    // "line L F\t; address\n", counted only.
    c.staging.skip_line(5 + hex_digit_count(line) + 1 + hex_digit_count(file_number) + 3 +
                        hex_digit_count(code_idx) + 1);
  } else {
    // A statement's record: written for every statement, so put together without the line string.
    InstructionText text;
    text.add("line ");
    text.add_hex(line);
    text.add(' ');
    text.add_hex(file_number);
    text.add("\t; ");
    text.add_hex(code_idx);
    text.add('\n');
    c.staging.staging_write(text.view());
  }
  code_idx += instruction_size(amx::OP_LINE);
}

// The record is written name, address, class, kind: the order the assembler reads.
void Codegen::emit_symbol_info(std::string_view name, Ident ident, StorageClass vclass, cell address) {
  if (!c.opt.symbolic_info()) return;
  put_debug_record("symbol", name, address, vclass, ident);
  code_idx += static_cast<cell>(debug_record_size(amx::ArgForm::symbol_record, name));
}

void Codegen::emit_srange_info(int level, cell size) {
  if (!c.opt.symbolic_info()) return;
  put_debug_record("srange", level, size);
  code_idx += instruction_size(amx::OP_SRANGE);
}

std::string Codegen::function_display_name(std::string_view name) const {
  if (name.empty() || is_ascii_letter(name[0]) || name[0] == '_' || name[0] == '@') return std::string(name);
  const OperatorName op = split_operator_name(name);
  std::string shown = "operator";
  shown.append(op.text);
  shown += '(';
  if (!op.unary) {
    shown.append(tag_name(c.tags.tag_list, op.tag1));
    shown += ":,";
  }
  shown.append(tag_name(c.tags.tag_list, op.tag2));
  shown += ":)";
  return shown;
}

void Codegen::reset_pass() {
  code_idx = 0;
  curseg = sNOSEGMENT;
  ntv_funcid = 0;
  glb_declared = 0;
}

}  // namespace tessera
