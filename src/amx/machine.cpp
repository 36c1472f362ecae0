#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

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

// A run-time error on its way out of the run loop, which adds the code address.
struct Fault {
  RunErrorKind kind;
  std::string detail;
};

[[noreturn, gnu::cold]] void fault(RunErrorKind kind, std::string detail = {}) {
  throw Fault{kind, std::move(detail)};
}

[[noreturn, gnu::cold]] void fault_memory(ucell address, std::size_t width) {
  fault(RunErrorKind::memory_access,
        std::to_string(width) + (width == 1 ? " byte" : " bytes") + " at data address " + hex8(address));
}

[[noreturn, gnu::cold]] void fault_code_address(cell address) {
  fault(RunErrorKind::code_address, "target " + hex8(static_cast<ucell>(address)));
}

bool is_jump(cell op) {
  return op == OP_JUMP || op == OP_CALL || (op >= OP_JZER && op <= OP_JSGEQ);
}

// Floored division: the quotient rounds toward minus infinity and the remainder takes the divisor's sign.
void floored_divide(cell dividend, cell divisor, cell& quotient, cell& remainder) {
  if (divisor == 0) fault(RunErrorKind::divide_by_zero);
  if (divisor == -1) {  // the one case whose quotient does not fit: wrap it as the hardware would not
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
  if (divisor == 0) fault(RunErrorKind::divide_by_zero);
  quotient = static_cast<cell>(static_cast<ucell>(dividend) / static_cast<ucell>(divisor));
  remainder = static_cast<cell>(static_cast<ucell>(dividend) % static_cast<ucell>(divisor));
}

cell wrap_add(cell a, cell b) { return static_cast<cell>(static_cast<ucell>(a) + static_cast<ucell>(b)); }
cell wrap_mul(cell a, cell b) { return static_cast<cell>(static_cast<ucell>(a) * static_cast<ucell>(b)); }
cell shift_left(cell v, cell n) { return static_cast<cell>(static_cast<ucell>(v) << (n & 31)); }
cell shift_right(cell v, cell n) { return static_cast<cell>(static_cast<ucell>(v) >> (n & 31)); }

// Data memory access for the run loop: every access checked against the memory's size.
class Memory {
 public:
  Memory(std::uint8_t* base, std::size_t size) : base_(base), size_(size) {}

  bool fits(ucell address, std::size_t width) const { return std::uint64_t{address} + width <= size_; }
  cell load(cell address) const {
    const auto a = static_cast<ucell>(address);
    if (!fits(a, 4)) fault_memory(a, 4);
    cell v;
    std::memcpy(&v, base_ + a, 4);
    return v;
  }
  void store(cell address, cell value) {
    const auto a = static_cast<ucell>(address);
    if (!fits(a, 4)) fault_memory(a, 4);
    std::memcpy(base_ + a, &value, 4);
  }
  std::uint8_t* range(cell address, std::size_t width) {
    const auto a = static_cast<ucell>(address);
    if (!fits(a, width)) fault_memory(a, width);
    return base_ + a;
  }
  // For addresses already known to lie inside (the stack between HEA and STP).
  cell load_unchecked(cell address) const {
    cell v;
    std::memcpy(&v, base_ + address, 4);
    return v;
  }
  void store_unchecked(cell address, cell value) { std::memcpy(base_ + address, &value, 4); }

 private:
  std::uint8_t* base_;
  std::size_t size_;
};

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
  }
  return "?";
}

// --- Loading --------------------------------------------------------------------------------------------------

Machine::Machine(const AmxFile& file, const NativeTable& natives) : file_(file) {
  const AmxHeader hdr = layout_header(file_);
  code_offset_ = hdr.code_offset;
  data_offset_ = hdr.data_offset;
  heap_bottom_ = hdr.heap_start - hdr.data_offset;
  if (file_.stack_size < 0) throw LoadError("negative stack size");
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
  std::vector<std::size_t> cells_of;  // the cell index at which each instruction starts
  for (std::size_t at = 0; at < cells;) decode_instruction(at, cells_of);
  address_of_.push_back(static_cast<cell>(cells * 4));
  code_.push_back({OP_END, 0});
  resolve_targets(cells_of);
}

// Reads the instruction at cell `at`, checks its opcode and length, and advances `at` past it.
void Machine::decode_instruction(std::size_t& at, std::vector<std::size_t>& cells_of) {
  const std::vector<cell>& c = file_.code;
  const cell op = c[at];
  const std::string where = " at code address " + hex8(static_cast<ucell>(at * 4));
  const OpcodeEntry* entry = opcode_entry(op);
  if (entry == nullptr) throw LoadError("unknown opcode " + std::to_string(op) + where);
  auto operand = [&](std::size_t i) {
    if (at + i >= c.size())
      throw LoadError(std::string(entry->mnemonic) + where + " runs past the end of the code");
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
        throw LoadError(std::string(entry->mnemonic) + where + " has a byte count of " + std::to_string(count));
      length = 2 + static_cast<std::size_t>(count / 4);
      break;
    }
    default: length = 2; break;
  }
  if (op == OP_CASETBL) {
    const cell count = operand(1);
    if (count < 0 || static_cast<std::uint64_t>(count) * 2 + 3 > c.size() - at)
      throw LoadError("casetbl" + where + " with " + std::to_string(count) + " cases runs past the end of the code");
    length = 3 + 2 * static_cast<std::size_t>(count);
  }
  if (length > 1) operand(length - 1);
  index_of_[at] = static_cast<std::int32_t>(code_.size());
  cells_of.push_back(at);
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

void Machine::resolve_targets(const std::vector<std::size_t>& cells_of) {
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
      const std::size_t at = cells_of[table];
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

RunResult Machine::run_at(cell address, std::span<const cell> args) {
  const auto a = static_cast<ucell>(address);
  if (a % 4 != 0 || a / 4 >= index_of_.size() || index_of_[a / 4] < 0) {
    RunResult r;
    r.error = RunErrorKind::code_address;
    r.error_address = address;
    r.message = "entry point " + hex8(a) + " is not an instruction of the code";
    return r;
  }
  // The arguments (argument 1 nearest the top), their byte count and the return address 0, where the
  // program's exit point lies.
  Registers start;
  start.hea = heap_bottom_;
  start.stk = start.stp = static_cast<cell>(memory_.size());
  const std::int64_t needed = 4 * (static_cast<std::int64_t>(args.size()) + 2);
  if (std::int64_t{start.stk} - needed < start.hea) {
    RunResult r;
    r.error = RunErrorKind::stack_collision;
    r.message = std::string(run_error_name(r.error)) + " before the run starts: no room for the arguments";
    return r;
  }
  for (std::size_t i = args.size(); i-- > 0;) {
    start.stk -= 4;
    put_cell(memory_, static_cast<std::size_t>(start.stk), args[i]);
  }
  start.stk -= 4;
  put_cell(memory_, static_cast<std::size_t>(start.stk), static_cast<cell>(4 * args.size()));
  start.stk -= 4;
  put_cell(memory_, static_cast<std::size_t>(start.stk), 0);
  regs_ = start;
  return execute(static_cast<std::uint32_t>(index_of_[a / 4]));
}

RunResult Machine::execute(std::uint32_t entry) {
  Memory mem(memory_.data(), memory_.size());
  const Instruction* const code = code_.data();
  const cell stp = regs_.stp;
  const cell heap_bottom = heap_bottom_;
  cell pri = 0, alt = 0, frm = regs_.frm, stk = regs_.stk, hea = regs_.hea;
  std::uint32_t ip = entry;

  auto push = [&](cell v) {
    if (stk - 4 < hea) fault(RunErrorKind::stack_collision);
    stk -= 4;
    mem.store_unchecked(stk, v);
  };
  auto pop = [&]() {
    if (stk > stp - 4) fault(RunErrorKind::stack_underflow);
    const cell v = mem.load_unchecked(stk);
    stk += 4;
    return v;
  };
  auto set_stk = [&](std::int64_t v) {
    if (v > stp) fault(RunErrorKind::stack_underflow);
    if (v < hea) fault(RunErrorKind::stack_collision);
    stk = static_cast<cell>(v);
  };
  auto set_hea = [&](std::int64_t v) {
    if (v < heap_bottom) fault(RunErrorKind::heap_underflow);
    if (v > stk) fault(RunErrorKind::stack_collision);
    hea = static_cast<cell>(v);
  };
  auto index_of = [&](cell address) -> std::uint32_t {
    const auto a = static_cast<ucell>(address);
    if (a % 4 != 0 || a / 4 >= index_of_.size() || index_of_[a / 4] < 0) fault_code_address(address);
    return static_cast<std::uint32_t>(index_of_[a / 4]);
  };
  auto next_address = [&]() { return address_of_[ip + 1]; };
  auto call_native = [&](cell index) -> cell {
    if (index < 0 || static_cast<std::size_t>(index) >= natives_.size())
      fault(RunErrorKind::invalid_instruction, "sysreq.pri of native " + std::to_string(index) + ", the file has " +
                                                   std::to_string(natives_.size()));
    const cell bytes = mem.load(stk);
    if (bytes < 0 || bytes % 4 != 0)
      fault(RunErrorKind::native_failure, file_.natives[static_cast<std::size_t>(index)].name +
                                              ": argument byte count " + std::to_string(bytes));
    mem.range(wrap_add(stk, 4), static_cast<std::size_t>(bytes));
    native_args_.resize(static_cast<std::size_t>(bytes / 4));
    for (std::size_t i = 0; i < native_args_.size(); ++i)
      native_args_[i] = mem.load(wrap_add(stk, static_cast<cell>(4 * (i + 1))));
    try {
      return natives_[static_cast<std::size_t>(index)](*this, native_args_);
    } catch (const MemoryAccessError& e) {
      fault(RunErrorKind::memory_access, file_.natives[static_cast<std::size_t>(index)].name + ": " + e.what());
    } catch (const NativeError& e) {
      fault(RunErrorKind::native_failure, file_.natives[static_cast<std::size_t>(index)].name + ": " + e.what());
    }
  };

  RunResult result;
  try {
    for (;;) {
      const Instruction& in = code[ip];
      const cell n = in.arg;
      switch (in.op) {
        case OP_LOAD_PRI: pri = mem.load(n); break;
        case OP_LOAD_ALT: alt = mem.load(n); break;
        case OP_LOAD_S_PRI: pri = mem.load(wrap_add(frm, n)); break;
        case OP_LOAD_S_ALT: alt = mem.load(wrap_add(frm, n)); break;
        case OP_LREF_PRI: pri = mem.load(mem.load(n)); break;
        case OP_LREF_ALT: alt = mem.load(mem.load(n)); break;
        case OP_LREF_S_PRI: pri = mem.load(mem.load(wrap_add(frm, n))); break;
        case OP_LREF_S_ALT: alt = mem.load(mem.load(wrap_add(frm, n))); break;
        case OP_LOAD_I: pri = mem.load(pri); break;
        case OP_LODB_I: {
          const std::uint8_t* p = mem.range(pri, static_cast<std::size_t>(n));
          ucell v = 0;
          for (cell i = n; i-- > 0;) v = (v << 8) | p[i];
          pri = static_cast<cell>(v);
          break;
        }
        case OP_CONST_PRI: pri = n; break;
        case OP_CONST_ALT: alt = n; break;
        case OP_ADDR_PRI: pri = wrap_add(frm, n); break;
        case OP_ADDR_ALT: alt = wrap_add(frm, n); break;
        case OP_STOR_PRI: mem.store(n, pri); break;
        case OP_STOR_ALT: mem.store(n, alt); break;
        case OP_STOR_S_PRI: mem.store(wrap_add(frm, n), pri); break;
        case OP_STOR_S_ALT: mem.store(wrap_add(frm, n), alt); break;
        case OP_SREF_PRI: mem.store(mem.load(n), pri); break;
        case OP_SREF_ALT: mem.store(mem.load(n), alt); break;
        case OP_SREF_S_PRI: mem.store(mem.load(wrap_add(frm, n)), pri); break;
        case OP_SREF_S_ALT: mem.store(mem.load(wrap_add(frm, n)), alt); break;
        case OP_STOR_I: mem.store(alt, pri); break;
        case OP_STRB_I: {
          std::uint8_t* p = mem.range(alt, static_cast<std::size_t>(n));
          for (cell i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(static_cast<ucell>(pri) >> (8 * i));
          break;
        }
        case OP_LIDX: pri = mem.load(wrap_add(alt, shift_left(pri, 2))); break;
        case OP_LIDX_B: pri = mem.load(wrap_add(alt, shift_left(pri, n))); break;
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
            case 2: pri = hea; break;
            case 3: pri = stp; break;
            case 4: pri = stk; break;
            case 5: pri = frm; break;
            default: pri = next_address(); break;
          }
          break;
        case OP_SCTRL:
          switch (n) {
            case 2: set_hea(pri); break;
            case 4: set_stk(pri); break;
            case 5: frm = pri; break;
            default: ip = index_of(pri); continue;
          }
          break;
        case OP_MOVE_PRI: pri = alt; break;
        case OP_MOVE_ALT: alt = pri; break;
        case OP_XCHG: std::swap(pri, alt); break;
        case OP_PUSH_PRI: push(pri); break;
        case OP_PUSH_ALT: push(alt); break;
        case OP_PUSH_R:
          if (std::int64_t{stk} - 4 * std::int64_t{n} < hea) fault(RunErrorKind::stack_collision);
          for (cell i = 0; i < n; ++i) push(pri);
          break;
        case OP_PUSH_C: push(n); break;
        case OP_PUSH: push(mem.load(n)); break;
        case OP_PUSH_S: push(mem.load(wrap_add(frm, n))); break;
        case OP_POP_PRI: pri = pop(); break;
        case OP_POP_ALT: alt = pop(); break;
        case OP_STACK:
          alt = stk;
          set_stk(std::int64_t{stk} + n);
          break;
        case OP_HEAP:
          alt = hea;
          set_hea(std::int64_t{hea} + n);
          break;
        case OP_PROC:
          push(frm);
          frm = stk;
          break;
        case OP_RET:
          frm = pop();
          ip = index_of(pop());
          continue;
        case OP_RETN: {
          frm = pop();
          const cell target = pop();
          const cell args = pop();
          set_stk(std::int64_t{stk} + args);
          ip = index_of(target);
          continue;
        }
        case OP_CALL:
          push(next_address());
          ip = static_cast<std::uint32_t>(n);
          continue;
        case OP_CALL_PRI:
          push(next_address());
          ip = index_of(pri);
          continue;
        case OP_JUMP: ip = static_cast<std::uint32_t>(n); continue;
        case OP_JREL: ip = static_cast<std::uint32_t>(n); continue;
        case OP_JZER:
          if (pri == 0) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JNZ:
          if (pri != 0) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JEQ:
          if (pri == alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JNEQ:
          if (pri != alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JLESS:
          if (static_cast<ucell>(pri) < static_cast<ucell>(alt)) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JLEQ:
          if (static_cast<ucell>(pri) <= static_cast<ucell>(alt)) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JGRTR:
          if (static_cast<ucell>(pri) > static_cast<ucell>(alt)) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JGEQ:
          if (static_cast<ucell>(pri) >= static_cast<ucell>(alt)) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JSLESS:
          if (pri < alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JSLEQ:
          if (pri <= alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JSGRTR:
          if (pri > alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_JSGEQ:
          if (pri >= alt) { ip = static_cast<std::uint32_t>(n); continue; }
          break;
        case OP_SHL: pri = shift_left(pri, alt); break;
        case OP_SHR: pri = shift_right(pri, alt); break;
        case OP_SSHR: pri = pri >> (alt & 31); break;
        case OP_SHL_C_PRI: pri = shift_left(pri, n); break;
        case OP_SHL_C_ALT: alt = shift_left(alt, n); break;
        case OP_SHR_C_PRI: pri = shift_right(pri, n); break;
        case OP_SHR_C_ALT: alt = shift_right(alt, n); break;
        case OP_SMUL:
        case OP_UMUL: pri = wrap_mul(pri, alt); break;
        case OP_SDIV: floored_divide(pri, alt, pri, alt); break;
        case OP_SDIV_ALT: floored_divide(alt, pri, pri, alt); break;
        case OP_UDIV: unsigned_divide(pri, alt, pri, alt); break;
        case OP_UDIV_ALT: unsigned_divide(alt, pri, pri, alt); break;
        case OP_ADD: pri = wrap_add(pri, alt); break;
        case OP_SUB: pri = wrap_add(pri, wrap_mul(alt, -1)); break;
        case OP_SUB_ALT: pri = wrap_add(alt, wrap_mul(pri, -1)); break;
        case OP_AND: pri &= alt; break;
        case OP_OR: pri |= alt; break;
        case OP_XOR: pri ^= alt; break;
        case OP_NOT: pri = pri == 0; break;
        case OP_NEG: pri = wrap_mul(pri, -1); break;
        case OP_INVERT: pri = ~pri; break;
        case OP_ADD_C: pri = wrap_add(pri, n); break;
        case OP_SMUL_C: pri = wrap_mul(pri, n); break;
        case OP_ZERO_PRI: pri = 0; break;
        case OP_ZERO_ALT: alt = 0; break;
        case OP_ZERO: mem.store(n, 0); break;
        case OP_ZERO_S: mem.store(wrap_add(frm, n), 0); break;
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
        case OP_INC: mem.store(n, wrap_add(mem.load(n), 1)); break;
        case OP_INC_S: {
          const cell a = wrap_add(frm, n);
          mem.store(a, wrap_add(mem.load(a), 1));
          break;
        }
        case OP_INC_I: mem.store(pri, wrap_add(mem.load(pri), 1)); break;
        case OP_DEC_PRI: pri = wrap_add(pri, -1); break;
        case OP_DEC_ALT: alt = wrap_add(alt, -1); break;
        case OP_DEC: mem.store(n, wrap_add(mem.load(n), -1)); break;
        case OP_DEC_S: {
          const cell a = wrap_add(frm, n);
          mem.store(a, wrap_add(mem.load(a), -1));
          break;
        }
        case OP_DEC_I: mem.store(pri, wrap_add(mem.load(pri), -1)); break;
        case OP_MOVS: {
          const auto bytes = static_cast<std::size_t>(n);
          const std::uint8_t* from = mem.range(pri, bytes);
          std::memmove(mem.range(alt, bytes), from, bytes);
          break;
        }
        case OP_CMPS: {
          const auto bytes = static_cast<std::size_t>(n);
          const std::uint8_t* right = mem.range(pri, bytes);
          const std::uint8_t* left = mem.range(alt, bytes);
          cell order = 0;
          for (std::size_t i = 0; i < bytes && order == 0; ++i) order = cell{left[i]} - cell{right[i]};
          pri = order;
          break;
        }
        case OP_FILL: {
          const std::size_t cells = static_cast<std::size_t>(n) / 4;
          std::uint8_t* p = mem.range(alt, cells * 4);
          for (std::size_t i = 0; i < cells; ++i) std::memcpy(p + 4 * i, &pri, 4);
          break;
        }
        case OP_HALT:
          result.halt_code = n;
          result.pri = pri;
          regs_ = {pri, alt, frm, stk, hea, stp, address_of_[ip]};
          return result;
        case OP_BOUNDS:
          if (static_cast<ucell>(pri) > static_cast<ucell>(n))
            fault(RunErrorKind::bounds, "index " + std::to_string(pri) + ", highest " + std::to_string(n));
          break;
        case OP_SYSREQ_PRI: pri = call_native(pri); break;
        case OP_SYSREQ_C: pri = call_native(n); break;
        case OP_FILE:
        case OP_LINE:
        case OP_SYMBOL:
        case OP_SRANGE:
        case OP_NOP: break;
        case OP_JUMP_PRI: ip = index_of(pri); continue;
        case OP_SWITCH: {
          const CaseTable& t = case_tables_[static_cast<std::size_t>(n)];
          const auto found = std::lower_bound(t.cases.begin(), t.cases.end(), pri,
                                              [](const auto& c, cell v) { return c.first < v; });
          ip = found != t.cases.end() && found->first == pri ? found->second : t.default_target;
          continue;
        }
        case OP_CASETBL: fault(RunErrorKind::invalid_instruction, "casetbl is only read by switch");
        case OP_SWAP_PRI: {
          const cell top = mem.load(stk);
          mem.store(stk, pri);
          pri = top;
          break;
        }
        case OP_SWAP_ALT: {
          const cell top = mem.load(stk);
          mem.store(stk, alt);
          alt = top;
          break;
        }
        case OP_PUSHADDR: push(wrap_add(frm, n)); break;
        case OP_END: fault(RunErrorKind::code_address, "the code ran past its last instruction");
        case OP_INVALID: {
          const auto at = static_cast<std::size_t>(address_of_[ip]) / 4;
          fault(RunErrorKind::invalid_instruction,
                std::string(opcode_entry(file_.code[at])->mnemonic) + " " + std::to_string(file_.code[at + 1]));
        }
        default: fault(RunErrorKind::invalid_instruction);
      }
      ++ip;
    }
  } catch (const Fault& f) {
    regs_ = {pri, alt, frm, stk, hea, stp, address_of_[ip]};
    result.error = f.kind;
    result.error_address = address_of_[ip];
    result.pri = pri;
    result.message = std::string(run_error_name(f.kind));
    if (!f.detail.empty()) result.message += " (" + f.detail + ")";
    result.message += " at code address " + hex8(static_cast<ucell>(address_of_[ip]));
    return result;
  }
}

}  // namespace tessera::amx
