// The abstract machine: loads an AMX file (checking and decoding its code once), binds its natives by name and
// runs a public function or main.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "amx_format.h"

namespace tessera::amx {

class Machine;

// Appends one character of a string: a value below 256 as that byte, a larger one as UTF-8 ("?" beyond
// the last code point).
void append_character(std::string& out, ucell c);

// A native function: gets the machine (for memory access) and its arguments, argument 1 first, each a cell
// (a value, or a data address for references, arrays and every "..." argument). Its result goes into PRI.
// A native reports a failure by throwing NativeError.
using NativeFunction = std::function<cell(Machine& amx, std::span<const cell> args)>;
using NativeTable = std::map<std::string, NativeFunction, std::less<>>;

class NativeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A native's access outside data memory (thrown by the machine's memory functions).
class MemoryAccessError : public NativeError {
 public:
  using NativeError::NativeError;
};

// A file the machine refuses before anything runs: bad code, or a native it does not provide.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What stops a run other than "halt".
enum class RunErrorKind {
  none,
  invalid_instruction,  // sctrl of a read-only register, casetbl executed, an operand no instruction accepts
  code_address,         // a jump, call or return to an address that is no instruction of the code
  memory_access,        // a data access outside data memory
  stack_collision,      // STK below HEA: the stack meets the heap
  stack_underflow,      // STK above STP
  heap_underflow,       // HEA below the start of the heap
  divide_by_zero,
  bounds,               // "bounds" found the index out of range
  native_failure,       // a native function reported an error
  no_entry,             // nothing to run: no main, or no public of the given name
  budget_exhausted,     // the run executed more instructions than its budget allows
  memory_cap,           // the stack and heap grew past the run's memory cap
};

std::string_view run_error_name(RunErrorKind kind);

// The registers, as they were when the machine stopped.
struct Registers {
  cell pri = 0, alt = 0, frm = 0, stk = 0, hea = 0, stp = 0, cip = 0;
};

struct RunResult {
  RunErrorKind error = RunErrorKind::none;
  cell halt_code = 0;    // the operand of the "halt" that stopped the machine (no error)
  cell pri = 0;          // the function's result
  cell error_address = 0;  // code address of the instruction at fault
  std::string message;   // one line: what happened and where
  // Instructions executed, the one at fault or the halt included, and one more for each cell that fill, movs,
  // cmps (a cell per four bytes or part of four) and push.r worked through: the count the budget bounds.
  std::uint64_t instructions = 0;
  bool ok() const { return error == RunErrorKind::none; }
};

// One decoded instruction. The operand is resolved at load time: an instruction index for jumps and calls, a
// case table's index for "switch", the operand cell otherwise.
struct Instruction {
  std::uint32_t op;
  cell arg;
};

struct CaseTable {
  std::uint32_t default_target = 0;                       // instruction index
  std::vector<std::pair<cell, std::uint32_t>> cases;      // (value, instruction index), sorted by value
};

// Sees each instruction of a run before it executes (tracing, profiling). The machine calls it only while
// one is set, from a second instantiation of its run loop: a run without an observer pays nothing for it.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // `index` is the instruction's index (Machine::instruction_address gives its code address; the index one
  // past the last instruction is the end of the code); PRI, FRM and STK as they are before it executes.
  virtual void before(std::uint32_t index, cell pri, cell frm, cell stk) = 0;
};

// No limit on the instructions of a run.
inline constexpr std::uint64_t kUnlimitedInstructions = ~std::uint64_t{0};
// No limit on data memory beyond the 32-bit offsets.
inline constexpr std::uint64_t kUnlimitedMemory = ~std::uint64_t{0};

class Machine {
 public:
  // Decodes the code and binds every native of the file's natives table to `natives`. Throws LoadError, also
  // when the file's data, heap and stack take more than `memory_limit` bytes.
  // The machine keeps the file: one that is no longer needed can be moved in, saving a copy of its code.
  Machine(AmxFile file, const NativeTable& natives, std::uint64_t memory_limit = kUnlimitedMemory);

  // The most instructions one run may execute, counted as RunResult::instructions counts them (an instruction
  // that works through many cells counts one more per cell, so that the budget bounds time). The machine
  // counts whole straight runs of code and checks the count at every jump, call and return that is taken, so
  // the check costs nothing in between: a run that needs more stops with budget_exhausted at the first such
  // transfer past the budget, or before a fill, movs, cmps or push.r whose cells would take the count past
  // it. A run within the budget never stops for it.
  void set_instruction_budget(std::uint64_t instructions) { budget_ = instructions; }
  std::uint64_t instruction_budget() const { return budget_; }
  // Asked when a run has spent its budget, at the point where it would stop: the further instructions it may
  // execute (the run then goes on as if its budget had been that much larger), or 0 to stop it there. A host
  // that runs in slices checks its own stop flag here.
  void set_budget_extension(std::function<std::uint64_t()> more) { extend_budget_ = std::move(more); }

  // The most bytes of stack and heap one run may take beyond what it starts with (its arguments in place): the
  // stack's growth down plus the heap's growth up. A run that needs more stops with memory_cap. The check is
  // the stack/heap collision check with the heap's top raised by the room the cap denies, so it costs nothing
  // beyond it.
  void set_memory_cap(std::uint64_t bytes) { memory_cap_ = bytes; }

  // Runs in progress: 0 outside a run, 1 in a run, more while a native has called back into the machine. A run
  // started from a native runs below the stack and above the heap of the run that called the native, within
  // what is left of that run's budget and memory cap (and its own), and its instructions count in that run's
  // too; the calling run's registers and frames are as they were when it goes on.
  std::size_t depth() const { return depth_; }
  // Where a run started now places its heap arguments (from here up) and its stack (from here down): the heap
  // and stack tops of the run whose native is calling, or the start of the heap and the end of memory.
  cell call_heap_start() const { return depth_ > 0 ? caller_.hea : heap_bottom_; }
  cell call_stack_top() const { return depth_ > 0 ? caller_.stk : static_cast<cell>(memory_.size()); }

  // Runs "main" (the header's main_address).
  RunResult run_main();
  // Runs a public function by name, with cell arguments (argument 1 first).
  RunResult run_public(std::string_view name, std::span<const cell> args = {});
  // Runs the function at a code address. The first `heap_in_use` bytes of the heap hold what the caller put
  // there for this run (arrays and strings passed by address); the run starts with HEA above them.
  RunResult run_at(cell address, std::span<const cell> args = {}, cell heap_in_use = 0);

  const Registers& registers() const { return regs_; }

  // The observer of the following runs, or none (nullptr). The machine does not own it.
  void set_observer(RunObserver* observer) { observer_ = observer; }
  // The decoded instructions, for an observer: their number and each one's code address.
  std::size_t instruction_count() const { return code_.size() - 1; }
  cell instruction_address(std::uint32_t index) const { return address_of_[index]; }

  // Data memory, for natives and for looking at a run's effects. All checked: MemoryAccessError outside it.
  std::size_t memory_size() const { return memory_.size(); }
  cell read_cell(cell address) const;
  void write_cell(cell address, cell value);
  std::uint8_t read_byte(cell address) const;
  // A zero-terminated string, packed (first cell above 255: four characters per cell, highest byte first) or
  // unpacked (one character per cell). Characters above 255 of an unpacked string are written as UTF-8.
  std::string read_string(cell address) const;

  std::optional<cell> public_address(std::string_view name) const;
  // The data address where the heap starts, the lowest HEA may go.
  cell heap_bottom() const { return heap_bottom_; }
  const AmxFile& file() const { return file_; }

 private:
  void decode_code();
  void decode_instruction(std::size_t& at);
  void resolve_targets();
  void bind_natives(const NativeTable& natives);
  std::uint32_t target_index(cell address, std::size_t from, const char* what) const;

  // What stopped a run, with the numbers its message shows (an address and a width, an index and its bound).
  struct Fault {
    RunErrorKind kind = RunErrorKind::none;
    ucell a = 0, b = 0;
    std::string text;
  };

  // What a run is held to: the least distance between STK and HEA (the room its memory cap and its callers'
  // deny), the lowest HEA may go, and its instruction budget.
  struct Bounds {
    cell gap = 0;
    cell heap_floor = 0;
    cell allowed = 0;  // the bytes of stack and heap growth that the gap leaves, for the message
    std::uint64_t budget = kUnlimitedInstructions;
  };
  // The state of the run whose native is running, for a run that the native starts: set at every native call.
  struct Caller {
    cell stk = 0, hea = 0, gap = 0;
    std::uint64_t budget_left = 0;
    std::uint64_t nested = 0;  // instructions of the runs the native started
  };

  RunResult execute(std::uint32_t entry, const Bounds& bounds) {
    return observer_ != nullptr ? execute_loop<true>(entry, bounds) : execute_loop<false>(entry, bounds);
  }
  template <bool kObserved>
  RunResult execute_loop(std::uint32_t entry, const Bounds& bounds);
  bool call_native(cell index, cell stk, cell& result, Fault& f);
  std::string fault_message(const Fault& f) const;

  AmxFile file_;
  cell code_offset_ = 0;  // COD and DAT, as lctrl 0 and 1 read them
  cell data_offset_ = 0;
  cell heap_bottom_ = 0;  // HEA at start, the lowest it may go
  std::vector<Instruction> code_;     // one per instruction, then the end-of-code sentinel
  std::vector<cell> address_of_;      // code address of each instruction (and the code size for the sentinel)
  std::vector<std::int32_t> index_of_;  // instruction index by code address / 4, -1 inside an instruction
  std::vector<CaseTable> case_tables_;
  std::vector<NativeFunction> natives_;  // by native index
  std::vector<cell> native_args_;        // reused for every native call
  std::vector<std::uint8_t> initial_data_;
  std::vector<std::uint8_t> memory_;
  Registers regs_;
  std::uint64_t budget_ = kUnlimitedInstructions;
  std::uint64_t memory_cap_ = kUnlimitedMemory;
  Caller caller_;
  std::size_t depth_ = 0;
  RunObserver* observer_ = nullptr;
  std::function<std::uint64_t()> extend_budget_;
  // `budget` raised by what extend_budget_ grants (saturating); unchanged when there is none or it grants 0.
  std::uint64_t extended_budget(std::uint64_t budget) const;
};

}  // namespace tessera::amx
