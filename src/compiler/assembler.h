// The assembler: reads the assembler text that the code generator wrote (three times: labels, code, data) and
// writes the AMX file: the header and the five tables from the global symbol table and the name lists, then
// the code and the initial data. The file layout and the encodings belong to the AMX format module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "amx_format.h"
#include "opcodes.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

class Assembler {
 public:
  explicit Assembler(Compilation& c) : c(c) {}

  // assemble_file: assembles the (rewound) assembler file `c.asm_file` into the AMX file `c.binf`. Unknown
  // words and lines that cannot be read are fatal error 104, a failed write fatal error 101 ("disk full").
  void assemble();

  // Entry n holds the code address of label n; it lives while the text is assembled, and stays empty when the
  // program has no labels (the label pass is skipped).
  std::vector<cell> lbltab;
  // The code address the label pass reached.
  cell codeindex = 0;
  // Set when a write of the AMX file failed.
  bool write_failed = false;

 private:
  // One line of assembler text, read and split.
  struct AsmLine {
    enum Kind { blank, definition, instruction } kind = blank;
    std::string_view text;    // without the comment and surrounding white space: for messages
    std::string_view word;    // the mnemonic or directive
    std::string_view params;  // the rest, from its first non-blank character
    ucell label_number = 0;   // the number of a label definition
    std::size_t entry = 0;    // the `opcodelist` index of the word
  };

  // An instruction line as the first pass over the text split it, for the passes after it: where its text
  // and its parameters lie in the text, and its `opcodelist` index.
  struct SplitInstruction {
    std::uint32_t start = 0;
    std::uint16_t length = 0;
    std::uint8_t params_offset = 0;
    std::uint8_t entry = 0;
  };

  amx::AmxFile build_amx();
  void build_tables(amx::AmxFile& f);
  void keep_one_function_per_name();
  std::string export_name(const std::string& name);
  void label_pass();
  void writing_pass(amx::Segment segment, amx::AmxFile& f);

  // Reads the whole assembler text once: the copy the second pass kept, or else the file.
  void load_text();
  // The next line of the text, with its line feed when it has one; false at the end of the text.
  bool read_line(std::string_view& line);
  AsmLine split_line(std::string_view text);
  // The first pass over the text splits every line and keeps its instructions; the passes after it walk what
  // it kept instead of reading the text again. `visit` is called with each instruction line in text order.
  template <typename Visit>
  void each_instruction(Visit visit);
  void start_keeping();
  void keep_instruction(const AsmLine& line);
  AsmLine kept_instruction(const SplitInstruction& kept) const;
  void check_label_number(const AsmLine& line);

  // The argument routines: the size in bytes of the instruction, and its cells when `out` is given.
  std::int64_t argument_routine(const amx::OpcodeEntry& entry, const AsmLine& line, std::vector<cell>* out);
  cell label_address(ucell label, const AsmLine& line);
  cell function_address(std::string_view name, const AsmLine& line);

  [[noreturn]] void bad_line(const AsmLine& line);
  [[noreturn]] void unknown_word(std::string_view word);

  Compilation& c;
  // The assembler text, read once for the three passes, and where the pass reading it stands.
  std::string text_;
  std::size_t text_pos_ = 0;
  // The instruction lines of the text in order, once a pass has read all of it; the lines are kept only while
  // each fits the compact form (`kept_complete_`).
  std::vector<SplitInstruction> kept_;
  bool keeping_ = false;
  bool kept_complete_ = false;
  // The global functions that "call" can name, one per name, sorted by name, while the text is assembled.
  struct NamedFunction {
    std::string_view name;
    const Symbol* sym;
  };
  std::vector<NamedFunction> functions_;
};

}  // namespace tessera
