/*
 * Reads and writes the AMX file format: a fixed header, the tables named by Table holding
 * fixed-size name records, then code and data cells. Cells are stored either as plain
 * little-endian four-byte values or, when the compact flag is set, as a stream of sign-extended
 * 7-bit groups. Writing starts with layout_header, which derives every offset from the sizes in an
 * AmxFile. write_amx then fills one exactly sized buffer and, for the compact form, patches
 * file_size. Reading goes through read_amx, whose Reader checks the header, the table offsets and
 * the section bounds before it decodes tables and cells, and then checks the addresses that point
 * into code and data. Every rejected input ends in a FormatError whose message names the field and
 * its values.
 */
#include "amx_format.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace tessera::amx {
namespace {

// Callers cast cells to ucell first, so a negative cell prints as its unsigned cell pattern
// instead of a sign-extended 64-bit one.
std::string hex(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Every format check reports through here, so all rejections share one exception type; read_tables
// relies on that to catch a record error and re-throw it with the table and offset added.
[[noreturn]] void fail(const std::string& message) {
  throw FormatError(message);
}

}  // namespace

std::string_view table_name(Table t) {
  // In the order of Table.
  static constexpr std::string_view kNames[TABLE_COUNT] = {"public functions", "natives", "libraries",
                                                           "public variables", "tags"};
  // An enum value outside the table range yields "?" instead of reading past kNames.
  const auto index = static_cast<std::size_t>(t);
  return index < TABLE_COUNT ? kNames[index] : "?";
}

std::vector<TableRecord>& AmxFile::table(Table t) {
  // Forwards to the const overload so the switch exists only once; casting the const away from the
  // result is sound because *this is not const here.
  return const_cast<std::vector<TableRecord>&>(static_cast<const AmxFile&>(*this).table(t));
}

const std::vector<TableRecord>& AmxFile::table(Table t) const {
  switch (t) {
    case Table::publics:
      return publics;
    case Table::natives:
      return natives;
    case Table::libraries:
      return libraries;
    case Table::pubvars:
      return pubvars;
    case Table::tags:
      return tags;
  }
  // Reached only for a value outside Table's enumerators; returning tags keeps the function's
  // result defined even then.
  return tags;
}

// Little-endian, low byte first: 0x1234 is stored as 0x34 then 0x12. The caller must keep at + 1
// inside bytes.
void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Converting to ucell first makes the right shifts logical, so -1 writes four 0xff bytes.
void put_cell(std::span<std::uint8_t> bytes, std::size_t at, cell v) {
  const auto u = static_cast<ucell>(v);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The bytes are assembled in an unsigned value and converted to cell only at the end, so a set top
// bit yields a negative cell.
cell get_cell(std::span<const std::uint8_t> bytes, std::size_t at) {
  ucell u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<ucell>(bytes[at + i]) << (8 * i);
  return static_cast<cell>(u);
}

namespace {

// Calls `field(offset, member)` for every header field in file order, so that writing and reading the header
// share one list of where each field lies; `Header` is AmxHeader with or without const.
template <class Header, class Field>
void for_each_header_field(Header& hdr, Field field) {
  field(hdr_offset::file_size, hdr.file_size);
  field(hdr_offset::magic, hdr.magic);
  field(hdr_offset::file_version, hdr.file_version);
  field(hdr_offset::required_version, hdr.required_version);
  field(hdr_offset::flags, hdr.flags);
  field(hdr_offset::defsize, hdr.defsize);
  field(hdr_offset::code_offset, hdr.code_offset);
  field(hdr_offset::data_offset, hdr.data_offset);
  field(hdr_offset::heap_start, hdr.heap_start);
  field(hdr_offset::stack_top, hdr.stack_top);
  field(hdr_offset::main_address, hdr.main_address);
  field(hdr_offset::publics_offset, hdr.publics_offset);
  field(hdr_offset::natives_offset, hdr.natives_offset);
  field(hdr_offset::libraries_offset, hdr.libraries_offset);
  field(hdr_offset::pubvars_offset, hdr.pubvars_offset);
  field(hdr_offset::tags_offset, hdr.tags_offset);
}

// The field's width in the file follows from its type: a byte, 16 bits or a cell.
void put_field(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) { b[at] = v; }
void put_field(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { put_u16(b, at, v); }
void put_field(std::span<std::uint8_t> b, std::size_t at, cell v) { put_cell(b, at, v); }

void get_field(std::span<const std::uint8_t> b, std::size_t at, std::uint8_t& v) { v = b[at]; }
void get_field(std::span<const std::uint8_t> b, std::size_t at, std::uint16_t& v) { v = get_u16(b, at); }
void get_field(std::span<const std::uint8_t> b, std::size_t at, cell& v) { v = get_cell(b, at); }

}  // namespace

// Bytes not covered by any field stay zero from the `{}` initialisation.
std::array<std::uint8_t, AMX_HEADER_SIZE> encode_header(const AmxHeader& hdr) {
  std::array<std::uint8_t, AMX_HEADER_SIZE> b{};
  // `auto v` receives each member by value with its own type, so overload resolution picks the
  // put_field of matching width.
  for_each_header_field(hdr, [&b](std::size_t at, auto v) { put_field(b, at, v); });
  return b;
}

// The span must hold at least AMX_HEADER_SIZE bytes, because decoding does not check its length;
// Reader checks the size before calling.
AmxHeader decode_header(std::span<const std::uint8_t> b) {
  AmxHeader hdr;
  // `auto&` binds to each member, so get_field writes straight into hdr.
  for_each_header_field(hdr, [b](std::size_t at, auto& v) { get_field(b, at, v); });
  return hdr;
}

// A record holds the address as a cell at offset 0 and the name from offset 4.
std::array<std::uint8_t, AMX_DEFSIZE> encode_record(const TableRecord& rec) {
  std::array<std::uint8_t, AMX_DEFSIZE> b{};
  put_cell(b, 0, rec.address);
  // A longer name is cut to AMX_NAME_MAX bytes. The rest of the zeroed array stays zero, and
  // decode_record looks for that zero as the end of the name.
  const std::size_t n = std::min(rec.name.size(), AMX_NAME_MAX);
  std::copy_n(rec.name.begin(), n, b.begin() + 4);
  return b;
}

TableRecord decode_record(std::span<const std::uint8_t> b) {
  TableRecord rec;
  rec.address = get_cell(b, 0);
  const auto name = b.subspan(4, AMX_NAME_FIELD);
  // The name ends at the first zero byte; anything after it in the field is ignored.
  const auto end = std::find(name.begin(), name.end(), 0);
  if (end == name.end()) fail("a table name of 20 bytes has no terminating zero");
  rec.name.assign(name.begin(), end);
  return rec;
}

// The offsets follow one another with no gaps, and cells count four bytes each even in the compact
// form. Example: 2 publics, 1 native, no other records, 10 code cells, 3 data cells and a
// stack_size of 256. Code then starts at AMX_HEADER_SIZE + 3 * AMX_DEFSIZE, data starts 40 bytes
// later, heap_start is 12 bytes after that, and stack_top lies 256 bytes past heap_start.
AmxHeader layout_header(const AmxFile& f) {
  auto bytes_of = [](std::size_t count, std::size_t unit) { return static_cast<cell>(count * unit); };
  AmxHeader hdr;
  hdr.flags = f.flags;
  hdr.publics_offset = static_cast<cell>(AMX_HEADER_SIZE);
  hdr.natives_offset = hdr.publics_offset + bytes_of(f.publics.size(), AMX_DEFSIZE);
  hdr.libraries_offset = hdr.natives_offset + bytes_of(f.natives.size(), AMX_DEFSIZE);
  hdr.pubvars_offset = hdr.libraries_offset + bytes_of(f.libraries.size(), AMX_DEFSIZE);
  hdr.tags_offset = hdr.pubvars_offset + bytes_of(f.pubvars.size(), AMX_DEFSIZE);
  hdr.code_offset = hdr.tags_offset + bytes_of(f.tags.size(), AMX_DEFSIZE);
  hdr.data_offset = hdr.code_offset + bytes_of(f.code.size(), sizeof(cell));
  hdr.heap_start = hdr.data_offset + bytes_of(f.data.size(), sizeof(cell));
  hdr.stack_top = hdr.heap_start + f.stack_size;
  hdr.main_address = f.main_address;
  // In the plain encoding the file ends where the heap begins, because heap and stack take no
  // bytes; write_amx overwrites this value for the compact form.
  hdr.file_size = hdr.heap_start;
  return hdr;
}

namespace {

// The fewest 7-bit groups that hold the value with its sign: the reader sign-extends the first byte it sees, so
// leading groups that only repeat the sign are left out. Most cells are small: one group holds -64 to 63.
std::size_t compact_groups(cell value) {
  // For a negative value, ~v clears the repeated sign bits. So 100 needs two groups (100 >= 64),
  // -65 also needs two (its magnitude is 64), and -64 needs one (magnitude 63). The count stops at
  // five.
  const auto v = static_cast<ucell>(value);
  const ucell magnitude = value < 0 ? ~v : v;
  std::size_t n = 1;
  while (n < 5 && magnitude >= (ucell{1} << (7 * n - 1))) ++n;
  return n;
}

}  // namespace

// Groups go out most significant first, and every byte but the last has bit 7 set to mark that
// another byte follows. For example, 100 encodes as 0x80, 0x64.
CompactCell compact_encode(cell value) {
  const auto v = static_cast<ucell>(value);
  CompactCell out;
  for (std::size_t i = compact_groups(value); i-- > 1;)
    out.bytes[out.length++] = static_cast<std::uint8_t>(((v >> (7 * i)) & 0x7f) | 0x80);
  out.bytes[out.length++] = static_cast<std::uint8_t>(v & 0x7f);
  return out;
}

bool compact_decode(std::span<const std::uint8_t> bytes, std::size_t& pos, cell& value) {
  std::size_t p = pos;
  if (p >= bytes.size()) return false;
  std::uint8_t b = bytes[p++];
  // The first byte's seven bits, sign-extended from their bit 6.
  ucell v = (b & 0x40) != 0 ? (~ucell{0x7f} | (b & 0x7f)) : (b & 0x7f);
  while ((b & 0x80) != 0) {
    // Running out before a byte without bit 7 returns false. pos is left unchanged because only
    // the copy p has advanced.
    if (p >= bytes.size()) return false;
    b = bytes[p++];
    // Each further byte shifts in seven more bits. -65 arrives as 0xff 0x3f: the first byte gives
    // -1, then (-1 << 7) | 0x3f gives -65.
    v = (v << 7) | (b & 0x7f);
  }
  pos = p;
  value = static_cast<cell>(v);
  return true;
}

// Appends the same bytes that put_cells writes for a single cell, growing the vector to fit.
void append_cell(std::vector<std::uint8_t>& out, cell value, bool compact) {
  if (compact) {
    const CompactCell c = compact_encode(value);
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
    return;
  }
  std::array<std::uint8_t, 4> b{};
  put_cell(b, 0, value);
  out.insert(out.end(), b.begin(), b.end());
}

namespace {

// Writes the cells at `out` and returns the end of what was written.
std::uint8_t* put_cells(std::uint8_t* out, const std::vector<cell>& cells, bool compact) {
  if (!compact) {
    for (const cell value : cells) {
      const auto v = static_cast<ucell>(value);
      out[0] = static_cast<std::uint8_t>(v);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      out[2] = static_cast<std::uint8_t>(v >> 16);
      out[3] = static_cast<std::uint8_t>(v >> 24);
      out += 4;
    }
    return out;
  }
  for (const cell value : cells) {
    const auto v = static_cast<ucell>(value);
    for (std::size_t i = compact_groups(value); i-- > 1;)
      *out++ = static_cast<std::uint8_t>(((v >> (7 * i)) & 0x7f) | 0x80);
    *out++ = static_cast<std::uint8_t>(v & 0x7f);
  }
  return out;
}

// The bytes that put_cells writes for these cells.
std::size_t cells_size(const std::vector<cell>& cells, bool compact) {
  // This must agree byte for byte with put_cells, because write_amx sizes its buffer from it and
  // asserts that the writes end exactly at the buffer's end.
  if (!compact) return 4 * cells.size();
  std::size_t size = 0;
  for (const cell value : cells) size += compact_groups(value);
  return size;
}

}  // namespace

std::vector<std::uint8_t> write_amx(const AmxFile& f) {
  const bool compact = (f.flags & AMX_FLAG_COMPACT) != 0;
  AmxHeader hdr = layout_header(f);
  // The buffer is allocated once, at its exact size: a large zero-filled data segment takes one byte a cell in
  // the compact encoding, and a buffer sized for the longest form would fill five.
  const std::size_t tables_end = static_cast<std::size_t>(hdr.code_offset);
  std::vector<std::uint8_t> out(tables_end + cells_size(f.code, compact) + cells_size(f.data, compact));
  const auto header = encode_header(hdr);
  std::uint8_t* at = std::copy(header.begin(), header.end(), out.data());
  // Tables are written in Table order, the same order in which layout_header assigns their
  // offsets.
  for (std::size_t t = 0; t < TABLE_COUNT; ++t) {
    for (const TableRecord& rec : f.table(static_cast<Table>(t))) {
      const auto b = encode_record(rec);
      at = std::copy(b.begin(), b.end(), at);
    }
  }
  at = put_cells(at, f.code, compact);
  at = put_cells(at, f.data, compact);
  // This check disappears when NDEBUG is defined.
  assert(at == out.data() + out.size());
  if (compact) {
    // The other fields keep their uncompressed meaning; only the length tells the real size.
    hdr.file_size = static_cast<cell>(out.size());
    put_cell(out, hdr_offset::file_size, hdr.file_size);
  }
  return out;
}

namespace {

// The checks of read_amx, one concern each, in the order a reader meets the fields.
class Reader {
 public:
  // Keeps a reference to limits, so the ReadLimits must outlive the Reader; read_amx meets this
  // within one call.
  Reader(std::span<const std::uint8_t> bytes, const ReadLimits& limits) : bytes_(bytes), limits_(limits) {}

  // The order matters. Each check relies on the bounds proven before it, read_tables and
  // read_cells index bytes only inside those bounds, and check_addresses needs the decoded sizes.
  ReadAmx read() {
    check_header_fixed_fields();
    check_tables();
    check_sections();
    ReadAmx r;
    r.hdr = hdr_;
    r.file.flags = hdr_.flags;
    r.file.main_address = hdr_.main_address;
    // Never negative: check_sections has already required stack_top >= heap_start.
    r.file.stack_size = hdr_.stack_top - hdr_.heap_start;
    read_tables(r.file);
    read_cells(r.file);
    check_addresses(r.file);
    return r;
  }

 private:
  std::int64_t real_size() const { return static_cast<std::int64_t>(bytes_.size()); }

  void check_header_fixed_fields() {
    // Checked before decode_header, which reads the header bytes without a length check.
    if (bytes_.size() < AMX_HEADER_SIZE)
      fail("the file has " + std::to_string(bytes_.size()) + " bytes, too few for the " +
           std::to_string(AMX_HEADER_SIZE) + "-byte header");
    check_header_alone(bytes_, limits_);
    hdr_ = decode_header(bytes_);
    // The writer stores the real length in file_size for both encodings, so equality is required
    // in both.
    if (hdr_.file_size != real_size())
      fail("the header's file_size is " + std::to_string(hdr_.file_size) + " bytes but the file has " +
           std::to_string(bytes_.size()));
  }

  void check_tables() {
    // The writer never leaves a gap after the header, so any other start is rejected.
    if (hdr_.publics_offset != static_cast<cell>(AMX_HEADER_SIZE))
      fail("publics_offset is " + std::to_string(hdr_.publics_offset) +
           ", expected 52 (right after the header)");
    const std::array<cell, TABLE_COUNT + 1> starts = {hdr_.publics_offset,   hdr_.natives_offset,
                                                      hdr_.libraries_offset, hdr_.pubvars_offset,
                                                      hdr_.tags_offset,      hdr_.code_offset};
    static constexpr std::array<const char*, TABLE_COUNT + 1> fields = {"publics_offset",   "natives_offset",
                                                                        "libraries_offset", "pubvars_offset",
                                                                        "tags_offset",      "code_offset"};
    for (std::size_t t = 0; t < TABLE_COUNT; ++t) {
      // Computed in 64 bits so that subtracting two cells cannot overflow.
      const std::int64_t length = std::int64_t{starts[t + 1]} - starts[t];
      if (length < 0)
        fail(std::string(fields[t + 1]) + " " + std::to_string(starts[t + 1]) + " lies before " + fields[t] +
             " " + std::to_string(starts[t]));
      if (length % AMX_DEFSIZE != 0)
        fail("the " + std::string(table_name(static_cast<Table>(t))) + " table has " +
             std::to_string(length) + " bytes, not a whole number of 24-byte records");
      // Checking each following start against the file end also covers code_offset on the last
      // pass.
      if (std::int64_t{starts[t + 1]} > real_size())
        fail(std::string(fields[t + 1]) + " " + std::to_string(starts[t + 1]) +
             " lies beyond the end of the " + std::to_string(bytes_.size()) + "-byte file");
    }
  }

  void check_sections() {
    auto order = [](cell lower, const char* lower_name, cell upper, const char* upper_name) {
      if (upper < lower)
        fail(std::string(upper_name) + " " + std::to_string(upper) + " lies before " + lower_name + " " +
             std::to_string(lower));
      if ((std::int64_t{upper} - lower) % 4 != 0)
        fail(std::string("from ") + lower_name + " to " + upper_name + " is " +
             std::to_string(std::int64_t{upper} - lower) + " bytes, not a whole number of cells");
    };
    order(hdr_.code_offset, "code_offset", hdr_.data_offset, "data_offset");
    order(hdr_.data_offset, "data_offset", hdr_.heap_start, "heap_start");
    order(hdr_.heap_start, "heap_start", hdr_.stack_top, "stack_top");
    if (compact()) {
      // Each cell takes at least one byte of the compact stream.
      const std::int64_t cells = (std::int64_t{hdr_.heap_start} - hdr_.code_offset) / 4;
      // Example: with code_offset 100 and heap_start 500, the header asks for 100 cells, so at
      // least 100 bytes must follow offset 100.
      if (cells > real_size() - hdr_.code_offset)
        fail("heap_start " + std::to_string(hdr_.heap_start) + " asks for " + std::to_string(cells) +
             " cells of code and data, more than the compact stream of " +
             std::to_string(real_size() - hdr_.code_offset) + " bytes can hold");
    } else if (hdr_.heap_start != real_size()) {
      // In the plain encoding, code and data must exactly fill the rest of the file.
      fail("heap_start is " + std::to_string(hdr_.heap_start) + " but the code and data end the " +
           std::to_string(bytes_.size()) + "-byte file");
    }
  }

  void read_tables(AmxFile& f) const {
    const std::array<cell, TABLE_COUNT + 1> starts = {hdr_.publics_offset,   hdr_.natives_offset,
                                                      hdr_.libraries_offset, hdr_.pubvars_offset,
                                                      hdr_.tags_offset,      hdr_.code_offset};
    for (std::size_t t = 0; t < TABLE_COUNT; ++t) {
      auto& table = f.table(static_cast<Table>(t));
      // Each record lies inside the file, because check_tables proved that every start is at most
      // the file size and every table length is a multiple of AMX_DEFSIZE.
      for (auto at = static_cast<std::size_t>(starts[t]); at < static_cast<std::size_t>(starts[t + 1]);
           at += AMX_DEFSIZE) {
        try {
          // The catch below replaces decode_record's message with one that names the table and the
          // record's file offset.
          table.push_back(decode_record(bytes_.subspan(at, AMX_DEFSIZE)));
        } catch (const FormatError&) {
          fail("the " + std::string(table_name(static_cast<Table>(t))) + " table's record at file offset " +
               std::to_string(at) + " has a name without a terminating zero");
        }
      }
    }
  }

  void read_cells(AmxFile& f) const {
    // These divisions are exact, because check_sections required whole cells between the offsets;
    // the counts are bounded by the limits checked earlier.
    const auto code_cells = static_cast<std::size_t>((hdr_.data_offset - hdr_.code_offset) / 4);
    const auto data_cells = static_cast<std::size_t>((hdr_.heap_start - hdr_.data_offset) / 4);
    f.code.resize(code_cells);
    f.data.resize(data_cells);
    if (!compact()) {
      // Every read stays in range, because check_sections required heap_start to equal the file
      // size.
      for (std::size_t i = 0; i < code_cells; ++i) f.code[i] = get_cell(bytes_, hdr_.code_offset + 4 * i);
      for (std::size_t i = 0; i < data_cells; ++i) f.data[i] = get_cell(bytes_, hdr_.data_offset + 4 * i);
      return;
    }
    // Code and data form one continuous compact stream starting at code_offset; the code ends
    // after code_cells decoded values.
    std::size_t pos = static_cast<std::size_t>(hdr_.code_offset);
    auto decode_into = [&](std::vector<cell>& cells, const char* what) {
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (!compact_decode(bytes_, pos, cells[i]))
          fail(std::string("the compact stream ends inside the ") + what + " (after " + std::to_string(i) +
               " of " + std::to_string(cells.size()) + " cells)");
    };
    decode_into(f.code, "code");
    decode_into(f.data, "data");
    // Trailing bytes are rejected, so the stream exactly fills the file that file_size describes.
    if (pos != bytes_.size())
      fail("the compact stream holds " + std::to_string(bytes_.size() - pos) +
           " bytes after the last cell of the data");
  }

  void check_addresses(const AmxFile& f) const {
    const auto code_size = static_cast<std::int64_t>(f.code.size()) * 4;
    // -1 is accepted as "no main"; any other value must be a byte offset inside the code.
    if (hdr_.main_address != -1 && (hdr_.main_address < 0 || hdr_.main_address >= code_size))
      fail("main_address " + hex(static_cast<ucell>(hdr_.main_address)) + " lies outside the code (" +
           std::to_string(code_size) + " bytes)");
    for (const TableRecord& rec : f.publics)
      if (rec.address < 0 || rec.address >= code_size)
        fail("public function '" + rec.name + "' at " + hex(static_cast<ucell>(rec.address)) +
             " lies outside the code (" + std::to_string(code_size) + " bytes)");
    const auto data_size = static_cast<std::int64_t>(f.data.size()) * 4;
    for (const TableRecord& rec : f.pubvars)
      if (rec.address < 0 || std::int64_t{rec.address} + 4 > data_size)
        fail("public variable '" + rec.name + "' at " + hex(static_cast<ucell>(rec.address)) +
             " lies outside the data (" + std::to_string(data_size) + " bytes)");
  }

  // The compact flag decides how read_cells decodes the cells and how check_sections bounds the
  // file.
  bool compact() const { return (hdr_.flags & AMX_FLAG_COMPACT) != 0; }

  std::span<const std::uint8_t> bytes_;
  const ReadLimits& limits_;
  AmxHeader hdr_;
};

}  // namespace

// Needs only the header bytes, and checks the declared sizes against the limits before anything is
// allocated for them.
std::size_t check_header_alone(std::span<const std::uint8_t> header, const ReadLimits& limits) {
  const AmxHeader hdr = decode_header(header);
  if (hdr.magic != AMX_MAGIC) fail("not an AMX file (magic " + hex(hdr.magic) + ", expected 0xf1e0)");
  if (hdr.file_version != AMX_FILE_VERSION)
    fail("file version " + std::to_string(hdr.file_version) + " is not supported (only version " +
         std::to_string(AMX_FILE_VERSION) + ")");
  if (hdr.required_version > AMX_VERSION)
    fail("the file needs abstract machine version " + std::to_string(hdr.required_version) +
         ", this machine is version " + std::to_string(AMX_VERSION));
  if ((hdr.flags & ~AMX_FLAGS_KNOWN) != 0) fail("unknown flags " + hex(hdr.flags) + " in the header");
  if (hdr.defsize != AMX_DEFSIZE)
    fail("table records of " + std::to_string(hdr.defsize) + " bytes, expected " +
         std::to_string(AMX_DEFSIZE));
  if (hdr.file_size < static_cast<cell>(AMX_HEADER_SIZE))
    fail("the header's file_size is " + std::to_string(hdr.file_size) + " bytes, less than the " +
         std::to_string(AMX_HEADER_SIZE) + "-byte header");
  // file_size is at least the header size here, so the cast to size_t cannot wrap.
  if (static_cast<std::size_t>(hdr.file_size) > limits.max_file_size())
    fail("the header's file_size is " + std::to_string(hdr.file_size) + " bytes, more than the " +
         std::to_string(limits.max_file_size()) + " bytes of the largest file within the limits");
  // The sizes of the parts, before anything is allocated for them: in the compact encoding a byte of the file
  // can stand for four bytes of code or data, and the heap and the stack take no room in the file at all.
  const std::int64_t table_bytes = std::int64_t{hdr.code_offset} - static_cast<std::int64_t>(AMX_HEADER_SIZE);
  if (table_bytes > static_cast<std::int64_t>(limits.max_table_records * AMX_DEFSIZE))
    fail("the tables take " + std::to_string(table_bytes) + " bytes, more than the limit of " +
         std::to_string(limits.max_table_records) + " records of 24 bytes");
  const std::int64_t code = std::int64_t{hdr.data_offset} - hdr.code_offset;
  if (code > static_cast<std::int64_t>(limits.max_code))
    fail("the file has " + std::to_string(code) + " bytes of code, more than the limit of " +
         std::to_string(limits.max_code));
  // Covers data, heap and stack together, since stack_top marks the end of the memory the file
  // asks for.
  const std::int64_t memory = std::int64_t{hdr.stack_top} - hdr.data_offset;
  if (memory > static_cast<std::int64_t>(limits.max_memory))
    fail("the file asks for " + std::to_string(memory) + " bytes of data memory, more than the limit of " +
         std::to_string(limits.max_memory));
  // Returns the declared file_size once it lies between the header size and the limit.
  return static_cast<std::size_t>(hdr.file_size);
}

// Builds a Reader for this one call; it runs all the checks and decoding in read().
ReadAmx read_amx(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
  return Reader(bytes, limits).read();
}

}  // namespace tessera::amx
