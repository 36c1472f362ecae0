#include "codegen.h"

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

// An instruction line: a TAB, a mnemonic (shorter than 30 characters), a space, eight digits and a line feed.
class InstructionText {
 public:
  void add(char ch) { text_[length_++] = ch; }
  void add(std::string_view s) {
    assert(length_ + s.size() <= sizeof text_);
    std::memcpy(text_ + length_, s.data(), s.size());
    length_ += s.size();
  }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[48];
  std::size_t length_ = 0;
};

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

HexDigits::HexDigits(cell value) {
  static constexpr char hex[] = "0123456789abcdef";
  auto v = static_cast<ucell>(value);
  do {
    digits[sizeof digits - ++length] = hex[v & 0xf];
    v >>= 4;
  } while (v != 0);
}

bool Codegen::symbolic_info() const {
  return (c.opt.debug_level & 2) != 0;
}
bool Codegen::line_info() const {
  return (c.opt.debug_level & (1 | 2)) != 0;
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

// The instructions are most of what the generator writes: each is put together in a buffer of its own and
// handed to the staging writer in one piece.
void Codegen::emit_instruction(amx::Opcode op) {
  const amx::OpcodeEntry* entry = amx::opcode_entry(op);
  assert(entry != nullptr);
  InstructionText text;
  text.add('\t');
  text.add(entry->mnemonic);
  text.add('\n');
  c.staging.staging_write(text.view());
  code_idx += amx::fixed_size(entry->argform);
}

void Codegen::emit_instruction(amx::Opcode op, cell operand) {
  const amx::OpcodeEntry* entry = amx::opcode_entry(op);
  assert(entry != nullptr);
  InstructionText text;
  text.add('\t');
  text.add(entry->mnemonic);
  text.add(' ');
  text.add(HexDigits(operand).view());
  text.add('\n');
  c.staging.staging_write(text.view());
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
  if (code_bytes + data_bytes > sMAX_IMAGE) c.diag.report_error(105);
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
  put("l.");
  put_value(number);
  // While staging the code address is not known yet: the optimiser may still shrink the code before it.
  if (!c.staging.staging) {
    put("\t\t; ");
    put_value(code_idx);
  }
  put("\n");
  flush_line();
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
  if (!symbolic_info()) return;
  begin_code_segment();
  put("file ");
  put_value(file_number);
  put(" ");
  put(name);
  put("\n");
  flush_line();
  code_idx += static_cast<cell>(debug_record_size(amx::ArgForm::number_filename, name));
}

void Codegen::emit_line_info(int line, int file_number) {
  if (!line_info()) return;
  put("line ");
  put_value(line);
  put(" ");
  put_value(file_number);
  put("\t; ");
  put_value(code_idx);
  put("\n");
  flush_line();
  code_idx += instruction_size(amx::OP_LINE);
}

// The record is written name, address, class, kind: the order the assembler reads.
void Codegen::emit_symbol_info(std::string_view name, int ident, int vclass, cell address) {
  if (!symbolic_info()) return;
  begin_code_segment();
  put("symbol ");
  put(name);
  put(" ");
  put_value(address);
  put(" ");
  put_value(vclass);
  put(" ");
  put_value(ident);
  put("\n");
  flush_line();
  code_idx += static_cast<cell>(debug_record_size(amx::ArgForm::symbol_record, name));
}

void Codegen::emit_srange_info(int level, cell size) {
  if (!symbolic_info()) return;
  begin_code_segment();
  put("srange ");
  put_value(level);
  put(" ");
  put_value(size);
  put("\n");
  flush_line();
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
  local_cells = 0;
}

}  // namespace tessera
