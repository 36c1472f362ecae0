// A compilation in its generating pass with the assembler file open, for tests of the code generator: what an
// emitter writes, and the code bytes the assembler will lay out for it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "context.h"
#include "fake_os.h"
#include "opcodes.h"

namespace tessera::test {

// The bytes of code the assembler lays out for assembler text, sized by the assembler's own mnemonic table.
// Fails the test on an unknown mnemonic or on an operand that is not a lowercase hexadecimal number.
inline cell assembled_code_size(std::string_view text) {
  auto is_space = [](char ch) { return ch == ' ' || ch == '\t'; };
  auto is_hex = [](std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  auto words = [&](std::string_view rest) {
    std::vector<std::string_view> list;
    std::size_t pos = 0;
    while (pos < rest.size()) {
      while (pos < rest.size() && is_space(rest[pos])) ++pos;
      std::size_t end = pos;
      while (end < rest.size() && !is_space(rest[end])) ++end;
      if (end > pos) list.push_back(rest.substr(pos, end - pos));
      pos = end;
    }
    return list;
  };
  cell size = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    line = line.substr(0, line.find(';'));
    std::size_t pos = 0;
    while (pos < line.size() && is_space(line[pos])) ++pos;
    line.remove_prefix(pos);
    if (line.empty() || line.starts_with("l.")) continue;
    std::size_t word_end = 0;
    while (word_end < line.size() && !is_space(line[word_end])) ++word_end;
    const std::string_view word = line.substr(0, word_end);
    const amx::OpcodeEntry& entry = amx::opcodelist[amx::find_opcode(word)];
    if (entry.mnemonic.empty()) {
      ADD_FAILURE() << "unknown mnemonic \"" << word << "\"";
      continue;
    }
    if (entry.segment != amx::Segment::code) continue;
    const std::vector<std::string_view> params = words(line.substr(word_end));
    std::size_t numbers = 0;
    switch (entry.argform) {
      case amx::ArgForm::none:
        numbers = 0;
        break;
      case amx::ArgForm::value:
      case amx::ArgForm::label:
      case amx::ArgForm::number:
        numbers = 1;
        break;
      case amx::ArgForm::value_value:
      case amx::ArgForm::value_label:
        numbers = 2;
        break;
      case amx::ArgForm::function_name:
        EXPECT_EQ(params.size(), 1u) << line;
        break;
      case amx::ArgForm::number_filename:
        EXPECT_EQ(params.size(), 2u) << line;
        if (params.size() == 2) size += 12 + ((static_cast<cell>(params[1].size()) + 4) & ~3);
        continue;
      case amx::ArgForm::symbol_record:
        EXPECT_EQ(params.size(), 4u) << line;
        for (std::size_t i = 1; i < params.size(); ++i) EXPECT_TRUE(is_hex(params[i])) << line;
        if (!params.empty()) size += 16 + ((static_cast<cell>(params[0].size()) + 4) & ~3);
        continue;
      default:
        break;
    }
    if (entry.argform != amx::ArgForm::function_name) {
      EXPECT_EQ(params.size(), numbers) << line;
      for (std::string_view p : params) EXPECT_TRUE(is_hex(p)) << line;
    }
    size += amx::fixed_size(entry.argform);
  }
  return size;
}

class CodegenFixture : public ::testing::Test {
 protected:
  CodegenFixture() : c(host, os) {
    c.sc_status = statGENERATE;
    c.asm_name = "t.asm";
    c.asm_file = host.open_asm("t.asm");
  }

  std::string output() const { return host.file("t.asm"); }

  struct Emitted {
    std::string text;  // written to the assembler file
    cell bytes;        // added to code_idx
  };
  // Runs `emit` and returns what it wrote and the bytes it added to code_idx.
  template <typename Emit>
  Emitted emitted(Emit&& emit) {
    const std::size_t before = output().size();
    const cell code_before = c.codegen.code_idx;
    emit();
    return {output().substr(before), c.codegen.code_idx - code_before};
  }

  MemoryHost host;
  FakeOs os;
  Compilation c;
};

}  // namespace tessera::test
