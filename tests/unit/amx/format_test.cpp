/*
 * Tests the AMX file format end to end: the compact variable-length cell encoding, the byte layout
 * of the header and the 24-byte table records, the offsets layout_header derives from table and
 * segment sizes, and whole-file round trips through write_amx and read_amx in both plain and
 * compact form. The compact tests check exact bytes, the minimal length for each value, and that a
 * truncated stream is refused without side effects. Most file tests start from
 * file_with_every_table, so the malformed-file table can move known offsets and expect a
 * FormatError whose text names the broken field.
 */
#include "amx_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "amx_builder.h"

namespace tessera::amx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out of compact_encode's view into a vector, so each case can be compared with
// == and printed on failure.
Bytes encoded(cell v) {
  const CompactCell c = compact_encode(v);
  return Bytes(c.view().begin(), c.view().end());
}

TEST(CompactEncoding, KnownCellsBothWays) {
  // The cases show the scheme: 7-bit groups, most significant first, with 0x80 set on every byte
  // but the last, and the sign taken from bit 6 of the first group. So 64 needs a leading zero
  // group (0x80 0x40), because 0x40 alone decodes as -64; and -65, 16319 in 14-bit two's
  // complement, splits into 0x7F and 0x3F.
  const std::pair<cell, Bytes> cases[] = {
      {0, {0x00}},
      {63, {0x3F}},
      {64, {0x80, 0x40}},
      {128, {0x81, 0x00}},
      {-1, {0x7F}},
      {-64, {0x40}},
      {-65, {0xFF, 0x3F}},
      {2147483647, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-2147483647 - 1, {0x88, 0x80, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-0x08000000, {0xC0, 0x80, 0x80, 0x00}},
      {-0x10000000, {0x8F, 0x80, 0x80, 0x80, 0x00}},
  };
  // Each case goes both ways: encoding gives exactly these bytes, and decoding consumes all of
  // them, leaving pos at the end.
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(encoded(value), bytes) << value;
    std::size_t pos = 0;
    cell back = 0;
    ASSERT_TRUE(compact_decode(bytes, pos, back)) << value;
    EXPECT_EQ(back, value);
    EXPECT_EQ(pos, bytes.size());
  }
}

// Checks values on both sides of every power of two and its negation, plus a long pseudo-random
// run. Each must take the fewest bytes its signed width allows, and all of them must decode in
// sequence from one shared stream.
TEST(CompactEncoding, EveryValueComesBackAndNoLongerThanNeeded) {
  std::vector<cell> values;
  for (int bit = 0; bit < 32; ++bit)
    for (int delta = -2; delta <= 2; ++delta) {
      // The arithmetic is done in ucell so it wraps modulo 2^32: at bit 31, base + delta reaches
      // 0x7FFFFFFE through 0x80000002, and 0u - base gives the negated powers without signed
      // overflow.
      const auto base = static_cast<ucell>(1) << bit;
      values.push_back(static_cast<cell>(base + static_cast<ucell>(delta)));
      values.push_back(static_cast<cell>(0u - base + static_cast<ucell>(delta)));
    }
  ucell x = 12345;
  // A fixed-seed linear congruential sequence, so every run checks the same 20000 values.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<cell>(x = x * 1103515245u + 12345u));
  Bytes stream;
  for (cell v : values) {
    const CompactCell c = compact_encode(v);
    // A value that fits in 7k signed bits takes at most k bytes.
    const auto u = static_cast<ucell>(v);
    // For negatives, ~u counts the bits beyond the sign: -1 gives 0 and -65 gives 64, so a value
    // and its one's complement need the same length.
    const ucell magnitude = v < 0 ? ~u : u;
    // fits is the smallest k with magnitude < 2^(7k-1), capped at 5. For 64, 64 >= 2^6 makes it 2,
    // which matches the two bytes in the known cases.
    std::size_t fits = 1;
    while (fits < 5 && magnitude >= (ucell{1} << (7 * fits - 1))) ++fits;
    EXPECT_EQ(c.length, fits) << v;
    // The true argument appends the compact form, so the cells lie back to back with no
    // separators.
    append_cell(stream, v, true);
  }
  // A single pos carried across all decodes checks that each cell ends exactly where the next one
  // starts.
  std::size_t pos = 0;
  for (cell v : values) {
    cell back = 0;
    ASSERT_TRUE(compact_decode(stream, pos, back));
    ASSERT_EQ(back, v);
  }
  // After the last value, no byte may be left over.
  EXPECT_EQ(pos, stream.size());
}

TEST(CompactEncoding, StreamEndingInsideACellIsRefused) {
  // 0x87 opens a five-byte cell, as with 2147483647 above, but only three bytes follow.
  const Bytes cut = {0x87, 0xFF, 0xFF};
  std::size_t pos = 0;
  cell v = 7;
  EXPECT_FALSE(compact_decode(cut, pos, v));
  // On failure, both pos and the output must stay as they were, so the caller can report the
  // position without rolling anything back.
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(v, 7);
  // An empty stream is refused as well.
  EXPECT_FALSE(compact_decode(Bytes{}, pos, v));
}

TEST(Header, FieldsSitAtTheirOffsetsLittleEndian) {
  AmxHeader h;
  h.file_size = 0x01020304;
  h.flags = 0x0007;
  h.code_offset = 0x11;
  h.data_offset = 0x22;
  h.heap_start = 0x33;
  h.stack_top = 0x44;
  h.main_address = -1;
  h.publics_offset = 0x55;
  h.natives_offset = 0x66;
  h.libraries_offset = 0x77;
  h.pubvars_offset = 0x88;
  h.tags_offset = 0x99;
  const auto b = encode_header(h);
  // file_size is followed by six bytes encode_header writes itself rather than taking from h, then
  // flags as 16 bits, the record size 24, and ten 4-byte little-endian cells. main_address -1
  // shows as four 0xFF bytes, for 52 bytes in all.
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0xE0, 0xF1, 6, 6, 7, 0, 24, 0,
                          0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0x44, 0, 0, 0,
                          0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0, 0, 0, 0x66, 0, 0, 0, 0x77, 0, 0, 0,
                          0x88, 0, 0, 0, 0x99, 0, 0, 0};
  EXPECT_EQ(Bytes(b.begin(), b.end()), expected);
  // Decoding must give back a header equal to the one encoded, including the fields encode_header
  // set itself.
  EXPECT_EQ(decode_header(b), h);
}

TEST(Header, RecordNamesAreCutTo19AndZeroFilled) {
  // A record is a 4-byte address cell followed by a name field. A 25-character name keeps only its
  // first 19 characters, so the terminator at byte 23 still fits in 24 bytes.
  const auto b = encode_record({0x1234, "a_name_of_25_characters__"});
  EXPECT_EQ(get_cell(b, 0), 0x1234);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 23), "a_name_of_25_charac");
  EXPECT_EQ(b[23], 0);
  EXPECT_EQ(decode_record(b), (TableRecord{0x1234, "a_name_of_25_charac"}));
  const auto short_name = encode_record({0, "ab"});
  // Bytes 4 and 5 hold "ab", and everything from byte 6 to the end of the record must be zero.
  for (std::size_t i = 6; i < AMX_DEFSIZE; ++i) EXPECT_EQ(short_name[i], 0) << i;
}

TEST(Layout, ProgramWithoutTablesHasEveryOffsetAt52) {
  AmxFile f;
  f.code = {OP_HALT, 0};
  f.stack_size = 16384;
  // With no tables, every table and the code start right after the 52-byte header. The 8 code
  // bytes put data at 60, an empty data segment puts the heap there too, and the stack adds
  // stack_size on top.
  const AmxHeader h = layout_header(f);
  for (cell offset : {h.publics_offset, h.natives_offset, h.libraries_offset, h.pubvars_offset, h.tags_offset,
                      h.code_offset})
    EXPECT_EQ(offset, 52);
  EXPECT_EQ(h.data_offset, 60);
  EXPECT_EQ(h.heap_start, 60);
  EXPECT_EQ(h.stack_top, 60 + 16384);
  EXPECT_EQ(h.main_address, -1);
  // In a plain file, the file ends where the heap begins.
  EXPECT_EQ(h.file_size, h.heap_start);
}

// Eight records in total (2 publics, 2 natives, 1 library, 1 public variable, 2 tags), 8 code
// cells (32 bytes) and 4 data cells (16 bytes). The code holds INT_MIN and one tag has high bits
// set, so extreme cells cross the encoders.
AmxFile file_with_every_table() {
  AmxFile f;
  f.flags = AMX_FLAG_CHAR16 | AMX_FLAG_DEBUG;
  f.main_address = 8;
  f.stack_size = 64;
  f.publics = {{8, "main"}, {16, "a_public_of_19_char"}};
  f.natives = {{0, "print"}, {0, "printf"}};
  f.libraries = {{2, "console"}};
  f.pubvars = {{4, "counter"}};
  f.tags = {{3, "Float"}, {0x40000005, "Meter"}};
  f.code = {OP_HALT, 0, OP_PROC, OP_CONST_PRI, -2147483647 - 1, OP_RETN, OP_NOP, OP_NOP};
  f.data = {1, -1, 64, 0x12345678};
  return f;
}

TEST(Layout, OffsetsFollowTheTableCounts) {
  // Worked offsets: publics 52, natives 100, libraries 148, public variables 172, tags 196, code
  // 244, data 276, heap 292 and stack top 356.
  const AmxHeader h = layout_header(file_with_every_table());
  EXPECT_EQ(h.publics_offset, 52);
  EXPECT_EQ(h.natives_offset, 52 + 2 * 24);
  EXPECT_EQ(h.libraries_offset, 52 + 4 * 24);
  EXPECT_EQ(h.pubvars_offset, 52 + 5 * 24);
  EXPECT_EQ(h.tags_offset, 52 + 6 * 24);
  EXPECT_EQ(h.code_offset, 52 + 8 * 24);
  EXPECT_EQ(h.data_offset, h.code_offset + 32);
  EXPECT_EQ(h.heap_start, h.data_offset + 16);
  EXPECT_EQ(h.stack_top, h.heap_start + 64);
  // CHAR16 | DEBUG comes out as 3.
  EXPECT_EQ(h.flags, 3);
}

TEST(WholeFile, PlainAndCompactFilesReadBackAsWritten) {
  for (const bool compact : {false, true}) {
    AmxFile f = file_with_every_table();
    // Compact adds one flag bit, giving 7 at the check below.
    if (compact) f.flags |= AMX_FLAG_COMPACT;
    const Bytes bytes = write_amx(f);
    const ReadAmx r = read_amx(bytes);
    EXPECT_EQ(r.file, f) << compact;
    EXPECT_EQ(r.hdr.file_size, static_cast<cell>(bytes.size()));
    EXPECT_EQ(r.hdr.flags, compact ? 7 : 3);
    // The header read back equals the layout's, apart from file_size, which is the actual byte
    // count.
    AmxHeader expected = layout_header(f);
    expected.file_size = static_cast<cell>(bytes.size());
    EXPECT_EQ(r.hdr, expected);
    if (compact) {
      // Compact code and data are written shorter than their in-memory size, so the file ends
      // before heap_start.
      EXPECT_LT(bytes.size(), static_cast<std::size_t>(expected.heap_start));
    } else {
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(expected.heap_start));
      // code_offset + 16 is the fifth code cell, INT_MIN, stored as a plain 4-byte cell.
      EXPECT_EQ(get_cell(bytes, static_cast<std::size_t>(expected.code_offset) + 16), -2147483647 - 1);
    }
  }
}

// --- Files that do not fit -------------------------------------------------------------------------------------

struct Malformed {
  const char* name;
  bool compact;
  std::function<void(Bytes&)> mutate;
  // This only has to be a substring of what() for the case to pass.
  const char* message;  // a part of the FormatError's text
};

void set_cell(Bytes& b, std::size_t at, cell v) { put_cell(b, at, v); }
cell field(const Bytes& b, std::size_t at) { return get_cell(b, at); }
// Cuts or extends the file and keeps file_size telling its length, so that a later check has to find it.
void resize_keeping_size_field(Bytes& b, std::size_t n) {
  // resize pads any new bytes with zeros, and the patched file_size matches, so the size check
  // passes and a later check must catch the change.
  b.resize(n, 0);
  set_cell(b, hdr_offset::file_size, static_cast<cell>(n));
}

TEST(WholeFile, MalformedFilesAreRefusedWithAMessageNamingTheFault) {
  // natives_offset - 12 leaves the publics span at 36 bytes, not a whole number of records.
  // Writing -8 at AMX_HEADER_SIZE hits the first publics record, 'main'. The compact cut leaves 3
  // of the 4 data cells.
  const Malformed cases[] = {
      {"shorter than a header", false, [](Bytes& b) { b.resize(51); }, "too few for the 52-byte header"},
      {"empty", false, [](Bytes& b) { b.clear(); }, "0 bytes"},
      {"magic", false, [](Bytes& b) { put_u16(b, hdr_offset::magic, 0xF1E1); }, "not an AMX file"},
      {"file version", false, [](Bytes& b) { b[hdr_offset::file_version] = 7; }, "file version 7"},
      {"required version", false, [](Bytes& b) { b[hdr_offset::required_version] = 9; }, "version 9"},
      {"flags", false, [](Bytes& b) { put_u16(b, hdr_offset::flags, 0x10); }, "unknown flags"},
      {"record size", false, [](Bytes& b) { put_u16(b, hdr_offset::defsize, 20); }, "records of 20 bytes"},
      {"truncated", false, [](Bytes& b) { b.pop_back(); }, "file_size"},
      {"trailing bytes", false, [](Bytes& b) { b.push_back(0); }, "file_size"},
      {"truncated, size patched", false, [](Bytes& b) { resize_keeping_size_field(b, b.size() - 4); },
       "heap_start"},
      {"publics not after the header", false,
       [](Bytes& b) { set_cell(b, hdr_offset::publics_offset, 56); }, "publics_offset"},
      {"partial record", false,
       [](Bytes& b) { set_cell(b, hdr_offset::natives_offset, field(b, hdr_offset::natives_offset) - 12); },
       "not a whole number of 24-byte records"},
      {"tables out of order", false,
       [](Bytes& b) { set_cell(b, hdr_offset::libraries_offset, field(b, hdr_offset::natives_offset) - 24); },
       "libraries_offset"},
      {"code beyond the file", false,
       [](Bytes& b) { set_cell(b, hdr_offset::code_offset, field(b, hdr_offset::tags_offset) + 24 * 1000); },
       "beyond the end"},
      {"negative code offset", false, [](Bytes& b) { set_cell(b, hdr_offset::code_offset, -4); },
       "code_offset"},
      {"data before code", false,
       [](Bytes& b) { set_cell(b, hdr_offset::data_offset, field(b, hdr_offset::code_offset) - 4); },
       "data_offset"},
      {"code not whole cells", false,
       [](Bytes& b) { set_cell(b, hdr_offset::data_offset, field(b, hdr_offset::data_offset) - 2); },
       "not a whole number of cells"},
      {"heap start beyond the file", false,
       [](Bytes& b) { set_cell(b, hdr_offset::heap_start, field(b, hdr_offset::heap_start) + 4); },
       "heap_start"},
      {"stack top below heap start", false,
       [](Bytes& b) { set_cell(b, hdr_offset::stack_top, field(b, hdr_offset::heap_start) - 4); }, "stack_top"},
      {"memory beyond the limit", false, [](Bytes& b) { set_cell(b, hdr_offset::stack_top, 0x7FFFFF00); },
       "more than the limit"},
      {"main outside the code", false, [](Bytes& b) { set_cell(b, hdr_offset::main_address, 0x1000); },
       "main_address"},
      {"public outside the code", false, [](Bytes& b) { set_cell(b, AMX_HEADER_SIZE, -8); },
       "public function 'main'"},
      {"public variable outside the data", false,
       [](Bytes& b) { set_cell(b, static_cast<std::size_t>(field(b, hdr_offset::pubvars_offset)), 16); },
       "public variable 'counter'"},
      {"name without terminator", false,
       [](Bytes& b) {
         // Skips the 4-byte address cell of the first natives record to reach its name field.
         const auto at = static_cast<std::size_t>(field(b, hdr_offset::natives_offset)) + 4;
         std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), AMX_NAME_FIELD, 'x');
       },
       "natives table"},
      {"compact stream cut short", true, [](Bytes& b) { resize_keeping_size_field(b, b.size() - 1); },
       "ends inside the data (after 3 of 4 cells)"},
      {"compact stream cut in the code", true,
       [](Bytes& b) { resize_keeping_size_field(b, static_cast<std::size_t>(field(b, hdr_offset::code_offset)) + 3); },
       "more than the compact stream"},
      {"compact stream with bytes after the data", true,
       [](Bytes& b) { resize_keeping_size_field(b, b.size() + 1); }, "after the last cell"},
  };
  // Each case gets a freshly written file, so no mutation leaks into the next case.
  for (const Malformed& m : cases) {
    AmxFile f = file_with_every_table();
    if (m.compact) f.flags |= AMX_FLAG_COMPACT;
    Bytes bytes = write_amx(f);
    m.mutate(bytes);
    try {
      read_amx(bytes);
      // Getting here means read_amx returned normally, which is a failure for every case.
      ADD_FAILURE() << m.name << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(m.message), std::string::npos) << m.name << ": " << e.what();
    }
  }
}

// The stack alone asks for 1 MiB. The default limits accept it, while a limit of half that must be
// refused with a FormatError.
TEST(WholeFile, LimitOnDataMemoryIsTheReadersChoice) {
  AmxFile f;
  f.code = {OP_HALT, 0};
  f.stack_size = 1 << 20;
  const Bytes bytes = write_amx(f);
  EXPECT_NO_THROW(read_amx(bytes));
  EXPECT_THROW(read_amx(bytes, ReadLimits{1 << 19}), FormatError);
}

TEST(WholeFile, BuilderFileRoundTripsThroughBothEncodings) {
  test::AmxBuilder b;
  // The jump target "end" is used before it is defined, so the builder has to resolve the label
  // forward.
  b.label("main").main("main").op(OP_CONST_PRI, 1000).op(OP_JUMP, "end").label("end").op(OP_HALT, 0);
  b.unpacked_string("text");
  const AmxFile plain = b.build();
  // Both files come from the same builder; only the compact flag differs.
  b.flags(AMX_FLAG_COMPACT);
  const AmxFile compact = b.build();
  EXPECT_EQ(read_amx(write_amx(plain)).file, plain);
  EXPECT_EQ(read_amx(write_amx(compact)).file, compact);
  // The compact file's code reads back cell for cell the same as the plain file's, so compaction
  // changes only the bytes on disk.
  EXPECT_EQ(read_amx(write_amx(compact)).file.code, plain.code);
}

}  // namespace
}  // namespace tessera::amx
