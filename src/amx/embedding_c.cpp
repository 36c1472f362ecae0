// The C API of include/tessera/amx.h over the C++ API: statuses in place of values, and every exception
// caught at the border. A C native's failed access is kept in its call and raised once the native has
// returned, so that no exception unwinds through C frames.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "tessera/amx.h"
#include "tessera/amx.hpp"

// The C handle wraps the C++ machine and keeps the text and place of the last failure, so that the
// pointers `tessera_error_message` and `tessera_error_location` hand out stay valid until the next
// load or call clears them.
struct tessera_machine {
  tessera::Machine machine;
  std::string error;
  std::optional<tessera::SourceLocation> location;  // of the last call's run-time error
  // Cached at load, so that names stay valid for the caller.
  std::vector<std::string> publics;
  std::vector<std::string> natives;
  std::vector<std::string> variables;
};

// The state a C native receives: `call` points at the C++ native call and is only usable while
// that native runs.
struct tessera_native_call {
  tessera::NativeCall* call;
  std::exception_ptr error;  // the first failure of an accessor, raised when the native returns
  // Stays `TESSERA_OK` until `guarded` records a failure; the forwarder at registration rethrows
  // `error` once the C function has returned.
  int status = TESSERA_OK;
};

namespace {

int load_status(tessera::LoadErrorKind kind) {
  switch (kind) {
    case tessera::LoadErrorKind::unreadable:
      return TESSERA_UNREADABLE;
    case tessera::LoadErrorKind::invalid_file:
      return TESSERA_INVALID_FILE;
    case tessera::LoadErrorKind::missing_native:
      return TESSERA_MISSING_NATIVE;
    case tessera::LoadErrorKind::out_of_memory:
      return TESSERA_OUT_OF_MEMORY;
    case tessera::LoadErrorKind::busy:
      return TESSERA_BUSY;
  }
  // Reached only for a value outside the listed kinds.
  return TESSERA_INVALID_FILE;
}

// Declared constexpr so that the static_asserts below can check its numbers at compile time.
constexpr int run_status(tessera::RunErrorKind kind) {
  using K = tessera::RunErrorKind;
  switch (kind) {
    case K::invalid_instruction:
      return TESSERA_INVALID_INSTRUCTION;
    case K::code_address:
      return TESSERA_CODE_ADDRESS;
    case K::memory_access:
      return TESSERA_MEMORY_ACCESS;
    case K::stack_collision:
      return TESSERA_STACK_COLLISION;
    case K::stack_underflow:
      return TESSERA_STACK_UNDERFLOW;
    case K::heap_underflow:
      return TESSERA_HEAP_UNDERFLOW;
    case K::divide_by_zero:
      return TESSERA_DIVIDE_BY_ZERO;
    case K::bounds:
      return TESSERA_BOUNDS;
    case K::native_failure:
      return TESSERA_NATIVE_FAILURE;
    case K::no_entry:
      return TESSERA_NO_ENTRY;
    case K::budget_exhausted:
      return TESSERA_BUDGET_EXHAUSTED;
    case K::not_loaded:
      return TESSERA_NOT_LOADED;
    case K::too_deep:
      return TESSERA_TOO_DEEP;
    case K::memory_cap:
      return TESSERA_MEMORY_CAP;
    // A C call can still end this way when a native calls back into the machine from a
    // C++-registered native's call that was given a stop flag.
    case K::stopped:  // the C interface has no stop flag; the nearest status
      return TESSERA_BUDGET_EXHAUSTED;
  }
  return TESSERA_INVALID_INSTRUCTION;
}

// The statuses are part of the C interface: a host may have compiled their numbers in.
using K = tessera::RunErrorKind;
// Pins each run status to its number: reordering the switch or the C enum would otherwise silently
// change what a compiled host reads.
static_assert(run_status(K::invalid_instruction) == 10 && run_status(K::code_address) == 11 &&
              run_status(K::memory_access) == 12 && run_status(K::stack_collision) == 13 &&
              run_status(K::stack_underflow) == 14 && run_status(K::heap_underflow) == 15 &&
              run_status(K::divide_by_zero) == 16 && run_status(K::bounds) == 17 &&
              run_status(K::native_failure) == 18 && run_status(K::no_entry) == 19 &&
              run_status(K::budget_exhausted) == 20 && run_status(K::not_loaded) == 21 &&
              run_status(K::too_deep) == 22 && run_status(K::memory_cap) == 23);
static_assert(TESSERA_OK == 0 && TESSERA_UNREADABLE == 1 && TESSERA_INVALID_FILE == 2 &&
              TESSERA_MISSING_NATIVE == 3 && TESSERA_OUT_OF_MEMORY == 4 && TESSERA_BUSY == 5 &&
              TESSERA_BAD_ARGUMENT == 30 && TESSERA_NO_LOCATION == 31);
// The unlimited values and default depth pass straight through to the C++ side, so the two headers
// must agree on them.
static_assert(TESSERA_UNLIMITED_BUDGET == tessera::kUnlimitedBudget &&
              TESSERA_UNLIMITED_MEMORY == tessera::kUnlimitedMemory &&
              TESSERA_DEFAULT_MAX_CALL_DEPTH == tessera::kDefaultMaxCallDepth);

// Only the budget and the memory cap cross the border; the stop flag and its check interval keep
// their C++ defaults, and a null pointer keeps all defaults.
tessera::CallOptions call_options(const tessera_call_options* options) {
  if (!options) return {};
  return {.budget = options->budget, .max_memory = options->max_memory};
}

// Returns null for an index past the end; the string lives in the cache, so it stays valid until
// the next load or until the machine is freed.
const char* name_at(const std::vector<std::string>* names, size_t index) {
  if (!names || index >= names->size()) return nullptr;
  return (*names)[index].c_str();
}

// Run before every load and call, so the message and location describe only the latest operation
// and a success leaves `tessera_error_location` reporting `TESSERA_NO_LOCATION`.
void clear_error(tessera_machine* m) {
  m->error.clear();
  m->location.reset();
}

// The caches are refreshed even on failure: a failed load leaves the C++ machine unloaded, so the
// lists become empty rather than naming the previous program.
int after_load(tessera_machine* m, const std::optional<tessera::LoadError>& error) {
  m->publics = m->machine.publics();
  m->natives = m->machine.natives_needed();
  m->variables = m->machine.public_variables();
  if (!error) return TESSERA_OK;
  m->error = error->message;
  return load_status(error->kind);
}

int after_call(tessera_machine* m, const tessera::CallResult& r, tessera_cell* result,
               tessera_cell* halt_code) {
  if (r.error) {
    m->error = r.error->message;
    m->location = r.error->location;
    return run_status(r.error->kind);
  }
  // The out-parameters are written only on success and only when the caller passed them.
  if (result) *result = r.value;
  if (halt_code) *halt_code = r.halt_code;
  return TESSERA_OK;
}

// Runs an accessor for a C native; a failure is kept (the first one only) and becomes a status.
template <class Access>
int guarded(tessera_native_call* call, Access access) {
  // A null call is refused without recording anything.
  if (!call) return TESSERA_BAD_ARGUMENT;
  // After a first failure, later accessors do nothing and report the same status, so the first
  // failure is the one raised when the native returns.
  if (call->error) return call->status;
  try {
    access(*call->call);
    return TESSERA_OK;
  } catch (const tessera::amx::MemoryAccessError&) {
    call->status = TESSERA_MEMORY_ACCESS;
    call->error = std::current_exception();
  } catch (...) {
    call->status = TESSERA_NATIVE_FAILURE;
    call->error = std::current_exception();
  }
  return call->status;
}

}  // namespace

extern "C" {

// Returns null when allocation fails; every function below treats a null machine as
// `TESSERA_BAD_ARGUMENT` or an empty result.
tessera_machine* tessera_machine_new(void) {
  return new (std::nothrow) tessera_machine;
}

void tessera_machine_free(tessera_machine* machine) {
  delete machine;
}

const char* tessera_error_message(const tessera_machine* machine) {
  return machine ? machine->error.c_str() : "no machine";
}

int tessera_error_location(const tessera_machine* machine, const char** file, int32_t* line,
                           const char** function) {
  if (!machine) return TESSERA_BAD_ARGUMENT;
  if (!machine->location) return TESSERA_NO_LOCATION;
  if (file) *file = machine->location->file.c_str();
  if (line) *line = machine->location->line;
  if (function) *function = machine->location->function.c_str();
  return TESSERA_OK;
}

int tessera_register_native(tessera_machine* machine, const char* name, tessera_native function,
                            void* user_data) {
  if (!machine || !name || !function) return TESSERA_BAD_ARGUMENT;
  try {
    machine->machine.register_native(name, [function, user_data](tessera::NativeCall& call) {
      // `status` starts at `TESSERA_OK`; the value the C function returns is thrown away when it
      // recorded a failure, since the exception is raised instead.
      tessera_native_call c{&call, nullptr};
      const tessera_cell value = function(&c, user_data);
      if (c.error) std::rethrow_exception(c.error);
      return value;
    });
    return TESSERA_OK;
  } catch (...) {
    // Registration reports its own errors by throwing only on allocation, so any exception here is
    // reported as running out of memory.
    return TESSERA_OUT_OF_MEMORY;
  }
}

int tessera_load(tessera_machine* machine, const uint8_t* bytes, size_t size) {
  // `bytes` may be null only for an empty input, which then fails as an invalid file.
  if (!machine || (!bytes && size != 0)) return TESSERA_BAD_ARGUMENT;
  clear_error(machine);
  try {
    // Load failures come back as values and map to statuses in `after_load`; an exception here
    // comes from allocation, such as copying the name lists.
    return after_load(machine, machine->machine.load(std::span<const std::uint8_t>(bytes, size)));
  } catch (...) {
    machine->error = "out of memory";
    return TESSERA_OUT_OF_MEMORY;
  }
}

int tessera_load_file(tessera_machine* machine, const char* path) {
  if (!machine || !path) return TESSERA_BAD_ARGUMENT;
  clear_error(machine);
  try {
    return after_load(machine, machine->machine.load_file(path));
  } catch (...) {
    machine->error = "out of memory";
    return TESSERA_OUT_OF_MEMORY;
  }
}

// No range is checked: with a depth of 0 even the outermost call is refused as too deep, since 0
// calls in progress already reach the limit.
int tessera_set_max_call_depth(tessera_machine* machine, size_t depth) {
  if (!machine) return TESSERA_BAD_ARGUMENT;
  machine->machine.set_max_call_depth(depth);
  return TESSERA_OK;
}

// The limits apply to the next load, not to a program already loaded.
int tessera_set_load_limits(tessera_machine* machine, size_t max_memory, size_t max_code) {
  if (!machine) return TESSERA_BAD_ARGUMENT;
  machine->machine.set_load_limits({.max_memory = max_memory, .max_code = max_code});
  return TESSERA_OK;
}

size_t tessera_public_count(const tessera_machine* machine) {
  return machine ? machine->publics.size() : 0;
}

const char* tessera_public_name(const tessera_machine* machine, size_t index) {
  return name_at(machine ? &machine->publics : nullptr, index);
}

size_t tessera_native_count(const tessera_machine* machine) {
  return machine ? machine->natives.size() : 0;
}

const char* tessera_native_name(const tessera_machine* machine, size_t index) {
  return name_at(machine ? &machine->natives : nullptr, index);
}

size_t tessera_variable_count(const tessera_machine* machine) {
  return machine ? machine->variables.size() : 0;
}

const char* tessera_variable_name(const tessera_machine* machine, size_t index) {
  return name_at(machine ? &machine->variables : nullptr, index);
}

int tessera_read_variable(const tessera_machine* machine, const char* name, tessera_cell* value) {
  if (!machine || !name || !value) return TESSERA_BAD_ARGUMENT;
  // An unknown name and an address outside data memory both come back as `TESSERA_NO_ENTRY`.
  if (!machine->machine.loaded()) return TESSERA_NOT_LOADED;
  const std::optional<tessera::Cell> read = machine->machine.read_variable(name);
  if (!read) return TESSERA_NO_ENTRY;
  *value = *read;
  return TESSERA_OK;
}

int tessera_write_variable(tessera_machine* machine, const char* name, tessera_cell value) {
  if (!machine || !name) return TESSERA_BAD_ARGUMENT;
  if (!machine->machine.loaded()) return TESSERA_NOT_LOADED;
  return machine->machine.write_variable(name, value) ? TESSERA_OK : TESSERA_NO_ENTRY;
}

int tessera_call(tessera_machine* machine, const char* name, const tessera_cell* args, size_t count,
                 uint64_t budget, tessera_cell* result, tessera_cell* halt_code) {
  // The short form caps the budget only; memory is left unlimited.
  const tessera_call_options options{budget, TESSERA_UNLIMITED_MEMORY};
  return tessera_call_with(machine, name, args, count, &options, result, halt_code);
}

int tessera_call_main(tessera_machine* machine, uint64_t budget, tessera_cell* result,
                      tessera_cell* halt_code) {
  const tessera_call_options options{budget, TESSERA_UNLIMITED_MEMORY};
  return tessera_call_main_with(machine, &options, result, halt_code);
}

int tessera_call_with(tessera_machine* machine, const char* name, const tessera_cell* args, size_t count,
                      const tessera_call_options* options, tessera_cell* result, tessera_cell* halt_code) {
  if (!machine || !name || (!args && count != 0)) return TESSERA_BAD_ARGUMENT;
  clear_error(machine);
  try {
    // Each cell becomes one Argument in a vector that lives for the whole call.
    const std::vector<tessera::Argument> arguments(args, args + count);
    return after_call(machine, machine->machine.call(name, arguments, call_options(options)), result,
                      halt_code);
  } catch (...) {
    machine->error = "out of memory";
    return TESSERA_OUT_OF_MEMORY;
  }
}

int tessera_call_main_with(tessera_machine* machine, const tessera_call_options* options, tessera_cell* result,
                           tessera_cell* halt_code) {
  if (!machine) return TESSERA_BAD_ARGUMENT;
  clear_error(machine);
  try {
    return after_call(machine, machine->machine.call_main(call_options(options)), result, halt_code);
  } catch (...) {
    machine->error = "out of memory";
    return TESSERA_OUT_OF_MEMORY;
  }
}

// A null call counts as no arguments.
size_t tessera_arg_count(const tessera_native_call* call) {
  return call ? call->call->count() : 0;
}

int tessera_arg(tessera_native_call* call, size_t arg, tessera_cell* value) {
  // A null output pointer is refused before `guarded`, so it records no failure and later
  // accessors still run.
  if (!value) return TESSERA_BAD_ARGUMENT;
  return guarded(call, [&](tessera::NativeCall& c) { *value = c.cell(arg); });
}

int tessera_arg_get(tessera_native_call* call, size_t arg, size_t length, size_t index, tessera_cell* value) {
  if (!value) return TESSERA_BAD_ARGUMENT;
  // A length of 0 means the length is unknown: only data memory bounds the index. With length 4,
  // index 4 fails as past the end; without a length, only an index outside data memory fails.
  return guarded(call, [&](tessera::NativeCall& c) {
    *value = c.array(arg, length ? std::optional<std::size_t>(length) : std::nullopt).get(index);
  });
}

int tessera_arg_set(tessera_native_call* call, size_t arg, size_t length, size_t index, tessera_cell value) {
  return guarded(call, [&](tessera::NativeCall& c) {
    c.array(arg, length ? std::optional<std::size_t>(length) : std::nullopt).set(index, value);
  });
}

// `length` receives the full length even when the copy is cut: "hello" into a buffer of 4 gives
// "hel" plus its zero and a length of 5. A size of 0 only reports the length.
int tessera_arg_string(tessera_native_call* call, size_t arg, char* buffer, size_t size, size_t* length) {
  if (!buffer && size != 0) return TESSERA_BAD_ARGUMENT;
  return guarded(call, [&](tessera::NativeCall& c) {
    const std::string text = c.string(arg);
    if (length) *length = text.size();
    if (size == 0) return;
    const std::size_t kept = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  });
}

// `capacity` counts cells and the text is cut to fit with its zero: 3 cells hold 2 characters
// unpacked, or 11 packed four to a cell. A capacity of 0 writes nothing.
int tessera_arg_set_string(tessera_native_call* call, size_t arg, const char* text, size_t capacity,
                           int packed) {
  if (!text) return TESSERA_BAD_ARGUMENT;
  return guarded(call, [&](tessera::NativeCall& c) {
    c.set_string(arg, text, capacity,
                 packed ? tessera::StringLayout::packed : tessera::StringLayout::unpacked);
  });
}

// The failure is recorded like an accessor's and raised once the native returns; a null message
// becomes "failed", and a call that already failed keeps its first error.
void tessera_fail(tessera_native_call* call, const char* message) {
  guarded(call, [&](tessera::NativeCall& c) { c.fail(message ? message : "failed"); });
}

}  // extern "C"
