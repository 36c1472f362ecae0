// Fuzz target: the assembler on assembler text, in a compilation at the end of its second pass. The code
// generator counts the code and data it writes and the assembler checks its layout against those counts, so
// the harness counts them the same way from the text first. A file the assembler writes must read back.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codegen.h"
#include "context.h"
#include "fuzz_support.h"
#include "opcodes.h"

namespace {

using namespace tessera;

bool white(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  if (byte < 0x80) return byte == ' ' || (byte >= '\t' && byte <= '\r');
  return std::isspace(byte) != 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view first_word(std::string_view& s) {
  s = trimmed(s);
  std::size_t n = 0;
  while (n < s.size() && !white(s[n])) ++n;
  const std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

// What the code generator would have counted for the text: code bytes, data cells, and the labels.
struct Counts {
  std::int64_t code = 0;
  std::int64_t data = 0;
  std::int64_t labels = 0;
};

Counts count_text(std::string_view text) {
  Counts n;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = trimmed(line.substr(0, line.find(';')));
    if (line.empty()) continue;
    if (line.size() >= 2 && (line[0] == 'l' || line[0] == 'L') && line[1] == '.') {
      // Labels 0 to n - 1 exist for a highest label n - 1 (at most 4096 of them).
      std::uint64_t label = 0;
      for (const char ch : line.substr(2, 8)) {
        const int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (digit < 0) break;
        label = label * 16 + static_cast<std::uint64_t>(digit);
      }
      n.labels = std::max(n.labels, static_cast<std::int64_t>(std::min<std::uint64_t>(label + 1, 4096)));
      continue;
    }
    std::string_view rest = line;
    const std::string_view word = first_word(rest);
    const amx::OpcodeEntry& entry = amx::opcodelist[amx::find_opcode(word)];
    if (entry.argform == amx::ArgForm::values) {
      for (std::string_view r = rest; !first_word(r).empty();) ++n.data;
    } else if (entry.segment == amx::Segment::code) {
      std::string_view name = rest;
      if (entry.argform == amx::ArgForm::number_filename) {
        first_word(name);
        name = trimmed(name);
      } else if (entry.argform == amx::ArgForm::symbol_record) {
        name = first_word(name);
      }
      n.code += entry.argform == amx::ArgForm::number_filename || entry.argform == amx::ArgForm::symbol_record
                    ? debug_record_size(entry.argform, name)
                    : amx::fixed_size(entry.argform);
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The generator writes lines of text: no zero bytes, no carriage returns (a text read drops those of CR LF),
  // none of 256 bytes or more (a line is read in pieces of 255).
  if (text.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) return -1;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end - start >= 255) return -1;
    start = end + 1;
  }
  const Counts counts = count_text(text);

  MemoryHost host;
  test::FakeOs os;
  Compilation c{host, os};
  c.sc_status = statGENERATE;
  c.current_source_name = "prog.sma";
  c.codegen.code_idx = static_cast<cell>(counts.code);
  c.codegen.glb_declared = static_cast<cell>(counts.data);
  c.symbols.labnum = static_cast<int>(counts.labels);
  c.asm_file = host.open_asm("prog.asm");
  c.binf = host.open_binary("prog.amx");
  host.write_asm_line(c.asm_file, text);
  host.rewind_asm(c.asm_file);
  try {
    c.assembler.assemble();
  } catch (const CompilationAbort&) {
    return 0;
  }
  host.close_binary(c.binf, false, "prog.amx");
  host.close_asm(c.asm_file, false, "prog.asm");
  const std::string bytes = host.file("prog.amx");
  try {
    amx::read_amx(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } catch (const amx::FormatError& e) {
    fuzz::finding(std::string("the assembler wrote a file that does not read back: ") + e.what(), text);
  }
  return 0;
}
