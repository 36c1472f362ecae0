#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "opcodes.h"

namespace tessera::amx {
namespace {

// Decoded operations beyond the opcodes: an instruction whose operand no instruction accepts, and the
// sentinel after the last instruction, reached when the code runs off its end.
constexpr std::uint32_t OP_INVALID = 0;
constexpr std::uint32_t OP_END = OP_LAST + 1;

std::string hex8(ucell v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

bool is_jump(cell op) {
  return op == OP_JUMP || op == OP_CALL || (op >= OP_JZER && op <= OP_JSGEQ);
}

// Floored division: the quotient rounds toward minus infinity and the remainder takes the divisor's sign.
// The divisor is not zero.
void floored_divide(cell dividend, cell divisor, cell& quotient, cell& remainder) {
  if (divisor == -1) {  // the one quotient that does not fit a cell: it wraps
    quotient = static_cast<cell>(0u - static_cast<ucell>(dividend));
    remainder = 0;
    return;
  }
  cell q = dividend / divisor;
  cell r = dividend % divisor;
  if (r != 0 && ((r < 0) != (divisor < 0))) {
    --q;
    r += divisor;
  }
  quotient = q;
  remainder = r;
}

void unsigned_divide(cell dividend, cell divisor, cell& quotient, cell& remainder) {
  quotient = static_cast<cell>(static_cast<ucell>(dividend) / static_cast<ucell>(divisor));
  remainder = static_cast<cell>(static_cast<ucell>(dividend) % static_cast<ucell>(divisor));
}

cell wrap_add(cell a, cell b) { return static_cast<cell>(static_cast<ucell>(a) + static_cast<ucell>(b)); }
cell wrap_sub(cell a, cell b) { return static_cast<cell>(static_cast<ucell>(a) - static_cast<ucell>(b)); }
cell wrap_mul(cell a, cell b) { return static_cast<cell>(static_cast<ucell>(a) * static_cast<ucell>(b)); }
cell shift_left(cell v, cell n) { return static_cast<cell>(static_cast<ucell>(v) << (n & 31)); }
cell shift_right(cell v, cell n) { return static_cast<cell>(static_cast<ucell>(v) >> (n & 31)); }

}  // namespace

std::string_view run_error_name(RunErrorKind kind) {
  switch (kind) {
    case RunErrorKind::none: return "no error";
    case RunErrorKind::invalid_instruction: return "invalid instruction";
    case RunErrorKind::code_address: return "code address outside the code";
    case RunErrorKind::memory_access: return "data access outside data memory";
    case RunErrorKind::stack_collision: return "stack and heap collide";
    case RunErrorKind::stack_underflow: return "stack underflow (STK above STP)";
    case RunErrorKind::heap_underflow: return "heap underflow (HEA below the start of the heap)";
    case RunErrorKind::divide_by_zero: return "division by zero";
    case RunErrorKind::bounds: return "index out of bounds";
    case RunErrorKind::native_failure: return "native function failed";
    case RunErrorKind::no_entry: return "no entry point";
    case RunErrorKind::budget_exhausted: return "instruction budget exhausted";
    case RunErrorKind::memory_cap: return "memory cap reached";
  }
  return "?";
}

// --- Loading --------------------------------------------------------------------------------------------------

Machine::Machine(AmxFile file, const NativeTable& natives, std::uint64_t memory_limit)
    : file_(std::move(file)) {
  // A file that was read has been checked; one built in memory must still fit the 32-bit offsets.
  std::int64_t image = static_cast<std::int64_t>(AMX_HEADER_SIZE) + file_.stack_size;
  for (std::size_t t = 0; t < TABLE_COUNT; ++t)
    image += static_cast<std::int64_t>(file_.table(static_cast<Table>(t)).size() * AMX_DEFSIZE);
  image += static_cast<std::int64_t>((file_.code.size() + file_.data.size()) * 4);
  if (file_.stack_size < 0 || image > std::numeric_limits<cell>::max())
    throw LoadError("the file's sizes do not fit in 32-bit offsets");
  const AmxHeader hdr = layout_header(file_);
  code_offset_ = hdr.code_offset;
  data_offset_ = hdr.data_offset;
  heap_bottom_ = hdr.heap_start - hdr.data_offset;
  const auto memory_bytes = static_cast<std::uint64_t>(hdr.stack_top - hdr.data_offset);
  if (memory_bytes > memory_limit)
    throw LoadError("the file's data, heap and stack take " + std::to_string(memory_bytes) +
                    " bytes, more than the limit of " + std::to_string(memory_limit));
  decode_code();
  bind_natives(natives);
  memory_.assign(static_cast<std::size_t>(hdr.stack_top - hdr.data_offset), 0);
  for (std::size_t i = 0; i < file_.data.size(); ++i) put_cell(memory_, 4 * i, file_.data[i]);
  regs_.hea = heap_bottom_;
  regs_.stk = regs_.stp = static_cast<cell>(memory_.size());
}

void Machine::decode_code() {
  const std::size_t cells = file_.code.size();
  index_of_.assign(cells, -1);
  // At most one instruction a cell: reserved once, a large code is not copied as the arrays grow.
  code_.reserve(cells + 1);
  address_of_.reserve(cells + 1);
  for (std::size_t at = 0; at < cells;) decode_instruction(at);
  address_of_.push_back(static_cast<cell>(cells * 4));
  code_.push_back({OP_END, 0});
  resolve_targets();
}

// Reads the instruction at cell `at`, checks its opcode and length, and advances `at` past it.
void Machine::decode_instruction(std::size_t& at) {
  const std::vector<cell>& c = file_.code;
  const cell op = c[at];
  // Only a fault needs the address as text: a large file must not pay a string per instruction.
  auto where = [at] { return " at code address " + hex8(static_cast<ucell>(at * 4)); };
  const OpcodeEntry* entry = opcode_entry(op);
  if (entry == nullptr) throw LoadError("unknown opcode " + std::to_string(op) + where());
  auto operand = [&](std::size_t i) {
    if (at + i >= c.size())
      throw LoadError(std::string(entry->mnemonic) + where() + " runs past the end of the code");
    return c[at + i];
  };
  std::size_t length = 1;
  switch (entry->argform) {
    case ArgForm::none: length = 1; break;
    case ArgForm::value_value: length = 3; break;
    case ArgForm::number_filename:
    case ArgForm::symbol_record: {
      // A byte count, then that many bytes: the record's numbers and its padded name.
      const cell count = operand(1);
      const cell least = entry->argform == ArgForm::number_filename ? 4 : 8;
      if (count < least || count % 4 != 0)
        throw LoadError(std::string(entry->mnemonic) + where() + " has a byte count of " +
                        std::to_string(count));
      length = 2 + static_cast<std::size_t>(count / 4);
      break;
    }
    default: length = 2; break;
  }
  if (op == OP_CASETBL) {
    const cell count = operand(1);
    if (count < 0 || static_cast<std::uint64_t>(count) * 2 + 3 > c.size() - at)
      throw LoadError("casetbl" + where() + " with " + std::to_string(count) +
                      " cases runs past the end of the code");
    length = 3 + 2 * static_cast<std::size_t>(count);
  }
  if (length > 1) operand(length - 1);
  index_of_[at] = static_cast<std::int32_t>(code_.size());
  address_of_.push_back(static_cast<cell>(at * 4));
  code_.push_back({static_cast<std::uint32_t>(op), length > 1 ? c[at + 1] : 0});
  at += length;
}

std::uint32_t Machine::target_index(cell address, std::size_t from, const char* what) const {
  const auto a = static_cast<ucell>(address);
  if (a % 4 != 0 || a / 4 >= index_of_.size() || index_of_[a / 4] < 0)
    throw LoadError(std::string(what) + " at code address " + hex8(static_cast<ucell>(address_of_[from])) +
                    " goes to " + hex8(a) +
                    (a / 4 >= index_of_.size() ? ", outside the code" : ", which is not the start of an instruction"));
  return static_cast<std::uint32_t>(index_of_[a / 4]);
}

void Machine::resolve_targets() {
  const std::size_t count = code_.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    Instruction& in = code_[i];
    const auto op = static_cast<cell>(in.op);
    const std::string_view name = opcode_entry(op)->mnemonic;
    if (is_jump(op)) {
      in.arg = static_cast<cell>(target_index(in.arg, i, op == OP_CALL ? "call" : name.data()));
    } else if (op == OP_JREL) {
      const std::int64_t target = std::int64_t{address_of_[i]} + 8 + in.arg;
      if (target < 0 || target > std::numeric_limits<cell>::max())
        throw LoadError("jrel at code address " + hex8(static_cast<ucell>(address_of_[i])) + " goes outside the code");
      in.arg = static_cast<cell>(target_index(static_cast<cell>(target), i, "jrel"));
    } else if (op == OP_SWITCH) {
      const std::uint32_t table = target_index(in.arg, i, "switch");
      if (code_[table].op != static_cast<std::uint32_t>(OP_CASETBL))
        throw LoadError("switch at code address " + hex8(static_cast<ucell>(address_of_[i])) + " goes to " +
                        hex8(static_cast<ucell>(address_of_[table])) + ", which is not a casetbl");
      const auto at = static_cast<std::size_t>(address_of_[table]) / 4;
      const std::vector<cell>& c = file_.code;
      CaseTable t;
      t.default_target = target_index(c[at + 2], table, "the default of casetbl");
      const auto n = static_cast<std::size_t>(c[at + 1]);
      for (std::size_t k = 0; k < n; ++k)
        t.cases.emplace_back(c[at + 3 + 2 * k], target_index(c[at + 4 + 2 * k], table, "a case of casetbl"));
      // Sorted for a binary search; a stable sort keeps the first of equal values in front, the one that wins.
      std::stable_sort(t.cases.begin(), t.cases.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      in.arg = static_cast<cell>(case_tables_.size());
      case_tables_.push_back(std::move(t));
    } else if (op == OP_SYSREQ_C) {
      if (in.arg < 0 || static_cast<std::size_t>(in.arg) >= file_.natives.size())
        throw LoadError("sysreq.c at code address " + hex8(static_cast<ucell>(address_of_[i])) + " calls native " +
                        std::to_string(in.arg) + ", but the natives table has " +
                        std::to_string(file_.natives.size()) + " entries");
    } else {
      // Operands outside what an instruction accepts make it invalid; executing it is a run-time error.
      bool valid = true;
      switch (op) {
        case OP_LODB_I:
        case OP_STRB_I: valid = in.arg == 1 || in.arg == 2 || in.arg == 4; break;
        case OP_LCTRL: valid = in.arg >= 0 && in.arg <= 6; break;
        case OP_SCTRL: valid = in.arg == 2 || in.arg == 4 || in.arg == 5 || in.arg == 6; break;
        case OP_MOVS:
        case OP_CMPS:
        case OP_FILL:
        case OP_PUSH_R: valid = in.arg >= 0; break;
        default: break;
      }
      if (!valid) in.op = OP_INVALID;
    }
  }
}

void Machine::bind_natives(const NativeTable& natives) {
  for (const TableRecord& rec : file_.natives) {
    const auto found = natives.find(rec.name);
    if (found == natives.end()) throw LoadError("native function '" + rec.name + "' is not provided");
    natives_.push_back(found->second);
  }
}

void append_character(std::string& out, ucell c) {
  if (c < 256) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += '?';
  }
}

// --- Memory for natives ---------------------------------------------------------------------------------------

namespace {
// The run stopped by its budget, at or before the instruction at `address`; `detail` says what the instruction
// would have added.
RunResult budget_exhausted(cell address, cell pri, std::uint64_t used, std::uint64_t budget,
                           const std::string& detail, const char* where) {
  RunResult result;
  result.error = RunErrorKind::budget_exhausted;
  result.error_address = address;
  result.pri = pri;
  result.instructions = used;
  result.message = std::string(run_error_name(result.error)) + " (" + std::to_string(used) +
                   " instructions executed, the budget is " + std::to_string(budget) + detail + ") " + where +
                   " code address " + hex8(static_cast<ucell>(address));
  return result;
}

[[noreturn]] void outside_memory(cell address, std::size_t width) {
  throw MemoryAccessError(std::to_string(width) + (width == 1 ? " byte" : " bytes") + " at data address " +
                          hex8(static_cast<ucell>(address)));
}
}  // namespace

cell Machine::read_cell(cell address) const {
  const auto a = static_cast<ucell>(address);
  if (std::uint64_t{a} + 4 > memory_.size()) outside_memory(address, 4);
  return get_cell(memory_, a);
}

void Machine::write_cell(cell address, cell value) {
  const auto a = static_cast<ucell>(address);
  if (std::uint64_t{a} + 4 > memory_.size()) outside_memory(address, 4);
  put_cell(memory_, a, value);
}

std::uint8_t Machine::read_byte(cell address) const {
  const auto a = static_cast<ucell>(address);
  if (a >= memory_.size()) outside_memory(address, 1);
  return memory_[a];
}

std::string Machine::read_string(cell address) const {
  std::string text;
  const bool packed = static_cast<ucell>(read_cell(address)) > 255;
  for (cell at = address;; at = wrap_add(at, 4)) {
    const auto c = static_cast<ucell>(read_cell(at));
    if (!packed) {
      if (c == 0) return text;
      append_character(text, c);
      continue;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto ch = static_cast<char>((c >> shift) & 0xff);
      if (ch == 0) return text;
      text += ch;
    }
  }
}

std::optional<cell> Machine::public_address(std::string_view name) const {
  for (const TableRecord& rec : file_.publics)
    if (rec.name == name) return rec.address;
  return std::nullopt;
}

// --- Running --------------------------------------------------------------------------------------------------

RunResult Machine::run_main() {
  if (file_.main_address < 0) {
    RunResult r;
    r.error = RunErrorKind::no_entry;
    r.message = "the file has no main function";
    return r;
  }
  return run_at(file_.main_address);
}

RunResult Machine::run_public(std::string_view name, std::span<const cell> args) {
  const std::optional<cell> address = public_address(name);
  if (!address) {
    RunResult r;
    r.error = RunErrorKind::no_entry;
    r.message = "the file has no public function '" + std::string(name) + "'";
    return r;
  }
  return run_at(*address, args);
}

std::uint64_t Machine::extended_budget(std::uint64_t budget) const {
  const std::uint64_t more = extend_budget_ ? extend_budget_() : 0;
  if (more == 0) return budget;
  return more > kUnlimitedInstructions - budget ? kUnlimitedInstructions : budget + more;
}

RunResult Machine::run_at(cell address, std::span<const cell> args, cell heap_in_use) {
  const auto a = static_cast<ucell>(address);
  if (a % 4 != 0 || a / 4 >= index_of_.size() || index_of_[a / 4] < 0) {
    RunResult r;
    r.error = RunErrorKind::code_address;
    r.error_address = address;
    r.message = "entry point " + hex8(a) + " is not an instruction of the code";
    return r;
  }
  // The arguments (argument 1 nearest the top), their byte count and the return address 0, where the
  // program's exit point lies. A run started by a native goes below its caller's stack and above its heap, and
  // is held to what its caller has left.
  Registers start;
  start.stk = start.stp = call_stack_top();
  Bounds bounds;
  bounds.heap_floor = call_heap_start();
  bounds.gap = depth_ > 0 ? caller_.gap : 0;
  bounds.budget = depth_ > 0 ? std::min(budget_, caller_.budget_left) : budget_;
  const std::int64_t needed = 4 * (static_cast<std::int64_t>(args.size()) + 2);
  const std::int64_t hea = std::int64_t{bounds.heap_floor} + heap_in_use;
  if (heap_in_use < 0 || std::int64_t{start.stk} - needed < hea + bounds.gap) {
    RunResult r;
    r.error = heap_in_use >= 0 && std::int64_t{start.stk} - needed >= hea ? RunErrorKind::memory_cap
                                                                          : RunErrorKind::stack_collision;
    r.message = std::string(run_error_name(r.error)) + " before the run starts: no room for the arguments";
    return r;
  }
  start.hea = static_cast<cell>(hea);
  for (std::size_t i = args.size(); i-- > 0;) {
    start.stk -= 4;
    put_cell(memory_, static_cast<std::size_t>(start.stk), args[i]);
  }
  start.stk -= 4;
  put_cell(memory_, static_cast<std::size_t>(start.stk), static_cast<cell>(4 * args.size()));
  start.stk -= 4;
  put_cell(memory_, static_cast<std::size_t>(start.stk), 0);
  regs_ = start;
  // The cap denies the room beyond it between the stack and the heap as they start.
  const std::int64_t room = std::int64_t{start.stk} - start.hea;
  if (memory_cap_ < static_cast<std::uint64_t>(room))
    bounds.gap = std::max(bounds.gap, static_cast<cell>(room - static_cast<std::int64_t>(memory_cap_)));
  bounds.allowed = static_cast<cell>(room - bounds.gap);

  // The caller's state is the native's: kept across this run, which overwrites it at its own native calls. So
  // is the native's argument list: a run started from a native gives its natives a list of its own (the
  // buffer the native reads moves aside unchanged), so a native that calls back finds its arguments intact.
  struct Depth {
    Machine& m;
    Caller saved;
    std::vector<cell> native_args;
    explicit Depth(Machine& machine) : m(machine), saved(machine.caller_) {
      if (m.depth_++ > 0) native_args.swap(m.native_args_);
    }
    ~Depth() {
      if (--m.depth_ > 0) native_args.swap(m.native_args_);
      m.caller_ = saved;
    }
  } depth(*this);
  const RunResult result = execute(static_cast<std::uint32_t>(index_of_[a / 4]), bounds);
  depth.saved.nested += result.instructions;
  return result;
}

std::string Machine::fault_message(const Fault& f) const {
  std::string detail = f.text;
  switch (f.kind) {
    case RunErrorKind::memory_access:
      if (detail.empty())
        detail = std::to_string(f.b) + (f.b == 1 ? " byte" : " bytes") + " at data address " + hex8(f.a);
      break;
    case RunErrorKind::code_address:
      if (detail.empty()) detail = "target " + hex8(f.a);
      break;
    case RunErrorKind::memory_cap:
      detail = "the run may take " + std::to_string(f.a) + " bytes of stack and heap";
      break;
    case RunErrorKind::bounds:
      detail = "index " + std::to_string(static_cast<cell>(f.a)) + ", highest " + std::to_string(static_cast<cell>(f.b));
      break;
    case RunErrorKind::invalid_instruction:
      if (detail.empty()) {
        // An operand that no instruction accepts: show the instruction as the file holds it.
        const auto at = static_cast<std::size_t>(f.a) / 4;
        detail = std::string(opcode_entry(file_.code[at])->mnemonic) + " " + std::to_string(file_.code[at + 1]);
      }
      break;
    default: break;
  }
  std::string message(run_error_name(f.kind));
  if (!detail.empty()) message += " (" + detail + ")";
  return message;
}

// Calls native `index` with the arguments at `stk`: the byte count, then the arguments. False after a fault.
bool Machine::call_native(cell index, cell stk, cell& result, Fault& f) {
  if (index < 0 || static_cast<std::size_t>(index) >= natives_.size()) {
    f = {RunErrorKind::invalid_instruction, 0, 0,
         "sysreq.pri of native " + std::to_string(index) + ", the file has " + std::to_string(natives_.size())};
    return false;
  }
  const std::string& name = file_.natives[static_cast<std::size_t>(index)].name;
  try {
    const cell bytes = read_cell(stk);
    if (bytes < 0 || bytes % 4 != 0) {
      f = {RunErrorKind::native_failure, 0, 0, name + ": argument byte count " + std::to_string(bytes)};
      return false;
    }
    // The arguments follow the count in data memory; a count beyond its end is refused before the argument
    // list is sized by it.
    if (static_cast<std::uint64_t>(bytes) > memory_.size() - static_cast<std::uint64_t>(static_cast<ucell>(stk)) - 4) {
      f = {RunErrorKind::memory_access, 0, 0,
           name + ": " + std::to_string(bytes) + " bytes of arguments at data address " +
               hex8(static_cast<ucell>(stk) + 4) + " run past data memory"};
      return false;
    }
    native_args_.resize(static_cast<std::size_t>(bytes / 4));
    for (std::size_t i = 0; i < native_args_.size(); ++i)
      native_args_[i] = read_cell(wrap_add(stk, static_cast<cell>(4 * (i + 1))));
    result = natives_[static_cast<std::size_t>(index)](*this, native_args_);
    return true;
  } catch (const MemoryAccessError& e) {
    f = {RunErrorKind::memory_access, 0, 0, name + ": " + e.what()};
  } catch (const NativeError& e) {
    f = {RunErrorKind::native_failure, 0, 0, name + ": " + e.what()};
  }
  return false;
}

// The run loop. Registers are locals so that they can live in machine registers; every check that fails
// records its fault and leaves the loop through the label "fault".
template <bool kObserved>
RunResult Machine::execute_loop(std::uint32_t entry, const Bounds& bounds) {
  std::uint8_t* const base = memory_.data();
  const std::uint64_t size = memory_.size();
  const Instruction* const code = code_.data();
  const std::int32_t* const index_of = index_of_.data();
  const std::uint64_t code_cells = index_of_.size();
  const cell stp = regs_.stp;
  const cell heap_bottom = bounds.heap_floor;
  // `low` is the lowest STK may go: HEA raised by the room the memory cap denies (`gap`, 0 without a cap), so
  // that one comparison checks both the collision and the cap. HEA is `low` - `gap` where it is read.
  const cell gap = bounds.gap;
  cell pri = 0, alt = 0, frm = regs_.frm, stk = regs_.stk, low = regs_.hea + gap;
  std::uint32_t ip = entry;
  // The instruction count. Within a straight run of code it grows with ip, so one number does: `offset` + ip + 1
  // is the count up to and including instruction ip (unsigned arithmetic, wrapping as it may). Only taken
  // transfers update it and check the budget.
  std::uint64_t budget = bounds.budget;  // grows only when the host extends it
  std::uint64_t offset = 0 - std::uint64_t{entry};
  std::uint64_t heavy = 0;  // the cells of the instruction that would pass the budget
  Fault f;

  auto fail = [&f](RunErrorKind kind, ucell a = 0, ucell b = 0) {
    f.kind = kind;
    f.a = a;
    f.b = b;
    return false;
  };
  auto fits = [size](cell address, std::uint64_t width) {
    return std::uint64_t{static_cast<ucell>(address)} + width <= size;
  };
  auto load = [&](cell address, cell& v) {
    if (!fits(address, 4)) return fail(RunErrorKind::memory_access, static_cast<ucell>(address), 4);
    std::memcpy(&v, base + static_cast<ucell>(address), 4);
    return true;
  };
  auto store = [&](cell address, cell v) {
    if (!fits(address, 4)) return fail(RunErrorKind::memory_access, static_cast<ucell>(address), 4);
    std::memcpy(base + static_cast<ucell>(address), &v, 4);
    return true;
  };
  auto add_to = [&](cell address, cell delta) {
    cell v;
    return load(address, v) && store(address, wrap_add(v, delta));
  };
  auto bytes_at = [&](cell address, std::uint64_t width) {
    return fits(address, width) ||
           fail(RunErrorKind::memory_access, static_cast<ucell>(address), static_cast<ucell>(width));
  };
  // Below `low`: a collision when also below HEA, else the cap.
  auto collide = [&](std::int64_t stack) {
    if (stack < std::int64_t{low} - gap) return fail(RunErrorKind::stack_collision);
    return fail(RunErrorKind::memory_cap, static_cast<ucell>(bounds.allowed));
  };
  // HEA <= STK <= STP holds throughout, so the stack's own cells need no further check.
  auto push = [&](cell v) {
    if (stk - 4 < low) return collide(stk - 4);
    stk -= 4;
    std::memcpy(base + stk, &v, 4);
    return true;
  };
  auto pop = [&](cell& v) {
    if (stk > stp - 4) return fail(RunErrorKind::stack_underflow);
    std::memcpy(&v, base + stk, 4);
    stk += 4;
    return true;
  };
  auto set_stk = [&](std::int64_t v) {
    if (v > stp) return fail(RunErrorKind::stack_underflow);
    if (v < low) return collide(v);
    stk = static_cast<cell>(v);
    return true;
  };
  auto set_hea = [&](std::int64_t v) {
    if (v < heap_bottom) return fail(RunErrorKind::heap_underflow);
    if (v + gap > stk) return v > stk ? fail(RunErrorKind::stack_collision) : collide(stk);
    low = static_cast<cell>(v + gap);
    return true;
  };
  // A code address computed at run time must be the start of an instruction.
  auto go_to = [&](cell address) {
    const auto a = static_cast<ucell>(address);
    if (a % 4 != 0 || a / 4 >= code_cells || index_of[a / 4] < 0)
      return fail(RunErrorKind::code_address, a);
    ip = static_cast<std::uint32_t>(index_of[a / 4]);
    return true;
  };
  auto divisor = [&](cell d) { return d != 0 || fail(RunErrorKind::divide_by_zero); };
  auto next_address = [&]() { return address_of_[ip + 1]; };

#define TESSERA_CHECK(condition) \
  if (!(condition)) [[unlikely]] goto fault
// After a taken transfer from instruction `from` to `ip`: counts the straight run that it ends and starts the
// next one, stopping when the count has passed the budget.
#define TESSERA_NEXT_RUN(from)                          \
  {                                                     \
    const std::uint64_t done = offset + (from) + 1;     \
    offset = done - ip;                                 \
    if (done > budget) [[unlikely]] goto spent;         \
  }                                                     \
  continue
// Before an instruction that works through many cells (fill, movs, cmps, push.r): counts one more per cell,
// and stops the run before the instruction when the count with them would pass the budget, so that a budget
// bounds the time a run takes and not only its instructions.
#define TESSERA_CHARGE(cells)                                \
  {                                                          \
    const std::uint64_t done = offset + ip + 1;              \
    heavy = (cells);                                         \
    if (done > budget || heavy > budget - done) [[unlikely]] \
      goto too_heavy;                                        \
    offset += heavy;                                         \
  }
#define TESSERA_JUMP_IF(condition)              \
  if (condition) {                              \
    const std::uint32_t from = ip;              \
    ip = static_cast<std::uint32_t>(n);         \
    TESSERA_NEXT_RUN(from);                     \
  }                                             \
  break
// Divides `dividend` by `by`, a fault when `by` is zero: the quotient goes to PRI and the remainder to ALT.
#define TESSERA_DIVIDE(divide, dividend, by) \
  TESSERA_CHECK(divisor(by));                \
  divide(dividend, by, pri, alt);            \
  break

  for (;;) {
  resume:
    if constexpr (kObserved) observer_->before(ip, pri, frm, stk);
    const Instruction in = code[ip];
    const cell n = in.arg;
    switch (in.op) {
      case OP_LOAD_PRI: TESSERA_CHECK(load(n, pri)); break;
      case OP_LOAD_ALT: TESSERA_CHECK(load(n, alt)); break;
      case OP_LOAD_S_PRI: TESSERA_CHECK(load(wrap_add(frm, n), pri)); break;
      case OP_LOAD_S_ALT: TESSERA_CHECK(load(wrap_add(frm, n), alt)); break;
      case OP_LREF_PRI: TESSERA_CHECK(load(n, pri) && load(pri, pri)); break;
      case OP_LREF_ALT: TESSERA_CHECK(load(n, alt) && load(alt, alt)); break;
      case OP_LREF_S_PRI: TESSERA_CHECK(load(wrap_add(frm, n), pri) && load(pri, pri)); break;
      case OP_LREF_S_ALT: TESSERA_CHECK(load(wrap_add(frm, n), alt) && load(alt, alt)); break;
      case OP_LOAD_I: TESSERA_CHECK(load(pri, pri)); break;
      case OP_LODB_I: {
        TESSERA_CHECK(bytes_at(pri, static_cast<std::uint64_t>(n)));
        const std::uint8_t* p = base + static_cast<ucell>(pri);
        ucell v = 0;
        for (cell i = n; i-- > 0;) v = (v << 8) | p[i];
        pri = static_cast<cell>(v);
        break;
      }
      case OP_CONST_PRI: pri = n; break;
      case OP_CONST_ALT: alt = n; break;
      case OP_ADDR_PRI: pri = wrap_add(frm, n); break;
      case OP_ADDR_ALT: alt = wrap_add(frm, n); break;
      case OP_STOR_PRI: TESSERA_CHECK(store(n, pri)); break;
      case OP_STOR_ALT: TESSERA_CHECK(store(n, alt)); break;
      case OP_STOR_S_PRI: TESSERA_CHECK(store(wrap_add(frm, n), pri)); break;
      case OP_STOR_S_ALT: TESSERA_CHECK(store(wrap_add(frm, n), alt)); break;
      case OP_SREF_PRI: {
        cell a;
        TESSERA_CHECK(load(n, a) && store(a, pri));
        break;
      }
      case OP_SREF_ALT: {
        cell a;
        TESSERA_CHECK(load(n, a) && store(a, alt));
        break;
      }
      case OP_SREF_S_PRI: {
        cell a;
        TESSERA_CHECK(load(wrap_add(frm, n), a) && store(a, pri));
        break;
      }
      case OP_SREF_S_ALT: {
        cell a;
        TESSERA_CHECK(load(wrap_add(frm, n), a) && store(a, alt));
        break;
      }
      case OP_STOR_I: TESSERA_CHECK(store(alt, pri)); break;
      case OP_STRB_I: {
        TESSERA_CHECK(bytes_at(alt, static_cast<std::uint64_t>(n)));
        std::uint8_t* p = base + static_cast<ucell>(alt);
        for (cell i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(static_cast<ucell>(pri) >> (8 * i));
        break;
      }
      case OP_LIDX: TESSERA_CHECK(load(wrap_add(alt, shift_left(pri, 2)), pri)); break;
      case OP_LIDX_B: TESSERA_CHECK(load(wrap_add(alt, shift_left(pri, n)), pri)); break;
      case OP_IDXADDR: pri = wrap_add(alt, shift_left(pri, 2)); break;
      case OP_IDXADDR_B: pri = wrap_add(alt, shift_left(pri, n)); break;
      case OP_ALIGN_PRI:
        if (n < 4) pri = static_cast<cell>(static_cast<ucell>(pri) ^ (4u - static_cast<ucell>(n)));
        break;
      case OP_ALIGN_ALT:
        if (n < 4) alt = static_cast<cell>(static_cast<ucell>(alt) ^ (4u - static_cast<ucell>(n)));
        break;
      case OP_LCTRL:
        switch (n) {
          case 0: pri = code_offset_; break;
          case 1: pri = data_offset_; break;
          case 2: pri = low - gap; break;
          case 3: pri = stp; break;
          case 4: pri = stk; break;
          case 5: pri = frm; break;
          default: pri = next_address(); break;
        }
        break;
      case OP_SCTRL:
        if (n == 2) {
          TESSERA_CHECK(set_hea(pri));
        } else if (n == 4) {
          TESSERA_CHECK(set_stk(pri));
        } else if (n == 5) {
          frm = pri;
        } else {
          const std::uint32_t from = ip;
          TESSERA_CHECK(go_to(pri));
          TESSERA_NEXT_RUN(from);
        }
        break;
      case OP_MOVE_PRI: pri = alt; break;
      case OP_MOVE_ALT: alt = pri; break;
      case OP_XCHG: std::swap(pri, alt); break;
      case OP_PUSH_PRI: TESSERA_CHECK(push(pri)); break;
      case OP_PUSH_ALT: TESSERA_CHECK(push(alt)); break;
      case OP_PUSH_R:
        TESSERA_CHARGE(static_cast<std::uint64_t>(n));
        TESSERA_CHECK(std::int64_t{stk} - 4 * std::int64_t{n} >= low || collide(std::int64_t{stk} - 4 * std::int64_t{n}));
        for (cell i = 0; i < n; ++i) TESSERA_CHECK(push(pri));
        break;
      case OP_PUSH_C: TESSERA_CHECK(push(n)); break;
      case OP_PUSH: {
        cell v;
        TESSERA_CHECK(load(n, v) && push(v));
        break;
      }
      case OP_PUSH_S: {
        cell v;
        TESSERA_CHECK(load(wrap_add(frm, n), v) && push(v));
        break;
      }
      case OP_POP_PRI: TESSERA_CHECK(pop(pri)); break;
      case OP_POP_ALT: TESSERA_CHECK(pop(alt)); break;
      case OP_STACK:
        alt = stk;
        TESSERA_CHECK(set_stk(std::int64_t{stk} + n));
        break;
      case OP_HEAP:
        alt = low - gap;
        TESSERA_CHECK(set_hea(std::int64_t{alt} + n));
        break;
      case OP_PROC:
        TESSERA_CHECK(push(frm));
        frm = stk;
        break;
      case OP_RET: {
        const std::uint32_t from = ip;
        cell target;
        TESSERA_CHECK(pop(frm) && pop(target) && go_to(target));
        TESSERA_NEXT_RUN(from);
      }
      case OP_RETN: {
        cell target, args;
        const std::uint32_t from = ip;
        TESSERA_CHECK(pop(frm) && pop(target) && pop(args) && set_stk(std::int64_t{stk} + args) && go_to(target));
        TESSERA_NEXT_RUN(from);
      }
      case OP_CALL: {
        const std::uint32_t from = ip;
        TESSERA_CHECK(push(next_address()));
        ip = static_cast<std::uint32_t>(n);
        TESSERA_NEXT_RUN(from);
      }
      case OP_CALL_PRI: {
        const std::uint32_t from = ip;
        TESSERA_CHECK(push(next_address()) && go_to(pri));
        TESSERA_NEXT_RUN(from);
      }
      case OP_JUMP:
      case OP_JREL: {
        const std::uint32_t from = ip;
        ip = static_cast<std::uint32_t>(n);
        TESSERA_NEXT_RUN(from);
      }
      case OP_JZER: TESSERA_JUMP_IF(pri == 0);
      case OP_JNZ: TESSERA_JUMP_IF(pri != 0);
      case OP_JEQ: TESSERA_JUMP_IF(pri == alt);
      case OP_JNEQ: TESSERA_JUMP_IF(pri != alt);
      case OP_JLESS: TESSERA_JUMP_IF(static_cast<ucell>(pri) < static_cast<ucell>(alt));
      case OP_JLEQ: TESSERA_JUMP_IF(static_cast<ucell>(pri) <= static_cast<ucell>(alt));
      case OP_JGRTR: TESSERA_JUMP_IF(static_cast<ucell>(pri) > static_cast<ucell>(alt));
      case OP_JGEQ: TESSERA_JUMP_IF(static_cast<ucell>(pri) >= static_cast<ucell>(alt));
      case OP_JSLESS: TESSERA_JUMP_IF(pri < alt);
      case OP_JSLEQ: TESSERA_JUMP_IF(pri <= alt);
      case OP_JSGRTR: TESSERA_JUMP_IF(pri > alt);
      case OP_JSGEQ: TESSERA_JUMP_IF(pri >= alt);
      case OP_SHL: pri = shift_left(pri, alt); break;
      case OP_SHR: pri = shift_right(pri, alt); break;
      case OP_SSHR: pri = pri >> (alt & 31); break;
      case OP_SHL_C_PRI: pri = shift_left(pri, n); break;
      case OP_SHL_C_ALT: alt = shift_left(alt, n); break;
      case OP_SHR_C_PRI: pri = shift_right(pri, n); break;
      case OP_SHR_C_ALT: alt = shift_right(alt, n); break;
      case OP_SMUL:
      case OP_UMUL: pri = wrap_mul(pri, alt); break;
      case OP_SDIV: TESSERA_DIVIDE(floored_divide, pri, alt);
      case OP_SDIV_ALT: TESSERA_DIVIDE(floored_divide, alt, pri);
      case OP_UDIV: TESSERA_DIVIDE(unsigned_divide, pri, alt);
      case OP_UDIV_ALT: TESSERA_DIVIDE(unsigned_divide, alt, pri);
      case OP_ADD: pri = wrap_add(pri, alt); break;
      case OP_SUB: pri = wrap_sub(pri, alt); break;
      case OP_SUB_ALT: pri = wrap_sub(alt, pri); break;
      case OP_AND: pri &= alt; break;
      case OP_OR: pri |= alt; break;
      case OP_XOR: pri ^= alt; break;
      case OP_NOT: pri = pri == 0; break;
      case OP_NEG: pri = wrap_sub(0, pri); break;
      case OP_INVERT: pri = ~pri; break;
      case OP_ADD_C: pri = wrap_add(pri, n); break;
      case OP_SMUL_C: pri = wrap_mul(pri, n); break;
      case OP_ZERO_PRI: pri = 0; break;
      case OP_ZERO_ALT: alt = 0; break;
      case OP_ZERO: TESSERA_CHECK(store(n, 0)); break;
      case OP_ZERO_S: TESSERA_CHECK(store(wrap_add(frm, n), 0)); break;
      case OP_SIGN_PRI: pri = static_cast<std::int8_t>(pri & 0xff); break;
      case OP_SIGN_ALT: alt = static_cast<std::int8_t>(alt & 0xff); break;
      case OP_EQ: pri = pri == alt; break;
      case OP_NEQ: pri = pri != alt; break;
      case OP_LESS: pri = static_cast<ucell>(pri) < static_cast<ucell>(alt); break;
      case OP_LEQ: pri = static_cast<ucell>(pri) <= static_cast<ucell>(alt); break;
      case OP_GRTR: pri = static_cast<ucell>(pri) > static_cast<ucell>(alt); break;
      case OP_GEQ: pri = static_cast<ucell>(pri) >= static_cast<ucell>(alt); break;
      case OP_SLESS: pri = pri < alt; break;
      case OP_SLEQ: pri = pri <= alt; break;
      case OP_SGRTR: pri = pri > alt; break;
      case OP_SGEQ: pri = pri >= alt; break;
      case OP_EQ_C_PRI: pri = pri == n; break;
      case OP_EQ_C_ALT: pri = alt == n; break;
      case OP_INC_PRI: pri = wrap_add(pri, 1); break;
      case OP_INC_ALT: alt = wrap_add(alt, 1); break;
      case OP_INC: TESSERA_CHECK(add_to(n, 1)); break;
      case OP_INC_S: TESSERA_CHECK(add_to(wrap_add(frm, n), 1)); break;
      case OP_INC_I: TESSERA_CHECK(add_to(pri, 1)); break;
      case OP_DEC_PRI: pri = wrap_add(pri, -1); break;
      case OP_DEC_ALT: alt = wrap_add(alt, -1); break;
      case OP_DEC: TESSERA_CHECK(add_to(n, -1)); break;
      case OP_DEC_S: TESSERA_CHECK(add_to(wrap_add(frm, n), -1)); break;
      case OP_DEC_I: TESSERA_CHECK(add_to(pri, -1)); break;
      case OP_MOVS: {
        const auto bytes = static_cast<std::uint64_t>(n);
        TESSERA_CHARGE((bytes + 3) / 4);
        TESSERA_CHECK(bytes_at(pri, bytes) && bytes_at(alt, bytes));
        std::memmove(base + static_cast<ucell>(alt), base + static_cast<ucell>(pri), bytes);
        break;
      }
      case OP_CMPS: {
        const auto bytes = static_cast<std::uint64_t>(n);
        TESSERA_CHARGE((bytes + 3) / 4);
        TESSERA_CHECK(bytes_at(pri, bytes) && bytes_at(alt, bytes));
        const std::uint8_t* left = base + static_cast<ucell>(alt);
        const std::uint8_t* right = base + static_cast<ucell>(pri);
        cell order = 0;
        for (std::uint64_t i = 0; i < bytes && order == 0; ++i) order = cell{left[i]} - cell{right[i]};
        pri = order;
        break;
      }
      case OP_FILL: {
        const std::uint64_t cells = static_cast<std::uint64_t>(n) / 4;
        TESSERA_CHARGE(cells);
        TESSERA_CHECK(bytes_at(alt, cells * 4));
        std::uint8_t* p = base + static_cast<ucell>(alt);
        for (std::uint64_t i = 0; i < cells; ++i) std::memcpy(p + 4 * i, &pri, 4);
        break;
      }
      case OP_HALT: {
        regs_ = {pri, alt, frm, stk, low - gap, stp, address_of_[ip]};
        RunResult result;
        result.halt_code = n;
        result.pri = pri;
        result.instructions = offset + ip + 1;
        return result;
      }
      case OP_BOUNDS:
        TESSERA_CHECK(static_cast<ucell>(pri) <= static_cast<ucell>(n) ||
                      fail(RunErrorKind::bounds, static_cast<ucell>(pri), static_cast<ucell>(n)));
        break;
      case OP_SYSREQ_PRI:
      case OP_SYSREQ_C: {
        // Through a copy: a register whose address reached a call could no longer live in a machine register.
        cell result = 0;
        // What a run that the native starts is held to; its instructions are counted in this run's.
        const std::uint64_t done = offset + ip + 1;
        caller_ = {stk, low - gap, gap, done < budget ? budget - done : 0, 0};
        const bool called = call_native(in.op == OP_SYSREQ_C ? n : pri, stk, result, f);
        offset += caller_.nested;
        TESSERA_CHECK(called);
        pri = result;
        break;
      }
      case OP_FILE:
      case OP_LINE:
      case OP_SYMBOL:
      case OP_SRANGE:
      case OP_NOP: break;
      case OP_JUMP_PRI: {
        const std::uint32_t from = ip;
        TESSERA_CHECK(go_to(pri));
        TESSERA_NEXT_RUN(from);
      }
      case OP_SWITCH: {
        const std::uint32_t from = ip;
        const CaseTable& t = case_tables_[static_cast<std::size_t>(n)];
        const auto found = std::lower_bound(t.cases.begin(), t.cases.end(), pri,
                                            [](const auto& c, cell v) { return c.first < v; });
        ip = found != t.cases.end() && found->first == pri ? found->second : t.default_target;
        TESSERA_NEXT_RUN(from);
      }
      case OP_CASETBL:
        f = {RunErrorKind::invalid_instruction, 0, 0, "casetbl is only read by switch"};
        goto fault;
      case OP_SWAP_PRI: {
        cell top;
        TESSERA_CHECK(load(stk, top) && store(stk, pri));
        pri = top;
        break;
      }
      case OP_SWAP_ALT: {
        cell top;
        TESSERA_CHECK(load(stk, top) && store(stk, alt));
        alt = top;
        break;
      }
      case OP_PUSHADDR: TESSERA_CHECK(push(wrap_add(frm, n))); break;
      case OP_END:
        f = {RunErrorKind::code_address, 0, 0, "the code ran past its last instruction"};
        goto fault;
      default:  // OP_INVALID: an operand no instruction accepts
        f = {RunErrorKind::invalid_instruction, static_cast<ucell>(address_of_[ip]), 0, {}};
        goto fault;
    }
    ++ip;
  }
#undef TESSERA_CHECK
#undef TESSERA_JUMP_IF
#undef TESSERA_DIVIDE
#undef TESSERA_NEXT_RUN
#undef TESSERA_CHARGE

spent: {
  // The transfer has been made: the run goes on at the instruction it reached when the host grants more, or
  // stops before it.
  {
    // More budget may still leave the count past it: then the host is asked again.
    // (The budget is passed by value so that it can stay in a register in the loop.)
    std::uint64_t more = budget;
    while (offset + ip > more) {
      const std::uint64_t next = extended_budget(more);
      if (next == more) break;
      more = next;
    }
    budget = more;
    if (offset + ip <= budget) goto resume;
  }
  regs_ = {pri, alt, frm, stk, low - gap, stp, address_of_[ip]};
  return budget_exhausted(address_of_[ip], pri, offset + ip, budget, "", "before");
}

too_heavy: {
  // Nothing of the instruction has been counted: with more budget it is charged again.
  if (const std::uint64_t more = extended_budget(budget); more != budget) {
    budget = more;
    goto resume;
  }
  // Stopped before the instruction: what was counted before it, and what it would have added.
  regs_ = {pri, alt, frm, stk, low - gap, stp, address_of_[ip]};
  const auto at = static_cast<std::size_t>(address_of_[ip]) / 4;
  return budget_exhausted(address_of_[ip], pri, offset + ip, budget,
                          "; " + std::string(opcode_entry(file_.code[at])->mnemonic) + " " +
                              std::to_string(file_.code[at + 1]) + " counts " + std::to_string(heavy + 1),
                          "at");
}

fault:
  regs_ = {pri, alt, frm, stk, low - gap, stp, address_of_[ip]};
  RunResult result;
  result.error = f.kind;
  result.error_address = address_of_[ip];
  result.pri = pri;
  result.instructions = offset + ip + 1;
  result.message = fault_message(f) + " at code address " + hex8(static_cast<ucell>(address_of_[ip]));
  return result;
}

template RunResult Machine::execute_loop<false>(std::uint32_t, const Bounds&);
template RunResult Machine::execute_loop<true>(std::uint32_t, const Bounds&);

}  // namespace tessera::amx
