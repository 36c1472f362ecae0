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

// Sizes beyond what a reader accepts: each is refused with a message naming the size and the limit, before
// anything of that size is allocated. The file-size rows are refused on the header alone, as amxrun does
// before it reads on; the others at the limit and one past it, so that the limit itself is exact.
TEST(DamagedFiles, SizesBeyondTheLimitsAreRefused) {
  auto file = [](std::size_t code_cells, std::size_t records, bool compact) {
    AmxBuilder b;
    for (std::size_t i = 1; i < code_cells; ++i) b.op(OP_NOP);
    for (std::size_t i = 0; i < records; ++i) b.table_record(Table::tags, static_cast<cell>(i), "t");
    if (compact) b.flags(AMX_FLAG_COMPACT);
    return b.bytes();  // the exit point's halt takes two cells, so code_cells + 1 in all
  };
  auto with_file_size = [](std::vector<std::uint8_t> bytes, cell size) {
    put_cell(bytes, hdr_offset::file_size, size);
    return bytes;
  };
  const ReadLimits small{.max_memory = 64u << 20, .max_code = 64, .max_table_records = 2};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ReadLimits limits;
    std::string message;  // empty: the file is read
  } cases[] = {
      {"file_size of 2 GB",
       with_file_size(file(1, 0, false), 0x7FFFFFFF),
       {},
       "the header's file_size is 2147483647 bytes, more than the " +
           std::to_string(ReadLimits{}.max_file_size()) + " bytes of the largest file within the limits"},
      {"file_size 0",
       with_file_size(file(1, 0, false), 0),
       {},
       "the header's file_size is 0 bytes, less than the 52-byte header"},
      {"negative file_size", with_file_size(file(1, 0, false), -52), {}, "file_size is -52 bytes, less than"},
      {"code at the limit", file(15, 0, false), small, ""},
      {"code past the limit", file(16, 0, false), small,
       "the file has 68 bytes of code, more than the limit of 64"},
      {"compact code past the limit", file(16, 0, true), small,
       "the file has 68 bytes of code, more than the limit of 64"},
      {"tables at the limit", file(1, 2, false), small, ""},
      {"tables past the limit", file(1, 3, false), small,
       "the tables take 72 bytes, more than the limit of 2 records of 24 bytes"},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) {
      EXPECT_NO_THROW(read_amx(c.bytes, c.limits)) << c.name;
      EXPECT_EQ(check_header_alone(c.bytes, c.limits), c.bytes.size()) << c.name;
      continue;
    }
    try {
      read_amx(c.bytes, c.limits);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // The largest file is the one the limits can describe: the header, the tables, and the code and data at
  // five bytes a cell. One byte more is refused on the header alone.
  const ReadLimits limits;
  const auto largest = static_cast<cell>(limits.max_file_size());
  EXPECT_EQ(check_header_alone(with_file_size(file(1, 0, false), largest), limits), limits.max_file_size());
  EXPECT_THROW(check_header_alone(with_file_size(file(1, 0, false), largest + 1), limits), FormatError);
}

}  // namespace
}  // namespace tessera::test
