// Segments, labels, debug directives and the stack frame of the generated assembler text. The code generator
// builds no instruction list: it writes assembler text through the staging buffer while the parser runs, and
// keeps `code_idx` in step with the bytes the assembler will lay out for that text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "opcodes.h"
#include "symbols.h"
#include "types.h"

namespace tessera {

struct Compilation;

// The digits of a number as the assembler text writes it: the value taken as unsigned 32 bits, lowercase
// hexadecimal, no prefix, no leading zeros, at least one digit (0 is "0", -4 is "fffffffc").
struct HexDigits {
  explicit HexDigits(cell value);
  std::string_view view() const { return {digits + (sizeof digits - length), length}; }
  char digits[8];
  std::size_t length = 0;
};

// The number of digits HexDigits gives a value.
std::size_t hex_digit_count(cell value);

// Bytes a name takes inside a debug record: its length plus a terminating zero, rounded up to whole cells.
constexpr std::int64_t debug_name_size(std::string_view name) {
  return (static_cast<std::int64_t>(name.size()) + 4) & ~std::int64_t{3};
}

// Bytes an instruction takes in the code, from its argument form in the instruction table. The debug records
// "file" and "symbol" are the only ones of variable size: their fixed cells (opcode, byte count, then the
// file number, or the address and the class and kind) and the name padded to whole cells.
cell instruction_size(amx::Opcode op);
std::int64_t debug_record_size(amx::ArgForm form, std::string_view name);

// The largest AMX image in bytes (header, tables, code, data, stack and heap): its addresses are cells.
constexpr std::int64_t sMAX_IMAGE = std::numeric_limits<cell>::max();

// The segments of the assembler text (curseg).
enum : int {
  sNOSEGMENT = 0,  // nothing written yet in this pass
  sCODESEG = 1,
  sDATASEG = 2,
};

class Codegen {
 public:
  explicit Codegen(Compilation& c) : c(c) {}

  // Writes a number of the assembler text, followed by a line feed when asked.
  void write_value(cell value, bool newline);
  // Writes one instruction, "\tmnemonic\n" or "\tmnemonic operand\n", and counts its bytes; the mnemonic and
  // the size come from the instruction table.
  void emit_instruction(amx::Opcode op);
  void emit_instruction(amx::Opcode op, cell operand);

  void emit_exit_point();
  void begin_code_segment();
  void begin_data_segment();
  // Pads code and data to the data alignment and states the stack size; once, at the end of the second pass.
  void emit_trailer();
  void emit_label(int number);
  void emit_proc(std::string_view function_name);
  void emit_retn();
  void emit_halt(cell exit_code);
  void emit_blank_line();
  // Aligns the stack and frame pointers down to `alignment` bytes (a power of two).
  void emit_frame_align(cell alignment);
  // Stack and heap adjustments in bytes; nothing at all for 0.
  void emit_stack(cell bytes);
  void emit_heap(cell bytes);
  // Sets the stack pointer to the frame pointer plus `offset` (not above 0).
  void emit_stack_reset(cell offset);
  void emit_dump_begin();
  void emit_expr_end();
  void emit_curfile(int file_number);

  // Debug directives; each is written only at the debug level that asks for it.
  void emit_file_info(std::string_view name, int file_number);
  void emit_line_info(int line, int file_number);
  void emit_symbol_info(std::string_view name, Ident ident, StorageClass vclass, cell address);
  void emit_srange_info(int level, cell size);

  // The name of a function as users see it: ordinary names unchanged, user-defined operators from their
  // internal names ("5+6" with tags 5 meter and 6 foot is operator+(meter:,foot:)).
  std::string function_display_name(std::string_view name) const;

  // Clears the state below; at the start of each pass.
  void reset_pass();

  cell code_idx = 0;  // the running size of the code segment in bytes
  int curseg = sNOSEGMENT;
  // Native functions numbered so far in this pass; the AMX native table counts the same.
  int ntv_funcid = 0;
  // The size of the global data in cells. The global declarations advance it (a variable's address is
  // glb_declared * 4) and the function definitions add their literals to it; the trailer pads it.
  cell glb_declared = 0;

 private:
  // True in staged mode when nothing will read the staged text: outside the second pass, and in a
  // declaration that the second pass does not generate.
  bool text_unread() const;
  // The line being put together; every emitter writes whole pieces through the staging writer at once.
  void put(std::string_view text) { line_.append(text); }
  void put_value(cell value) { line_.append(HexDigits(value).view()); }
  void put_field(std::string_view name) { put(name); }
  void put_field(cell value) { put_value(value); }
  // A debug record's line in the code segment: the keyword, then each field after a space.
  template <class... Fields>
  void put_debug_record(std::string_view keyword, const Fields&... fields) {
    begin_code_segment();
    put(keyword);
    ((put(" "), put_field(fields)), ...);
    put("\n");
    flush_line();
  }
  void flush_line();

  Compilation& c;
  std::string line_;
};

}  // namespace tessera
