// The assembler: reads the assembler text that the code generator wrote, once, and writes the AMX file: the
// header and the five tables from the global symbol table and the name lists, then the code and the initial
// data. The file layout and the encodings belong to the AMX format module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "amx_format.h"
#include "opcodes.h"
#include "staging.h"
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
  // program has no labels.
  std::vector<cell> lbltab;
  // The size of the code in bytes, as laid out when the program has labels; 0 without labels.
  cell codeindex = 0;
  // Set when a write of the AMX file failed.
  bool write_failed = false;

 private:
  // One line of assembler text without its comment and surrounding white space, and where its parameters
  // start (the first non-blank character after the word; the end when there are none).
  struct AsmLine {
    const char* begin;
    const char* params;
    const char* end;
    std::string_view text() const { return {begin, static_cast<std::size_t>(end - begin)}; }
  };

  // A code cell that takes a label's address once every label is placed, or a "call" of a name that no
  // function has: both are reported in text order after the whole text was read, when labels exist.
  struct LabelUse {
    std::string_view text;  // the line, for the message
    std::size_t at = 0;     // index of the cell in the code
    ucell label = 0;
    bool unknown_function = false;
  };

  amx::AmxFile build_amx();
  void build_tables(amx::AmxFile& f);
  void keep_one_function_per_name();
  std::string export_name(const std::string& name);

  // Reads the whole assembler text once: the copy the second pass kept, or else the file.
  void load_text();
  // Reads the text line by line and lays out the code and the data of `f`.
  void read_text(amx::AmxFile& f);
  void define_label(const AsmLine& line, std::vector<cell>& code);
  void lay_out_code(const amx::OpcodeEntry& entry, const AsmLine& line, std::vector<cell>& out);
  void lay_out_data(const AsmLine& line, std::vector<cell>& out);
  void lay_out_zero_lines(cell lines, std::vector<cell>& out);
  void use_label(const AsmLine& line, ucell label, std::vector<cell>& out);
  void use_function(const AsmLine& line, std::string_view name, std::vector<cell>& out);
  // Fills in the label addresses and reports what the reading of the text left for later, in text order.
  void resolve_labels(std::vector<cell>& code);

  [[noreturn]] void bad_line(std::string_view text);
  [[noreturn]] void unknown_word(std::string_view word);

  Compilation& c;
  // The assembler text, read once, and the lines of zeros that the kept copy holds as counts.
  std::string text_;
  std::vector<Staging::ZeroRun> zero_runs_;
  // Set while labels exist: uses of labels and unknown functions wait in `label_uses_` for the end of the
  // text, since a label may be used before its definition.
  bool labels_ = false;
  std::vector<LabelUse> label_uses_;
  // The first line of data that could not be read, or that took the data beyond the largest image: data is
  // reported on after all of the code.
  std::string_view data_error_;
  bool data_too_large_ = false;
  bool data_failed_ = false;
  // The global functions that "call" can name, one per name, sorted by name, while the text is assembled.
  struct NamedFunction {
    std::string_view name;
    const Symbol* sym;
  };
  std::vector<NamedFunction> functions_;
};

}  // namespace tessera
