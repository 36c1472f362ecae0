// Tessera's abstract machine as a library: a host loads a compiled program (an AMX file), gives it natives
// (functions of the host that the script declares with "native") and calls its public functions.
//
// Errors are values. Loading returns a LoadError, a call returns a CallResult holding either the function's
// value or the run-time error that stopped it; no exception leaves this API for a bad file, a bad script or a
// bad argument. The only exceptions a host sees are those of its own natives' accessors, which it lets pass
// back to the machine (see NativeCall).
//
// There is no global or static mutable state: every machine is independent, so a process may hold many, and a
// machine may move between threads as long as one thread at a time uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

namespace amx {
class Machine;
struct NativeCallAccess;
struct HostAccess;
}  // namespace amx

// A cell: the script's one data type, a 32-bit value.
using Cell = std::int32_t;

// How a string is laid out in cells. Unpacked: one character per cell. Packed: four characters per cell, the
// first in the highest byte. Either way a zero character ends it.
enum class StringLayout { unpacked, packed };

// Why a load failed.
enum class LoadErrorKind {
  unreadable,      // the file cannot be opened or read
  invalid_file,    // not a valid AMX file: a header field, a table, the code or a size does not fit
  missing_native,  // the program needs natives that are not registered; the message names them all
  out_of_memory,   // the machine could not get the memory the program asks for
  busy,            // a native tried to load a program into the machine that is running it
};

struct LoadError {
  LoadErrorKind kind = LoadErrorKind::invalid_file;
  std::string message;  // one line, naming what is wrong (not the file: the host knows which file it loaded)
};

// What stops a call other than a normal return.
enum class RunErrorKind {
  invalid_instruction,  // an instruction the machine refuses at run time
  code_address,         // a jump, call or return to an address that is no instruction
  memory_access,        // a data access outside data memory, by the script or through a native's accessor
  stack_collision,      // the stack meets the heap (also: the arguments of a call do not fit in memory)
  stack_underflow,
  heap_underflow,
  divide_by_zero,
  bounds,            // an array index out of range
  native_failure,    // a native raised an error (NativeCall::fail, or an exception it threw)
  no_entry,          // no public function of that name
  budget_exhausted,  // the call executed more instructions than its budget
  not_loaded,        // no program has been loaded
  too_deep,          // a native called back into the machine with the most calls in progress already
  memory_cap,        // the call's stack and heap grew past CallOptions::max_memory (or its caller's)
  stopped,           // the host's stop flag was raised while the call ran (CallOptions::stop)
};

// Where in the script's source a run-time error happened, read from the file's debug records ("line" records
// at -d1 and up; file and function names at -d2 and up).
struct SourceLocation {
  std::string file;      // the source file, empty when the records name no files
  std::int32_t line = 0;
  std::string function;  // the function: its name where the file knows it, else its code address (0x...)
};

struct RunError {
  RunErrorKind kind = RunErrorKind::invalid_instruction;
  std::string message;    // one line: what happened and where
  Cell code_address = 0;  // the instruction at fault, when the machine was running
  // The source line of `code_address` when the file has line records; none otherwise. The records are read
  // at the first error that needs them, so a program that never fails never pays for them.
  std::optional<SourceLocation> location;
};

// The outcome of a call: the function's value, or the error that stopped it.
struct CallResult {
  Cell value = 0;                  // what the function returned (PRI)
  std::optional<RunError> error;   // set when the call did not complete
  Cell halt_code = 0;              // non-zero when the script stopped itself with a "halt" of that code
  std::uint64_t instructions = 0;  // instructions executed, counted as the budget counts them
  bool ok() const { return !error.has_value(); }
};

// No limit on the instructions of a call.
inline constexpr std::uint64_t kUnlimitedBudget = ~std::uint64_t{0};
// No limit on the memory of a call but the program's own stack and heap.
inline constexpr std::uint64_t kUnlimitedMemory = ~std::uint64_t{0};
// How many calls may be in progress on one machine at once, the host's own included, unless the host says
// otherwise (Machine::set_max_call_depth).
inline constexpr std::size_t kDefaultMaxCallDepth = 16;

// A call's limits. A call that a native makes back into the machine (see Machine::call) is held to its own
// limits and to what is left of its caller's: it cannot take more than the outer call still may.
struct CallOptions {
  // The most instructions the call may execute. A call past its budget stops with budget_exhausted; the host
  // can then call again (the program's global data stays as the stopped call left it). The machine checks the
  // count at jumps, calls and returns, so a loop cannot escape it, and a call within the budget never stops.
  // The instructions of calls that its natives make back into the machine count in it too.
  std::uint64_t budget = kUnlimitedBudget;
  // The most bytes of stack and heap the call may take beyond what it starts with, its arguments in place:
  // how far the stack grows down plus how far the heap grows up, at their deepest. Past it the call stops with
  // memory_cap. The program's own stack and heap size (set when it was compiled) bound every call anyway; a
  // cap beyond them changes nothing. The check costs the machine nothing: it is the stack/heap collision check
  // with the heap's top raised.
  std::uint64_t max_memory = kUnlimitedMemory;
  // When set, another thread may raise the flag to stop the call: the machine looks at it every
  // `stop_check_interval` instructions (at the same jumps, calls and returns as the budget) and stops with a
  // `stopped` error. A native that blocks must watch the flag itself.
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t stop_check_interval = 1u << 20;
};

// An argument of a call from the host. A cell is passed by value. An array or a string is copied onto the
// machine's heap for the duration of the call and the function receives its address, as a script passes an
// array; an in-out array is copied back into the host's span when the call returns (also after a run-time
// error, when it holds what the script had written so far). The heap is released when the call returns.
class Argument {
 public:
  Argument(Cell value) : kind_(Kind::value), value_(value) {}  // NOLINT: a cell converts implicitly
  static Argument array(std::span<const Cell> cells) {
    Argument a(0);
    a.kind_ = Kind::array;
    a.in_ = cells;
    return a;
  }
  static Argument inout(std::span<Cell> cells) {
    Argument a(0);
    a.kind_ = Kind::inout;
    a.in_ = cells;
    a.out_ = cells;
    return a;
  }
  // The text's bytes are the characters; a zero cell (or zero byte, packed) is added at the end.
  static Argument string(std::string_view text, StringLayout layout = StringLayout::unpacked) {
    Argument a(0);
    a.kind_ = Kind::string;
    a.text_ = text;
    a.layout_ = layout;
    return a;
  }

 private:
  friend class Machine;
  enum class Kind { value, array, inout, string };
  Kind kind_;
  Cell value_ = 0;
  std::span<const Cell> in_;
  std::span<Cell> out_;
  std::string_view text_;
  StringLayout layout_ = StringLayout::unpacked;
};

// A cell of data memory that a native received by reference ("&value" in the script). Reads and writes are
// checked against data memory on every access, since the script chooses the address.
class CellRef {
 public:
  Cell get() const;
  void set(Cell value) const;
  Cell address() const { return address_; }

 private:
  friend class NativeCall;
  CellRef(amx::Machine& m, Cell address) : machine_(&m), address_(address) {}
  amx::Machine* machine_;
  Cell address_;
};

// An array a native received. Its length is known only when the native was told it (usually by another
// argument, as in "native sum(const values[], count)"): then every index is checked against it, and the
// whole array against data memory when it is obtained. Without a length each access is still checked
// against data memory, so a script can never make a native touch the host's own memory.
class ArrayRef {
 public:
  Cell get(std::size_t index) const;
  void set(std::size_t index, Cell value) const;
  std::optional<std::size_t> size() const { return size_; }
  Cell address() const { return address_; }

 private:
  friend class NativeCall;
  ArrayRef(amx::Machine& m, Cell address, std::optional<std::size_t> size)
      : machine_(&m), address_(address), size_(size) {}
  Cell cell_address(std::size_t index) const;
  amx::Machine* machine_;
  Cell address_;
  std::optional<std::size_t> size_;
};

// What a native receives: its arguments (index 0 is the first), each read as the script passed it. An access
// that the script's values make impossible (an argument that is not there, an address outside data memory, a
// string that runs to the end of data memory without its zero) throws an exception of the machine's own; the
// native lets it pass, and the call stops with a run-time error naming the native. Any other exception a
// native throws also becomes a native_failure error: none reaches the host that made the call.
class NativeCall {
 public:
  // How many arguments the script passed (for a native with "...", how many it gave).
  std::size_t count() const { return args_.size(); }
  // An argument passed by value.
  Cell cell(std::size_t index) const;
  // An argument passed by reference.
  CellRef ref(std::size_t index) const;
  // An array argument, with its length when known. An argument after "..." is passed by reference: read it
  // with ref().
  ArrayRef array(std::size_t index, std::optional<std::size_t> length = std::nullopt) const;
  // A string argument in either layout (told apart by its first cell, as the script's own functions do).
  // Characters above 255 of an unpacked string come out as UTF-8. `max_cells` bounds the cells read: a
  // string without its zero within them is a run-time error.
  std::string string(std::size_t index, std::size_t max_cells = 1u << 20) const;
  // Writes `text` as a string into the array argument of `capacity` cells, in the given layout, cutting it
  // so that it and its zero fit. Returns the characters written. Each byte of `text` is one character.
  std::size_t set_string(std::size_t index, std::string_view text, std::size_t capacity,
                         StringLayout layout = StringLayout::unpacked) const;
  // Stops the call with a native_failure error carrying the message.
  [[noreturn]] void fail(std::string_view message) const;

 private:
  friend class Machine;
  friend struct amx::NativeCallAccess;  // the library's own natives, written against the machine directly
  NativeCall(amx::Machine& m, std::span<const Cell> args) : machine_(&m), args_(args) {}
  Cell arg(std::size_t index) const;
  amx::Machine* machine_;
  std::span<const Cell> args_;
};

// A native: receives its arguments and returns its result. It may keep host state by capturing it.
using Native = std::function<Cell(NativeCall& call)>;

struct NativeEntry {
  std::string_view name;
  Native function;
};

// Limits a load enforces, so that a damaged or hostile file cannot make the host allocate without bound.
struct LoadLimits {
  std::size_t max_memory = 64u * 1024 * 1024;  // bytes of data, heap and stack
  std::size_t max_code = 64u * 1024 * 1024;    // bytes of code
};

// One machine: one loaded program, its natives and its data memory. Move-only.
class Machine {
 public:
  Machine();
  ~Machine();
  Machine(Machine&&) noexcept;
  Machine& operator=(Machine&&) noexcept;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Natives are found by name when a program loads, so register them first. Registering a name again replaces
  // the native, also after a load (the program then calls the new one) and during a call, even from the native
  // being replaced: a replaced native is kept alive until the outermost call returns, so one that is running
  // finishes as it began.
  void register_native(std::string_view name, Native function);
  void register_natives(std::span<const NativeEntry> table);

  void set_load_limits(const LoadLimits& limits);

  // How many calls may be in progress at once (kDefaultMaxCallDepth unless set): 1 allows no native to call
  // back into the machine; a call past the limit comes back as a too_deep error, which the native that made it
  // may pass on or handle. The limit also bounds how deep the host's own stack goes through the machine.
  void set_max_call_depth(std::size_t depth);

  // Loads a program from its bytes (either encoding), checking every header field, table and instruction
  // before anything runs, and that every native it declares is registered. Replaces a program loaded before;
  // on an error the machine holds no program.
  std::optional<LoadError> load(std::span<const std::uint8_t> bytes);
  // Reads and loads a file. A file whose header declares more than the limits allow is refused after its
  // header, before the rest is read; so is an input longer than its header says.
  std::optional<LoadError> load_file(const std::string& path);
  bool loaded() const;

  // The program's public functions, in the file's order; empty without a program.
  std::vector<std::string> publics() const;
  bool has_public(std::string_view name) const;
  // The natives the program declares, in the file's order.
  std::vector<std::string> natives_needed() const;

  // The program's public variables ("public score = 40;"), by which a host and a script share state without a
  // call. Reading or writing one that the program lacks gives none or false; a write shows in the next call.
  std::vector<std::string> public_variables() const;
  std::optional<Cell> read_variable(std::string_view name) const;
  bool write_variable(std::string_view name, Cell value);

  // Calls a public function. The file does not record how many parameters a function has: extra arguments
  // are ignored by the function, and too few make it read past the top of the stack, which stops the call
  // with a memory_access error rather than reading host memory. Global data persists from call to call.
  //
  // A native may call back into its own machine (re-entrant call): the inner call runs below the outer call's
  // stack and above its heap, within what is left of the outer call's budget and memory cap, and the outer
  // call's frames, registers and heap are as they were when the native returns. Its result, error included,
  // is the native's to use: the outer call goes on unless the native fails it. Past the depth limit the inner
  // call comes back as a too_deep error. A native may not load a program while a call is in progress (busy).
  CallResult call(std::string_view name, std::span<const Argument> args = {},
                  const CallOptions& options = {});
  CallResult call(std::string_view name, std::initializer_list<Argument> args,
                  const CallOptions& options = {}) {
    return call(name, std::span<const Argument>(args.begin(), args.size()), options);
  }
  // Calls the program's main function, which a stand-alone program has in place of publics. As call(), also
  // from a native.
  CallResult call_main(const CallOptions& options = {});

 private:
  friend struct amx::HostAccess;  // amxrun's reports, trace and profile look at the machine inside
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessera
