/*
 * Keys names by a unit's address, not its contents, so units with equal contents keep separate
 * entries.
 */
#include "qvcore/units/unit_name_map.h"

#include <utility>

#include "qvcore/hash/integer_hash.h"

namespace zarun {

uint32_t compute_key_hash(unit_t* const& key) {
  const uint64_t address = reinterpret_cast<uintptr_t>(key);
  // Both halves count: 0x100000010 folds to 0x10 ^ 0x1 = 0x11, while 0x10 stays 0x10.
  return integer_hash32(static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32));
}

bool named_unit_map_insert(unit_name_map_t& map, unit_t* unit, const char* name) {
  string_local_t<257> text;
  text.assign_cstr(name);  // a longer name keeps its first 256 characters
  return map.insert_or_assign(unit, std::move(text));
}

}  // namespace zarun
