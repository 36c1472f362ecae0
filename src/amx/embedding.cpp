// The host-facing machine of include/tessera/amx.hpp, over the abstract machine of machine.h: errors turned
// into values, natives bound by name through one forwarder each, and arguments laid onto the heap.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <utility>

#include "amx_format.h"
#include "bounded_input.h"
#include "debug_info.h"
#include "machine.h"
#include "native_bridge.h"
#include "tessera/amx.hpp"

namespace tessera {
namespace {

std::string hex_address(Cell address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(static_cast<amx::ucell>(address)));
  return text;
}

// The data address of `cells` cells from `address` on, when they all lie in data memory.
bool cells_fit(const amx::Machine& m, Cell address, std::uint64_t cells) {
  const std::uint64_t start = static_cast<amx::ucell>(address);
  return cells <= m.memory_size() / 4 && start + 4 * cells <= m.memory_size();
}

void require_cells(const amx::Machine& m, Cell address, std::size_t cells, const char* what) {
  if (!cells_fit(m, address, cells))
    throw amx::MemoryAccessError(std::string(what) + " of " + std::to_string(cells) +
                                 " cells at data address " + hex_address(address) + " runs past data memory");
}

RunErrorKind public_kind(amx::RunErrorKind kind) {
  switch (kind) {
    case amx::RunErrorKind::invalid_instruction:
      return RunErrorKind::invalid_instruction;
    case amx::RunErrorKind::code_address:
      return RunErrorKind::code_address;
    case amx::RunErrorKind::memory_access:
      return RunErrorKind::memory_access;
    case amx::RunErrorKind::stack_collision:
      return RunErrorKind::stack_collision;
    case amx::RunErrorKind::stack_underflow:
      return RunErrorKind::stack_underflow;
    case amx::RunErrorKind::heap_underflow:
      return RunErrorKind::heap_underflow;
    case amx::RunErrorKind::divide_by_zero:
      return RunErrorKind::divide_by_zero;
    case amx::RunErrorKind::bounds:
      return RunErrorKind::bounds;
    case amx::RunErrorKind::native_failure:
      return RunErrorKind::native_failure;
    case amx::RunErrorKind::no_entry:
      return RunErrorKind::no_entry;
    case amx::RunErrorKind::budget_exhausted:
      return RunErrorKind::budget_exhausted;
    case amx::RunErrorKind::memory_cap:
      return RunErrorKind::memory_cap;
    case amx::RunErrorKind::none:
      break;
  }
  return RunErrorKind::invalid_instruction;
}

CallResult refused(RunErrorKind kind, std::string message) {
  CallResult r;
  r.error = RunError{kind, std::move(message), 0, std::nullopt};
  return r;
}

// The cells of a string argument as the script lays it out, its zero included.
std::vector<Cell> string_cells(std::string_view text, StringLayout layout) {
  std::vector<Cell> cells;
  if (layout == StringLayout::unpacked) {
    cells.reserve(text.size() + 1);
    for (const char ch : text) cells.push_back(static_cast<unsigned char>(ch));
    cells.push_back(0);
    return cells;
  }
  cells.assign(text.size() / 4 + 1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<amx::ucell>(static_cast<unsigned char>(text[i]));
    cells[i / 4] = static_cast<Cell>(static_cast<amx::ucell>(cells[i / 4]) | byte << (24 - 8 * (i % 4)));
  }
  return cells;
}

}  // namespace

// --- What a native sees
// ---------------------------------------------------------------------------------------

Cell CellRef::get() const {
  return machine_->read_cell(address_);
}
void CellRef::set(Cell value) const {
  machine_->write_cell(address_, value);
}

Cell ArrayRef::cell_address(std::size_t index) const {
  if (size_ && index >= *size_)
    throw amx::NativeError("index " + std::to_string(index) + " is past the end of an array of " +
                           std::to_string(*size_) + " cells");
  if (!cells_fit(*machine_, address_, std::uint64_t{index} + 1))
    throw amx::MemoryAccessError("index " + std::to_string(index) + " of the array at data address " +
                                 hex_address(address_) + " is outside data memory");
  return static_cast<Cell>(static_cast<amx::ucell>(address_) + 4 * index);
}

Cell ArrayRef::get(std::size_t index) const {
  return machine_->read_cell(cell_address(index));
}
void ArrayRef::set(std::size_t index, Cell value) const {
  machine_->write_cell(cell_address(index), value);
}

Cell NativeCall::arg(std::size_t index) const {
  if (index >= args_.size())
    throw amx::NativeError("argument " + std::to_string(index + 1) + " asked for, " +
                           std::to_string(args_.size()) + " passed");
  return args_[index];
}

Cell NativeCall::cell(std::size_t index) const {
  return arg(index);
}

CellRef NativeCall::ref(std::size_t index) const {
  return CellRef(*machine_, arg(index));
}

ArrayRef NativeCall::array(std::size_t index, std::optional<std::size_t> length) const {
  const Cell address = arg(index);
  if (length) require_cells(*machine_, address, *length, "an array");
  return ArrayRef(*machine_, address, length);
}

std::string NativeCall::string(std::size_t index, std::size_t max_cells) const {
  const Cell address = arg(index);
  std::string text;
  bool packed = false;
  for (std::size_t i = 0;; ++i) {
    if (!cells_fit(*machine_, address, std::uint64_t{i} + 1))
      throw amx::MemoryAccessError("the string at data address " + hex_address(address) +
                                   " runs to the end of data memory without its zero");
    if (i == max_cells)
      throw amx::NativeError("the string at data address " + hex_address(address) + " has no zero within " +
                             std::to_string(max_cells) + " cells");
    const auto c = static_cast<amx::ucell>(machine_->read_cell(static_cast<Cell>(address + 4 * i)));
    if (i == 0) packed = c > 255;
    if (!packed) {
      if (c == 0) return text;
      amx::append_character(text, c);
      continue;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto ch = static_cast<char>((c >> shift) & 0xff);
      if (ch == 0) return text;
      text += ch;
    }
  }
}

std::size_t NativeCall::set_string(std::size_t index, std::string_view text, std::size_t capacity,
                                   StringLayout layout) const {
  const Cell address = arg(index);
  if (capacity == 0) return 0;
  require_cells(*machine_, address, capacity, "a string buffer");
  const std::size_t room = layout == StringLayout::unpacked ? capacity - 1 : 4 * capacity - 1;
  const std::string_view kept = text.substr(0, std::min(text.size(), room));
  const std::vector<Cell> cells = string_cells(kept, layout);
  for (std::size_t i = 0; i < cells.size(); ++i)
    machine_->write_cell(static_cast<Cell>(static_cast<amx::ucell>(address) + 4 * i), cells[i]);
  return kept.size();
}

void NativeCall::fail(std::string_view message) const {
  throw amx::NativeError(std::string(message));
}

// --- The machine
// ----------------------------------------------------------------------------------------------

struct Machine::Impl {
  // Registered natives by name.
  std::map<std::string, std::unique_ptr<const Native>, std::less<>> natives;
  // The loaded program's natives, one slot per distinct name; a forwarder reads its slot at every call, so
  // that registering a native again after the load takes effect.
  std::map<std::string, std::size_t, std::less<>> slot_of;
  std::vector<const Native*> slots;
  // Natives replaced while a call was in progress: one of them may be running (a native that replaces itself,
  // or one whose native called back into the machine), so they are kept until the outermost call returns.
  std::vector<std::unique_ptr<const Native>> retired;
  LoadLimits limits;
  std::unique_ptr<amx::Machine> program;
  std::size_t depth = 0;  // calls in progress: more than one while natives call back into the machine
  std::size_t max_depth = kDefaultMaxCallDepth;
  // The loaded program's debug records, read at its first run-time error (see `locate`).
  std::optional<amx::DebugInfo> debug;

  // The source line of a code address, when the program's records know it.
  std::optional<SourceLocation> locate(Cell address);

  // Binds the file's natives and builds the machine; the program stays unloaded on an error.
  std::optional<LoadError> install(amx::AmxFile&& file);
  // Runs the function at `address` with the arguments; the program is loaded and not running.
  CallResult run(Cell address, std::span<const Argument> args, const CallOptions& options);

  amx::ReadLimits read_limits() const {
    amx::ReadLimits r;
    r.max_memory = limits.max_memory;
    r.max_code = limits.max_code;
    return r;
  }
};

Machine::Machine() : impl_(std::make_unique<Impl>()) {}
Machine::~Machine() = default;
Machine::Machine(Machine&&) noexcept = default;
Machine& Machine::operator=(Machine&&) noexcept = default;

void Machine::register_native(std::string_view name, Native function) {
  auto native = std::make_unique<const Native>(std::move(function));
  if (const auto slot = impl_->slot_of.find(name); slot != impl_->slot_of.end())
    impl_->slots[slot->second] = native.get();
  const auto [at, added] = impl_->natives.try_emplace(std::string(name));
  if (!added && impl_->depth > 0) impl_->retired.push_back(std::move(at->second));
  at->second = std::move(native);
}

void Machine::register_natives(std::span<const NativeEntry> table) {
  for (const NativeEntry& entry : table) register_native(entry.name, entry.function);
}

void Machine::set_load_limits(const LoadLimits& limits) {
  impl_->limits = limits;
}

void Machine::set_max_call_depth(std::size_t depth) {
  impl_->max_depth = depth;
}

bool Machine::loaded() const {
  return impl_->program != nullptr;
}

namespace {
LoadError busy() {
  return {LoadErrorKind::busy, "the machine is running a call: a native cannot load a program"};
}
}  // namespace

std::optional<LoadError> Machine::load(std::span<const std::uint8_t> bytes) {
  if (impl_->depth > 0) return busy();
  impl_->program.reset();
  impl_->debug.reset();
  amx::ReadAmx read;
  try {
    read = amx::read_amx(bytes, impl_->read_limits());
  } catch (const amx::FormatError& e) {
    return LoadError{LoadErrorKind::invalid_file, std::string("not a valid AMX file: ") + e.what()};
  } catch (const std::bad_alloc&) {
    return LoadError{LoadErrorKind::out_of_memory, "out of memory"};
  }
  return impl_->install(std::move(read.file));
}

std::optional<LoadError> Machine::load_file(const std::string& path) {
  if (impl_->depth > 0) return busy();
  impl_->program.reset();
  impl_->debug.reset();
  amx::ReadAmx read;
  try {
    read = amx::read_amx(amx::read_bounded(path, impl_->read_limits()), impl_->read_limits());
  } catch (const amx::InputError& e) {
    return LoadError{LoadErrorKind::unreadable, std::string("cannot read the file: ") + e.what()};
  } catch (const amx::FormatError& e) {
    return LoadError{LoadErrorKind::invalid_file, std::string("not a valid AMX file: ") + e.what()};
  } catch (const std::bad_alloc&) {
    return LoadError{LoadErrorKind::out_of_memory, "out of memory"};
  }
  return impl_->install(std::move(read.file));
}

std::optional<LoadError> Machine::Impl::install(amx::AmxFile&& file) {
  Impl& impl = *this;
  impl.slot_of.clear();
  impl.slots.clear();
  std::vector<std::string> missing;  // in the file's order
  for (const amx::TableRecord& rec : file.natives) {
    if (impl.slot_of.contains(rec.name)) continue;
    const auto found = impl.natives.find(rec.name);
    impl.slot_of.emplace(rec.name, impl.slots.size());
    impl.slots.push_back(found == impl.natives.end() ? nullptr : found->second.get());
    if (!impl.slots.back()) missing.push_back(rec.name);
  }
  // One forwarder per name: it gives the native typed access to its arguments and turns whatever the native
  // throws into the machine's native error, so that no exception unwinds through the run loop's caller.
  amx::NativeTable table;
  for (const auto& [name, slot] : impl.slot_of) {
    table.emplace(name, [&impl, slot = slot](amx::Machine& m, std::span<const amx::cell> args) -> amx::cell {
      // The slot may change while the native runs; the callable stays alive (see `retired`).
      const Native& native = *impl.slots[slot];
      NativeCall call(m, args);
      try {
        return native(call);
      } catch (const amx::NativeError&) {
        throw;
      } catch (const std::exception& e) {
        throw amx::NativeError(std::string("the native threw: ") + e.what());
      } catch (...) {
        throw amx::NativeError("the native threw an exception that is not a std::exception");
      }
    });
  }
  // The code is checked before the natives, so that a file with both faults is refused for its code, as
  // amxrun has always refused it.
  try {
    impl.program = std::make_unique<amx::Machine>(std::move(file), table, impl.limits.max_memory);
  } catch (const amx::LoadError& e) {
    return LoadError{LoadErrorKind::invalid_file, std::string("cannot load: ") + e.what()};
  } catch (const std::bad_alloc&) {
    return LoadError{LoadErrorKind::out_of_memory, "out of memory"};
  }
  if (missing.empty()) return std::nullopt;
  impl.program.reset();
  // One missing native reads as amxrun has always said it; several are named at once.
  std::string names = "'" + missing[0] + "'";
  for (std::size_t i = 1; i < missing.size(); ++i) names += ", '" + missing[i] + "'";
  return LoadError{LoadErrorKind::missing_native,
                   missing.size() == 1 ? "cannot load: native function " + names + " is not provided"
                                       : "cannot load: native functions " + names + " are not provided"};
}

std::vector<std::string> Machine::publics() const {
  std::vector<std::string> names;
  if (impl_->program)
    for (const amx::TableRecord& rec : impl_->program->file().publics) names.push_back(rec.name);
  return names;
}

bool Machine::has_public(std::string_view name) const {
  return impl_->program && impl_->program->public_address(name).has_value();
}

std::vector<std::string> Machine::natives_needed() const {
  std::vector<std::string> names;
  if (impl_->program)
    for (const amx::TableRecord& rec : impl_->program->file().natives) names.push_back(rec.name);
  return names;
}

namespace {
std::optional<Cell> variable_address(const amx::Machine& m, std::string_view name) {
  for (const amx::TableRecord& rec : m.file().pubvars)
    if (rec.name == name) return rec.address;
  return std::nullopt;
}
}  // namespace

std::vector<std::string> Machine::public_variables() const {
  std::vector<std::string> names;
  if (impl_->program)
    for (const amx::TableRecord& rec : impl_->program->file().pubvars) names.push_back(rec.name);
  return names;
}

// A file's variable address is checked at each access: the loader does not check it against data memory.
std::optional<Cell> Machine::read_variable(std::string_view name) const {
  if (!impl_->program) return std::nullopt;
  const std::optional<Cell> address = variable_address(*impl_->program, name);
  if (!address || !cells_fit(*impl_->program, *address, 1)) return std::nullopt;
  return impl_->program->read_cell(*address);
}

bool Machine::write_variable(std::string_view name, Cell value) {
  if (!impl_->program) return false;
  const std::optional<Cell> address = variable_address(*impl_->program, name);
  if (!address || !cells_fit(*impl_->program, *address, 1)) return false;
  impl_->program->write_cell(*address, value);
  return true;
}

CallResult Machine::call(std::string_view name, std::span<const Argument> args, const CallOptions& options) {
  if (!impl_->program) return refused(RunErrorKind::not_loaded, "no program is loaded");
  const std::optional<Cell> address = impl_->program->public_address(name);
  if (!address)
    return refused(RunErrorKind::no_entry, "the file has no public function '" + std::string(name) + "'");
  return impl_->run(*address, args, options);
}

CallResult Machine::call_main(const CallOptions& options) {
  if (!impl_->program) return refused(RunErrorKind::not_loaded, "no program is loaded");
  const Cell address = impl_->program->file().main_address;
  if (address < 0) return refused(RunErrorKind::no_entry, "the file has no main function");
  return impl_->run(address, {}, options);
}

CallResult Machine::Impl::run(Cell address, std::span<const Argument> args, const CallOptions& options) {
  if (depth >= max_depth)
    return refused(RunErrorKind::too_deep, "a native called back into the machine " + std::to_string(depth) +
                                               " calls deep, the most the machine allows");
  amx::Machine& m = *program;
  // Arrays and strings go onto the heap from its bottom up (above the heap of a call in progress), each
  // argument receiving its address. They must stay below the stack of a call in progress.
  std::vector<Cell> cells;
  cells.reserve(args.size());
  std::uint64_t heap_cells = 0;
  const Cell bottom = m.call_heap_start();
  const std::uint64_t room = static_cast<std::uint64_t>(m.call_stack_top()) - static_cast<amx::ucell>(bottom);
  try {
    for (const Argument& a : args) {
      if (a.kind_ == Argument::Kind::value) {
        cells.push_back(a.value_);
        continue;
      }
      const std::vector<Cell> text =
          a.kind_ == Argument::Kind::string ? string_cells(a.text_, a.layout_) : std::vector<Cell>{};
      const std::span<const Cell> content =
          a.kind_ == Argument::Kind::string ? std::span<const Cell>(text) : a.in_;
      const auto at = static_cast<Cell>(static_cast<amx::ucell>(bottom) + 4 * heap_cells);
      if (4 * (heap_cells + content.size()) > room)
        return refused(RunErrorKind::stack_collision, "the arguments do not fit in the heap");
      for (std::size_t i = 0; i < content.size(); ++i)
        m.write_cell(static_cast<Cell>(static_cast<amx::ucell>(at) + 4 * i), content[i]);
      cells.push_back(at);
      heap_cells += content.size();
    }
  } catch (const std::bad_alloc&) {
    return refused(RunErrorKind::stack_collision, "out of memory while passing the arguments");
  }

  // With a stop flag the outermost call runs in slices of budget, the flag looked at between them; a call
  // made from a native runs within those slices. The hook reads these while the run goes on: they live as long
  // as the call.
  bool stopped = false;
  const std::uint64_t slice = std::max<std::uint64_t>(options.stop_check_interval, 1);
  std::uint64_t granted = std::min(slice, options.budget);
  const bool sliced = depth == 0 && options.stop;
  if (sliced) {
    m.set_instruction_budget(granted);
    m.set_budget_extension([&]() -> std::uint64_t {
      if (options.stop->load(std::memory_order_relaxed)) {
        stopped = true;
        return 0;
      }
      const std::uint64_t more = std::min(slice, options.budget - granted);
      granted += more;
      return more;
    });
  } else {
    m.set_instruction_budget(options.budget);
    if (depth == 0) m.set_budget_extension(nullptr);
  }
  m.set_memory_cap(options.max_memory);
  ++depth;
  const amx::RunResult r = m.run_at(address, cells, static_cast<Cell>(4 * heap_cells));
  if (--depth == 0) {
    retired.clear();
    m.set_budget_extension(nullptr);
  }

  // In-out arrays come back whatever happened: a host may want to see how far the script got.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Argument& a = args[i];
    if (a.kind_ != Argument::Kind::inout) continue;
    for (std::size_t k = 0; k < a.out_.size(); ++k)
      a.out_[k] = m.read_cell(static_cast<Cell>(static_cast<amx::ucell>(cells[i]) + 4 * k));
  }

  CallResult result;
  result.instructions = r.instructions;
  result.value = r.pri;
  if (r.ok()) {
    result.halt_code = r.halt_code;
  } else if (stopped && r.error == amx::RunErrorKind::budget_exhausted) {
    result.error =
        RunError{RunErrorKind::stopped, "stopped by the host at code address " + hex_address(r.error_address),
                 r.error_address, std::nullopt};
  } else {
    result.error = RunError{public_kind(r.error), r.message, r.error_address, locate(r.error_address)};
  }
  return result;
}

std::optional<SourceLocation> Machine::Impl::locate(Cell address) {
  if (!program) return std::nullopt;
  try {
    if (!debug) debug = amx::DebugInfo::read(program->file());
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the error itself is still reported; only its place is missing
  }
  const auto place = debug->place_at(address);
  if (!place) return std::nullopt;
  SourceLocation location{place->file, place->line, {}};
  if (const amx::DebugFunction* function = debug->function_at(address)) location.function = function->name;
  return location;
}

}  // namespace tessera

tessera::amx::Machine* tessera::amx::HostAccess::program(tessera::Machine& host) { return host.impl_->program.get(); }
