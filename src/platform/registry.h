#pragma once
// A read-only registry of 32-bit values. Linux has no registry; the only
// keys that exist are the four roots and, under the local-machine root,
// "HARDWARE\DESCRIPTION\System\CentralProcessor\<n>" for each processor n of
// the machine, whose value "~MHz" is that processor's clock in whole MHz
// (rounded): the first of base_frequency and cpuinfo_max_freq (kHz) in
// /sys/devices/system/cpu/cpu<n>/cpufreq/ that states a speed, else the
// "cpu MHz" of /proc/cpuinfo. Every other key or value is not found. Nothing
// here prints anything.

#include <cstdint>

namespace zarun::platform {

// A key handle; registry_key_invalid when there is none.
using registry_key_t = int64_t;
inline constexpr registry_key_t registry_key_invalid = -1;

// The value type of a 32-bit integer.
inline constexpr uint32_t registry_type_u32 = 4;

// The predefined root key of index 0 to 3 (classes root, current user,
// local machine, users); registry_key_invalid for any other index.
registry_key_t registry_root_key(uint32_t index);

// Opens `sub_key` (path with "\" separators, UTF-8) under `parent`; an empty
// path opens the parent itself again. registry_key_invalid when not found.
registry_key_t registry_key_open(registry_key_t parent, const char* sub_key);

// Reads value `name` of an open key into `buffer` of `size` bytes. On
// success `type` and `size` receive the value's type and byte count. False
// when the value does not exist or is larger than `size`.
bool registry_value_query(registry_key_t key, const char* name, uint32_t& type, void* buffer, uint32_t& size);

// Closes a key returned by registry_key_open; false for a handle that is not
// an open key.
bool registry_key_close(registry_key_t key);

// Makes `root` stand for "/" when the files above are read (an empty text
// restores "/"), so tests can lay out a machine of their own. Not to be
// called while another thread reads the registry.
void registry_set_system_root(const char* root);

}  // namespace zarun::platform
