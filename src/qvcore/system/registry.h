#pragma once
// Reading one 32-bit value from the registry by its full path, such as
// "HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\CentralProcessor\0\~MHz":
// a root name, the key path below it and the value name, separated by "\".
//
// Every failure is reported as a "[reg] " error message and gives false; the
// out value is then left unchanged.

#include <cstdint>

#include "platform/registry.h"

namespace zarun {

// Longest key path and value name (in bytes) a value path may hold.
inline constexpr uint32_t registry_key_path_max = 511;
inline constexpr uint32_t registry_value_name_max = 255;

// Reads the 32-bit integer value at `value_path` into `value`.
bool registry_read_u32(uint32_t& value, const char* value_path);

// Splits a key path into its root (index 0 to 3 of "HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"; exact case) and
// the sub-key path after it (a pointer into `key_path`, empty when nothing
// follows the root; `sub_key` may be null). Leading "\" are skipped.
bool registry_split_root(uint32_t& root_index, const char** sub_key, const char* key_path);

// Opens `sub_key` under `root` for reading; the key, or
// platform::registry_key_invalid after reporting the failure.
platform::registry_key_t registry_open_key(platform::registry_key_t root, const char* sub_key);

// Reads value `value_name` of an open key; it must be a 4-byte integer.
bool registry_query_u32(platform::registry_key_t key, uint32_t& value, const char* value_name);

}  // namespace zarun
