#pragma once
// The process-wide command-line table. `main` points `g_cdl_table` at the
// program's static table and fills it once with `cdl_init`, before core
// start-up; from then on any code on the main thread asks for an option by its
// exact text and reads the option's values. Only `cdl_param` changes the table
// after `cdl_init` (the selected-option range). No locking, no heap: the
// argument texts live in one static 2048-byte buffer owned by this module.

#include <cstdint>

namespace zarun {

constexpr uint32_t cdl_max_args = 128;
constexpr uint32_t cdl_text_capacity = 2048;  // bytes, every text with its NUL

struct cdl_table_t {
  const char* argv[cdl_max_args];  // UTF-8 texts in the shared buffer; [0] is the program path
  uint32_t count;                  // stored arguments (at most 128)
  uint32_t scope_begin;            // the argument range that queries look at
  uint32_t scope_end;
  uint32_t option_begin;  // option selected by the last cdl_param, relative to
  uint32_t option_end;    // scope_begin; all bits set when it was not found
};

// The table every cdl_ function works on. Until `main` (or a test) points it at
// another table it points at an empty table, which behaves like a command line
// without arguments. Pointing it at a fresh table and calling `cdl_init` again
// starts over; texts of a previous fill are overwritten.
extern cdl_table_t* g_cdl_table;

// Stores the first 128 arguments, which must be NUL-terminated UTF-8 texts.
// Returns false when there are more than 128 arguments, when an argument is not
// valid UTF-8, or when the texts do not all fit the 2048-byte buffer; the
// arguments before the first one that failed stay stored, later ones are
// missing. No message is raised. Afterwards the scope and the option range are
// both [0, count), which means that no option has been selected yet.
bool cdl_init(int argc, const char* const* argv);

// What the last cdl_init could not store, for the caller to report once
// messages reach a listener.
enum cdl_init_failure_t : uint32_t {
  cdl_init_failure_none = 0,      // every argument below the 129th was stored
  cdl_init_failure_not_utf8 = 1,  // `failed_index` is not valid UTF-8
  cdl_init_failure_no_room = 2,   // `failed_index` does not fit the rest of the text buffer
};

struct cdl_init_report_t {
  uint32_t given = 0;  // the argument count passed in (stored only up to 128)
  cdl_init_failure_t failure = cdl_init_failure_none;
  uint32_t failed_index = 0;        // argv index of the first argument not stored (0 is the program path)
  const char* failed_text = nullptr;  // that argument as passed in, or null
};

const cdl_init_report_t& cdl_last_init_report();

// Selects the first argument of the scope after the program path that equals
// `name` byte for byte. Its values are the arguments that follow it up to the
// next one beginning with '+' or '-'. Returns its index within the scope, or -1
// (and the empty not-found range) when no argument matches.
int32_t cdl_param(const char* name);

// 1 + the number of values of the selected option; 0 after a failed cdl_param.
// Without a cdl_param since cdl_init it raises the error "[cdl] A call to
// cdl_argc() without matching cdl_param()." and answers from [0, count).
uint32_t cdl_argc();

// The first value of the selected option, or null when it has none or was not
// found. Same error as cdl_argc without a preceding cdl_param.
const char* cdl_arg();

// Direct reading of the scope, as the tool bodies read their input names:
// cdl_scope_arg(k) for k < cdl_scope_size() is argument k of the scope.
inline uint32_t cdl_scope_size() { return g_cdl_table->scope_end - g_cdl_table->scope_begin; }
inline const char* cdl_scope_arg(uint32_t k) { return g_cdl_table->argv[g_cdl_table->scope_begin + k]; }

}  // namespace zarun
