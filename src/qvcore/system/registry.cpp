/*
 * Reads a 32-bit registry value named by a single backslash-separated path. registry_read_u32 cuts
 * the path at its last backslash into key path and value name, registry_split_root turns the
 * leading root name into an index, and the key is then opened, queried and closed. A failing stage
 * ends the read, except that a failed close is only reported. The caller's value is written last,
 * once the stored type and size have both been checked.
 */
#include "qvcore/system/registry.h"

#include <cstring>

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// The position in this table is the root index that registry_read_u32 passes to
// platform::registry_root_key, so the order must not change.
constexpr const char* root_names[4] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                       "HKEY_USERS"};

}  // namespace

bool registry_split_root(uint32_t& root_index, const char** sub_key, const char* key_path) {
  const char* root = key_path;
  while (*root == '\\') ++root;
  if (*root == '\0') {
    msg_error("[reg] Invalid registry key path '%s'.", key_path);
    return false;
  }
  const char* root_end = std::strchr(root, '\\');
  const size_t root_length = root_end != nullptr ? size_t(root_end - root) : std::strlen(root);
  uint32_t index = 0;
  // Comparing lengths first keeps memcmp inside both names and stops a mere prefix such as
  // "HKEY_USER" from matching. "HKEY_LOCAL_MACHINE\HARDWARE" gives root_length 18 and index 2.
  while (index < 4 && !(std::strlen(root_names[index]) == root_length &&
                        std::memcmp(root_names[index], root, root_length) == 0))
    ++index;
  if (index == 4) {
    msg_error("[reg] Registry root key name '%.*s' from key path '%s' did not match any known registry root.",
              static_cast<int>(root_length), root, key_path);
    return false;
  }
  const char* rest = root + root_length;
  while (*rest == '\\') ++rest;
  root_index = index;
  if (sub_key != nullptr) *sub_key = rest;
  return true;
}

platform::registry_key_t registry_open_key(platform::registry_key_t root, const char* sub_key) {
  const platform::registry_key_t key = platform::registry_key_open(root, sub_key);
  if (key == platform::registry_key_invalid) msg_error("[reg] Failed to open registry sub key '%s'.", sub_key);
  return key;
}

bool registry_query_u32(platform::registry_key_t key, uint32_t& value, const char* value_name) {
  uint32_t type = 0;
  // The query fills this local, so `value` stays untouched if the type or size turns out wrong.
  uint32_t buffer = 0;
  uint32_t size = sizeof buffer;
  if (!platform::registry_value_query(key, value_name, type, &buffer, size)) {
    msg_error("[reg] Failed to get registry value '%s'.", value_name);
    return false;
  }
  if (type != platform::registry_type_u32) {
    msg_error("[reg] Registry value '%s' had incorrect type - expected integer with size %zu bytes.", value_name,
              sizeof buffer);
    return false;
  }
  if (size != sizeof buffer) {
    msg_error("[reg] Registry value '%s' had incorrect size - expected integer with size %zu bytes.", value_name,
              sizeof buffer);
    return false;
  }
  value = buffer;
  return true;
}

bool registry_read_u32(uint32_t& value, const char* value_path) {
  const char* last = std::strrchr(value_path, '\\');
  const size_t path_length = std::strlen(value_path);
  // Both sides of the last backslash must be non-empty. An empty string has no backslash and
  // already stops at the null test.
  if (last == nullptr || last == value_path || last == value_path + path_length - 1) {
    msg_error("[reg] Invalid value path '%s'.", value_path);
    return false;
  }
  const size_t key_length = size_t(last - value_path);
  // For "HKEY_USERS\X" the key length is 10 and the name length 12 - 10 - 1 = 1.
  const size_t name_length = path_length - key_length - 1;
  if (key_length > registry_key_path_max || name_length > registry_value_name_max) {
    msg_error("[reg] Invalid absolute value name '%s'.", value_path);
    return false;
  }
  char key_path[registry_key_path_max + 1];
  char value_name[registry_value_name_max + 1];
  std::memcpy(key_path, value_path, key_length);
  key_path[key_length] = '\0';
  // The extra byte is the terminator of `value_path`, which ends the name as well.
  std::memcpy(value_name, last + 1, name_length + 1);

  uint32_t root_index = 0;
  const char* sub_key = nullptr;
  if (!registry_split_root(root_index, &sub_key, key_path)) return false;

  const platform::registry_key_t key = registry_open_key(platform::registry_root_key(root_index), sub_key);
  if (key == platform::registry_key_invalid) {
    msg_error("[reg] Failed to open key '%s' under tree '%s'.", sub_key, root_names[root_index]);
    return false;
  }
  // The result is held back so that the key is closed after a failed query too.
  const bool ok = registry_query_u32(key, value, value_name);
  if (!platform::registry_key_close(key)) msg_error("[reg] Failed to close registry key.");
  return ok;
}

}  // namespace zarun
