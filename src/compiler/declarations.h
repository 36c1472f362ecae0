// The top of the parser: the program parse loop, global variables, named constants and enumerations, the
// constant expressions every declaration uses, and the data lines of the data segment.
#pragma once

#include <string>
#include <string_view>

#include "symbols.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct Symbol;

class Declarations {
 public:
  explicit Declarations(Compilation& c) : c(c) {}

  // Parses declarations until the source ends.
  void parse_program();
  // After a class word: a function head, or global variables. `token` is the token just read.
  void declare_function_or_variable(int token, const std::string& name, int tag,
                                    const DeclarationSpecifiers& spec);
  // One global variable declaration with its comma-separated list; `firstname` null when none was read yet.
  void declare_globals(const std::string* firstname, int firsttag, const DeclarationSpecifiers& spec);
  void declare_constant(StorageClass vclass);
  void declare_enum(StorageClass vclass);
  // A "const" or an "enum" declaration after its keyword `token`, at file level or in a block.
  void declare_named_constants(int token, StorageClass vclass);
  // Reads an expression whose value must be known now; true when it was constant. `tag` may be null.
  bool const_expression(cell& value, int* tag);
  // Data lines: the literal pool's cells, and zero cells.
  void dump_literals();
  void dump_zeros(cell count);
  // Appends zero cells to the literal pool until the end of the data is aligned to `numbytes`.
  void align_data(cell numbytes);

  // "#pragma align": the next global or static variable, local array or function is aligned first. Not reset
  // between the passes.
  bool data_align_pending = false;
  // Where the name read after the class words stands, for the declaration that it begins.
  SourcePlace first_name_place;

 private:
  // The class words after "static", "stock" or "public" at file level, up to the name of what they declare.
  void declare_after_class_word(int classword);
  // One variable of a global declaration; false when the rest of the declaration is abandoned.
  bool declare_global_variable(const std::string& name, int tag, DeclarationSpecifiers spec, int fnumber,
                               const SourcePlace& place);
  // Enters a named constant; one declared inside a function belongs to the block that declares it.
  void enter_constant(const std::string& name, cell value, StorageClass vclass, int tag,
                      const SourcePlace& place = {});
  // Writes `lines` copies of `line`, a data line of sixteen zeros.
  void write_zero_lines(cell lines, std::string_view line);

  Compilation& c;
};

// What a diagnostic shows for a token that stands where a name belongs: the name itself, or the token's text.
std::string token_name_text(Compilation& c, int token);

}  // namespace tessera
