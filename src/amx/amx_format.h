// The AMX file: a 52-byte header, five tables of 24-byte records, then the code and the initial data, either
// as plain little-endian cells or in the compact encoding. Writing (for the assembler and for test builders)
// and reading with every field checked against the file's real size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::amx {

using cell = std::int32_t;
using ucell = std::uint32_t;

constexpr std::size_t AMX_HEADER_SIZE = 52;
constexpr std::uint16_t AMX_MAGIC = 0xF1E0;
constexpr std::uint8_t AMX_FILE_VERSION = 6;  // the file layout written and read here
constexpr std::uint8_t AMX_VERSION = 6;       // the machine version: files requiring more are refused
constexpr std::uint16_t AMX_DEFSIZE = 24;     // bytes of one table record
constexpr std::size_t AMX_NAME_FIELD = 20;    // bytes of a record's name field
constexpr std::size_t AMX_NAME_MAX = AMX_NAME_FIELD - 1;  // characters of a name in a record

// The header's flags.
constexpr std::uint16_t AMX_FLAG_CHAR16 = 0x01;   // characters are 16 bits
constexpr std::uint16_t AMX_FLAG_DEBUG = 0x02;    // symbolic debug records present
constexpr std::uint16_t AMX_FLAG_COMPACT = 0x04;  // code and data in the compact encoding
constexpr std::uint16_t AMX_FLAGS_KNOWN = AMX_FLAG_CHAR16 | AMX_FLAG_DEBUG | AMX_FLAG_COMPACT;

// Byte offsets of the header fields.
namespace hdr_offset {
constexpr std::size_t file_size = 0;
constexpr std::size_t magic = 4;
constexpr std::size_t file_version = 6;
constexpr std::size_t required_version = 7;
constexpr std::size_t flags = 8;
constexpr std::size_t defsize = 10;
constexpr std::size_t code_offset = 12;
constexpr std::size_t data_offset = 16;
constexpr std::size_t heap_start = 20;
constexpr std::size_t stack_top = 24;
constexpr std::size_t main_address = 28;
constexpr std::size_t publics_offset = 32;
constexpr std::size_t natives_offset = 36;
constexpr std::size_t libraries_offset = 40;
constexpr std::size_t pubvars_offset = 44;
constexpr std::size_t tags_offset = 48;
}  // namespace hdr_offset

struct AmxHeader {
  cell file_size = 0;
  std::uint16_t magic = AMX_MAGIC;
  std::uint8_t file_version = AMX_FILE_VERSION;
  std::uint8_t required_version = AMX_VERSION;
  std::uint16_t flags = 0;
  std::uint16_t defsize = AMX_DEFSIZE;
  cell code_offset = 0;
  cell data_offset = 0;
  cell heap_start = 0;
  cell stack_top = 0;
  cell main_address = -1;
  cell publics_offset = 0;
  cell natives_offset = 0;
  cell libraries_offset = 0;
  cell pubvars_offset = 0;
  cell tags_offset = 0;

  bool operator==(const AmxHeader&) const = default;
};

// One record of any of the five tables.
struct TableRecord {
  cell address = 0;
  std::string name;  // at most 19 characters

  bool operator==(const TableRecord&) const = default;
};

// The five tables, in file order.
enum class Table { publics, natives, libraries, pubvars, tags };
constexpr std::size_t TABLE_COUNT = 5;
std::string_view table_name(Table t);

// What an AMX file holds; the header's offsets follow from it (`layout_header`).
struct AmxFile {
  std::uint16_t flags = 0;  // AMX_FLAG_*; AMX_FLAG_COMPACT selects the encoding when writing
  cell main_address = -1;   // code address of "main", -1 when there is none
  cell stack_size = 0;      // bytes from heap_start to stack_top: the heap and the stack
  std::vector<TableRecord> publics, natives, libraries, pubvars, tags;
  std::vector<cell> code;
  std::vector<cell> data;

  std::vector<TableRecord>& table(Table t);
  const std::vector<TableRecord>& table(Table t) const;
  bool operator==(const AmxFile&) const = default;
};

// A file that cannot be read: the message says which field or part does not fit.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- Little-endian fields -------------------------------------------------------------------------------------

void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v);
void put_cell(std::span<std::uint8_t> bytes, std::size_t at, cell v);
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at);
cell get_cell(std::span<const std::uint8_t> bytes, std::size_t at);

// --- Header and records ---------------------------------------------------------------------------------------

std::array<std::uint8_t, AMX_HEADER_SIZE> encode_header(const AmxHeader& hdr);
// Requires at least AMX_HEADER_SIZE bytes.
AmxHeader decode_header(std::span<const std::uint8_t> bytes);

// The record's name is cut to 19 characters and zero-filled.
std::array<std::uint8_t, AMX_DEFSIZE> encode_record(const TableRecord& rec);
// Requires AMX_DEFSIZE bytes; throws FormatError when the name field holds no terminating zero.
TableRecord decode_record(std::span<const std::uint8_t> bytes);

// Every header field as the content of f lays it out; file_size is heap_start (the plain encoding's length).
AmxHeader layout_header(const AmxFile& f);

// --- The compact encoding -------------------------------------------------------------------------------------

// A cell's compact form: 1 to 5 bytes, the last without the top bit.
struct CompactCell {
  std::array<std::uint8_t, 5> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};
CompactCell compact_encode(cell value);
// Reads one cell at `pos` and advances it; false (pos unchanged) when the bytes end inside the cell.
bool compact_decode(std::span<const std::uint8_t> bytes, std::size_t& pos, cell& value);

// The cell writer: appends a cell in the plain or the compact encoding.
void append_cell(std::vector<std::uint8_t>& out, cell value, bool compact);

// --- Whole files ----------------------------------------------------------------------------------------------

// The bytes of the file, in the encoding its flags select.
std::vector<std::uint8_t> write_amx(const AmxFile& f);

// What a reader accepts, so that a file cannot make it allocate without bound. A file may be damaged or
// hostile: every size it declares is checked against these before anything of that size is allocated.
struct ReadLimits {
  // Largest data memory (initial data, heap and stack) a file may ask for, in bytes.
  std::size_t max_memory = 64u * 1024 * 1024;
  // Largest code, in bytes as the plain encoding counts them. A loaded machine holds up to five bytes per
  // byte of code (the cells, the decoded instructions and the two address maps): some 320 MB at this limit,
  // for a file of nothing but one-cell instructions.
  std::size_t max_code = 64u * 1024 * 1024;
  // Most records in the five tables together.
  std::size_t max_table_records = 1u << 20;

  // The longest file these limits let through: the header, the tables, and the code and initial data in the
  // compact encoding's worst case of five bytes a cell.
  std::size_t max_file_size() const {
    return AMX_HEADER_SIZE + max_table_records * AMX_DEFSIZE + (max_code + max_memory) / 4 * 5;
  }
};

// A file as read: its header exactly as stored, and its content.
struct ReadAmx {
  AmxHeader hdr;
  AmxFile file;
};

// The checks that need only the header: magic, versions, flags, record size, a file_size no smaller than the
// header and no larger than the limits allow, and tables, code and data memory within the limits. A file can
// be refused after its first 52 bytes, before the rest is read. Returns the file_size the header states.
// Requires at least AMX_HEADER_SIZE bytes; throws FormatError.
std::size_t check_header_alone(std::span<const std::uint8_t> header, const ReadLimits& limits = {});

// Reads a whole file, checking the magic, the versions, the flags, the record size and every size and offset
// against the real length of `bytes`. Throws FormatError with a one-line message.
ReadAmx read_amx(std::span<const std::uint8_t> bytes, const ReadLimits& limits = {});

}  // namespace tessera::amx
