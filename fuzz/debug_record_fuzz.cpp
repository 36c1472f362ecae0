/*
 * Fuzzes the debug records of an AMX file. The file as read goes through check; then eight
 * operands of its file, line, symbol and range records are overwritten with values picked by the
 * input's bytes, and the result is checked again. check reads the debug info and tests that
 * function ranges are ordered and lie inside the code, that locals index real symbols, and that
 * address lookups agree with those ranges. It then runs main under a budget and builds a source
 * report. each_instruction locates the records, so opcodes and byte counts are never mutated.
 */
#include "debug_record_fuzz.h"

#include <string>

#include "debug_info.h"
#include "fuzz_support.h"
#include "opcodes.h"
#include "source_report.h"

namespace tessera::fuzz {
namespace {

// Walks the code by instruction, calling `visit(at, length)` for each; stops at what cannot be decoded.
template <typename Visit>
void each_instruction(const std::vector<cell>& c, Visit visit) {
  for (std::size_t at = 0; at < c.size();) {
    const amx::OpcodeEntry* e = amx::opcode_entry(c[at]);
    if (e == nullptr) return;
    // An instruction is its opcode plus one operand by default. A debug record holds a byte count
    // and then that many bytes, so a count of 8 gives 2 + 2 = 4 cells.
    std::size_t length = 2;
    if (e->argform == amx::ArgForm::none) length = 1;
    if (e->argform == amx::ArgForm::value_value) length = 3;
    if (e->argform == amx::ArgForm::number_filename || e->argform == amx::ArgForm::symbol_record) {
      if (at + 1 >= c.size() || c[at + 1] < 4 || c[at + 1] % 4 != 0) return;
      length = 2 + static_cast<std::size_t>(c[at + 1] / 4);
    }
    // A case table with a count of 2 spans 3 + 2 * 2 = 7 cells.
    if (c[at] == amx::OP_CASETBL) {
      if (at + 1 >= c.size() || c[at + 1] < 0 || c[at + 1] > static_cast<cell>(c.size())) return;
      length = 3 + 2 * static_cast<std::size_t>(c[at + 1]);
    }
    // A truncated instruction at the end of the code ends the walk rather than being read past the
    // vector.
    if (length > c.size() - at) return;
    visit(at, length);
    at += length;
  }
}

// The values that make records lie: near the code's and the data's limits, negative, small.
cell interesting(std::uint8_t pick, const amx::AmxFile& f, cell old) {
  switch (pick % 8) {
    // The arithmetic is done unsigned, so an old value of 0x7fffffff wraps instead of overflowing
    // a signed cell.
    case 0: return static_cast<cell>(static_cast<amx::ucell>(old) + 1u);  // wrapping, as a damaged file may
    case 1: return static_cast<cell>(static_cast<amx::ucell>(old) - 4u);
    case 2: return static_cast<cell>(f.code.size() * 4);
    case 3: return static_cast<cell>(f.data.size() * 4);
    case 4: return -1;
    case 5: return 0;
    case 6: return static_cast<cell>(0x7fffffff);
    // Reached for picks of 7 modulo 8: a pick of 7 gives 16, a pick of 255 gives 1008.
    default: return static_cast<cell>(pick) * 4 - 12;
  }
}

void check(const amx::AmxFile& file) {
  const amx::DebugInfo info = amx::DebugInfo::read(file);
  const cell code_end = static_cast<cell>(file.code.size() * 4);
  cell previous_end = 0;
  for (const amx::DebugFunction& fn : info.functions()) {
    // previous_end holds the last function's end, so overlapping or unsorted ranges are caught.
    if (fn.start < previous_end || fn.end <= fn.start || fn.end > code_end)
      finding("debug functions out of order or outside the code", fn.name);
    previous_end = fn.end;
    for (const std::size_t index : fn.locals)
      if (index >= info.symbols().size()) finding("a function's local is no symbol", fn.name);
    (void)info.variables_at(fn, fn.end - 4);
  }
  for (cell a = 0; a < code_end; a += 4) {
    const amx::DebugFunction* fn = info.function_at(a);
    if (fn != nullptr && (a < fn->start || a >= fn->end)) finding("function_at answers another range", fn->name);
    if (const auto place = info.place_at(a); place && place->line < 1) finding("a line below 1", place->file);
  }
  // Loaded and run, the report reads the stack and the variables the records describe.
  HostIo& io = HostIo::for_run();
  try {
    amx::Machine machine(file, natives_for(file, io), kMemoryLimit);
    machine.set_instruction_budget(5000);
    const amx::RunResult r = machine.run_main();
    const amx::SourceReport report = amx::source_report(info, machine, machine.registers().cip);
    if (!report.where.empty() && report.details.empty()) finding("a report with a place but no stack", r.message);
  } catch (const amx::LoadError&) {
  }
}

}  // namespace

void fuzz_debug_records(std::span<const std::uint8_t> bytes) {
  amx::AmxFile file;
  try {
    file = amx::read_amx(bytes).file;
  } catch (const amx::FormatError&) {
    return;
  }
  check(file);
  // The same file with its debug records changed, the input's bytes choosing where and how.
  std::size_t next = 0;
  // Cycles through the input's bytes; an empty input yields 0 every time.
  auto byte = [&]() -> std::uint8_t { return bytes.empty() ? 0 : bytes[next++ % bytes.size()]; };
  std::vector<std::size_t> records;
  each_instruction(file.code, [&](std::size_t at, std::size_t) {
    const cell op = file.code[at];
    if (op == amx::OP_FILE || op == amx::OP_LINE || op == amx::OP_SYMBOL || op == amx::OP_SRANGE) records.push_back(at);
  });
  if (records.empty()) return;
  for (int round = 0; round < 8; ++round) {
    const std::size_t at = records[byte() % records.size()];
    const cell op = file.code[at];
    const std::size_t operands =
        op == amx::OP_LINE || op == amx::OP_SRANGE ? 2 : 1 + static_cast<std::size_t>(file.code[at + 1] / 4);
    // A record's operand other than a byte count (changing that would make the code undecodable).
    std::size_t which = 1 + byte() % operands;
    // For these records operand 1 is the byte count, so it is moved to the first data cell.
    if ((op == amx::OP_FILE || op == amx::OP_SYMBOL) && which == 1) which = 2;
    if (at + which >= file.code.size()) continue;
    cell& target = file.code[at + which];
    // Half the time a boundary value replaces the operand; otherwise one of its 32 bits is
    // flipped.
    target = byte() % 2 == 0 ? interesting(byte(), file, target) : static_cast<cell>(target ^ (1u << (byte() % 32)));
  }
  check(file);
}

}  // namespace tessera::fuzz
