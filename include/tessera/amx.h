/* Tessera's abstract machine for hosts written in C, or in any language with a C foreign-function interface.
 * A thin layer over the C++ API of tessera/amx.hpp, with the same behaviour: see that header and
 * docs/EMBEDDING.md.
 *
 * Every function that can fail returns a status: 0 for success, or one of the TESSERA_* codes below; the
 * machine keeps a one-line message about the last failure (tessera_error_message). Nothing here aborts or
 * longjmps, and no C++ exception crosses into C code.
 *
 * A native receives a tessera_native_call. Its accessors check every access; one that fails records the error
 * and returns a non-zero status, the native should then return at once (its value is ignored), and the call
 * of the public function stops with that error. */
#ifndef TESSERA_AMX_H
#define TESSERA_AMX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tessera_cell;
typedef struct tessera_machine tessera_machine;
typedef struct tessera_native_call tessera_native_call;

/* A native: its result goes back to the script. user_data is what the host gave with the registration. */
typedef tessera_cell (*tessera_native)(tessera_native_call* call, void* user_data);

/* Statuses, whose numbers stay as they are from version to version. Load errors. */
#define TESSERA_OK 0
#define TESSERA_UNREADABLE 1
#define TESSERA_INVALID_FILE 2
#define TESSERA_MISSING_NATIVE 3
#define TESSERA_OUT_OF_MEMORY 4
#define TESSERA_BUSY 5
/* Run-time errors of a call. */
#define TESSERA_INVALID_INSTRUCTION 10
#define TESSERA_CODE_ADDRESS 11
#define TESSERA_MEMORY_ACCESS 12
#define TESSERA_STACK_COLLISION 13
#define TESSERA_STACK_UNDERFLOW 14
#define TESSERA_HEAP_UNDERFLOW 15
#define TESSERA_DIVIDE_BY_ZERO 16
#define TESSERA_BOUNDS 17
#define TESSERA_NATIVE_FAILURE 18
#define TESSERA_NO_ENTRY 19
#define TESSERA_BUDGET_EXHAUSTED 20
#define TESSERA_NOT_LOADED 21
#define TESSERA_TOO_DEEP 22   /* a native called back into the machine past its depth limit */
#define TESSERA_MEMORY_CAP 23 /* the call's stack and heap grew past its max_memory */
/* A null pointer or an argument out of range given to this API. */
#define TESSERA_BAD_ARGUMENT 30
#define TESSERA_NO_LOCATION 31 /* the last call's error has no source location (no error, or no line records) */

/* No limit on the instructions of a call. */
#define TESSERA_UNLIMITED_BUDGET UINT64_MAX
/* No limit on the memory of a call but the program's own stack and heap. */
#define TESSERA_UNLIMITED_MEMORY UINT64_MAX
/* How many calls may be in progress on one machine at once, unless set (tessera_set_max_call_depth). */
#define TESSERA_DEFAULT_MAX_CALL_DEPTH 16

/* A call's limits, as tessera::CallOptions: at most `budget` instructions (calls that its natives make back
 * into the machine included), and at most `max_memory` bytes of stack and heap beyond what the call starts
 * with (the stack's growth down plus the heap's growth up). A call made from a native is also held to what is
 * left of its caller's limits. */
typedef struct tessera_call_options {
  uint64_t budget;
  uint64_t max_memory;
} tessera_call_options;

/* A new machine without a program; NULL when memory runs out. */
tessera_machine* tessera_machine_new(void);
void tessera_machine_free(tessera_machine* machine);

/* The message of the last failure of this machine's load or call ("" after a success). Valid until the next
 * call into the machine. */
const char* tessera_error_message(const tessera_machine* machine);

/* Where the last call's run-time error happened in the script's source, when the file has line records (-d1
 * and up): sets `line`, and points `file` and `function` at names valid until the next call into the machine
 * ("" where the records do not name them). Any pointer may be NULL. TESSERA_NO_LOCATION when there is none. */
int tessera_error_location(const tessera_machine* machine, const char** file, int32_t* line,
                           const char** function);

/* Registers (or replaces) a native by name. Register natives before loading a program that needs them. */
int tessera_register_native(tessera_machine* machine, const char* name, tessera_native function,
                            void* user_data);

/* How many calls may be in progress at once: 1 allows no native to call back into the machine. A call past
 * the limit fails with TESSERA_TOO_DEEP. */
int tessera_set_max_call_depth(tessera_machine* machine, size_t depth);
/* The most bytes of data, heap and stack, and of code, that a load accepts (64 MiB each unless set). */
int tessera_set_load_limits(tessera_machine* machine, size_t max_memory, size_t max_code);

int tessera_load(tessera_machine* machine, const uint8_t* bytes, size_t size);
int tessera_load_file(tessera_machine* machine, const char* path);

/* The public functions of the loaded program: their count, and each name (NULL past the count). */
size_t tessera_public_count(const tessera_machine* machine);
const char* tessera_public_name(const tessera_machine* machine, size_t index);
/* The natives the loaded program declares, in the same way (after a load that failed for missing natives:
 * none, the names are in the message). */
size_t tessera_native_count(const tessera_machine* machine);
const char* tessera_native_name(const tessera_machine* machine, size_t index);

/* The public variables of the loaded program ("public score = 40;"), in the same way, and their values. Reading
 * or writing one the program lacks gives TESSERA_NO_ENTRY (TESSERA_NOT_LOADED without a program). */
size_t tessera_variable_count(const tessera_machine* machine);
const char* tessera_variable_name(const tessera_machine* machine, size_t index);
int tessera_read_variable(const tessera_machine* machine, const char* name, tessera_cell* value);
int tessera_write_variable(tessera_machine* machine, const char* name, tessera_cell value);

/* Calls a public function with cell arguments (args may be NULL when count is 0), executing at most `budget`
 * instructions. On success *result (when not NULL) is the function's value and *halt_code (when not NULL) the
 * code of a halt that ended it (0 for a return). */
int tessera_call(tessera_machine* machine, const char* name, const tessera_cell* args, size_t count,
                 uint64_t budget, tessera_cell* result, tessera_cell* halt_code);
int tessera_call_main(tessera_machine* machine, uint64_t budget, tessera_cell* result,
                      tessera_cell* halt_code);
/* The same with all of a call's limits; options may be NULL for none. A native may make these calls (and the
 * two above) back into its own machine. */
int tessera_call_with(tessera_machine* machine, const char* name, const tessera_cell* args, size_t count,
                      const tessera_call_options* options, tessera_cell* result, tessera_cell* halt_code);
int tessera_call_main_with(tessera_machine* machine, const tessera_call_options* options, tessera_cell* result,
                           tessera_cell* halt_code);

/* --- For natives: the arguments, numbered from 0 -----------------------------------------------------------
 */

size_t tessera_arg_count(const tessera_native_call* call);
/* An argument passed by value. */
int tessera_arg(tessera_native_call* call, size_t arg, tessera_cell* value);
/* The cell `index` of an array (or, with index 0, a reference) argument; `length` is the array's length in
 * cells when the native knows it, 0 when it does not (data memory still bounds every access). */
int tessera_arg_get(tessera_native_call* call, size_t arg, size_t length, size_t index, tessera_cell* value);
int tessera_arg_set(tessera_native_call* call, size_t arg, size_t length, size_t index, tessera_cell value);
/* Copies a string argument (either layout; characters above 255 as UTF-8) into buffer, cut to size - 1 bytes
 * and zero-terminated; *length (when not NULL) receives the string's whole length in bytes. */
int tessera_arg_string(tessera_native_call* call, size_t arg, char* buffer, size_t size, size_t* length);
/* Writes a zero-terminated text into an array argument of `capacity` cells, packed when `packed` is non-zero,
 * cut so that it fits. */
int tessera_arg_set_string(tessera_native_call* call, size_t arg, const char* text, size_t capacity,
                           int packed);
/* Makes the call fail with a native_failure error carrying the message, once the native returns. */
void tessera_fail(tessera_native_call* call, const char* message);

#ifdef __cplusplus
}
#endif

#endif
