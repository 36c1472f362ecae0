// Files damaged at random: reading, loading and listing each either works or reports the fault; nothing
// crashes or reads outside the file (the sanitizer build checks the second half of that).
#include <gtest/gtest.h>

#include <sstream>

#include "amx_builder.h"
#include "disasm.h"
#include "machine.h"
#include "natives.h"

namespace tessera::test {
namespace {

using namespace amx;

std::vector<std::uint8_t> sample(bool compact) {
  AmxBuilder b;
  const cell print = b.native("print");
  const cell text = b.packed_string("damaged");
  b.table_record(Table::tags, 1, "Float");
  b.debug_record(OP_FILE, {0}, "sample.sma");
  b.label("main").main("main").op(OP_PROC).op(OP_LINE, 1, 0)
      .op(OP_PUSH_C, text).op(OP_PUSH_C, 4).op(OP_SYSREQ_C, print).op(OP_STACK, 8)
      .op(OP_LOAD_S_PRI, 12).op(OP_SWITCH, "table")
      .label("one").op(OP_JUMP, "done")
      .label("table").casetbl("done", {{1, "one"}, {2, "done"}})
      .label("done").op(OP_ZERO_PRI).op(OP_RETN);
  b.public_function("entry", "main");
  b.stack_cells(32);
  if (compact) b.flags(AMX_FLAG_COMPACT);
  return b.bytes();
}

TEST(DamagedFiles, EveryDamageIsReportedOrHarmless) {
  std::uint32_t seed = 2024;
  auto random = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  int refused_by_reader = 0, refused_by_loader = 0, loaded = 0;
  for (const bool compact : {false, true}) {
    const std::vector<std::uint8_t> original = sample(compact);
    for (int round = 0; round < 3000; ++round) {
      std::vector<std::uint8_t> bytes = original;
      const std::uint32_t changes = 1 + random(4);
      for (std::uint32_t i = 0; i < changes; ++i) {
        const std::uint32_t at = random(static_cast<std::uint32_t>(bytes.size()));
        switch (random(4)) {
          case 0: bytes[at] = static_cast<std::uint8_t>(random(256)); break;
          case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << random(8)); break;
          case 2: bytes.resize(at); break;
          default: bytes[at] = 0xFF; break;
        }
        if (bytes.empty()) break;
      }
      ReadAmx amx;
      try {
        amx = read_amx(bytes);
      } catch (const FormatError&) {
        ++refused_by_reader;
        continue;
      }
      std::ostringstream listing;
      disassemble(listing, amx, "damaged.amx");
      EXPECT_FALSE(listing.str().empty());
      std::ostringstream out;
      std::istringstream in;
      try {
        Machine machine(amx.file, host_natives(out, in));
        ++loaded;
      } catch (const LoadError&) {
        ++refused_by_loader;
      }
    }
  }
  // Each path was taken: the damage reached the reader, the loader and files that still load.
  EXPECT_GT(refused_by_reader, 0);
  EXPECT_GT(refused_by_loader, 0);
  EXPECT_GT(loaded, 0);
}

// A "file" or "symbol" record whose byte count leaves no room for its numbers, at the end of the code: the
// listing shows it as undecodable instead of reading the numbers from beyond the code.
TEST(DamagedFiles, DebugRecordsTooShortForTheirNumbersAreListedAsUndecodable) {
  const struct {
    Opcode op;
    cell count;
  } cases[] = {{OP_FILE, 0}, {OP_SYMBOL, 0}, {OP_SYMBOL, 4}};
  for (const auto& k : cases) {
    AmxBuilder b;
    b.raw(k.op).raw(k.count);
    for (cell i = 0; i < k.count / 4; ++i) b.raw(0x41);
    std::ostringstream listing;
    disassemble(listing, read_amx(b.bytes()), "short.amx");
    const std::string expected = "00000008\t" + std::string(opcode_entry(k.op)->mnemonic) + "\t; cannot be decoded";
    EXPECT_NE(listing.str().find(expected), std::string::npos) << "byte count " << k.count << "\n" << listing.str();
  }
}

}  // namespace
}  // namespace tessera::test
