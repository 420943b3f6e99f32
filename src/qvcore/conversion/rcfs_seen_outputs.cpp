/*
 * Keeps paths with a flag in a chain of maps, where inserts go to the last map and lookups walk
 * from the first, and builds an index of conversion sources on top of it.
 */
#include "qvcore/conversion/rcfs_seen_outputs.h"

#include <new>
#include <utility>

namespace zarun {

bool rcfs_seen_outputs_insert(rcfs_seen_outputs_t& seen, const char* path, bool stale) {
  if (seen.maps.empty() || seen.maps[seen.maps.size() - 1]->size() >= rcfs_seen_map_t::max_size) {
    auto_ptr_t<rcfs_seen_map_t> map(new (std::nothrow) rcfs_seen_map_t);
    if (!map || seen.maps.append_move(std::move(map)) == nullptr) return false;
  }
  // Only this last map is checked for a duplicate: a path held by an earlier map goes in again,
  // and lookups keep returning the older flag.
  return seen.maps[seen.maps.size() - 1]->insert(string_dyn_t(path), stale);
}

const bool* rcfs_seen_outputs_find(const rcfs_seen_outputs_t& seen, const char* path) {
  for (const auto_ptr_t<rcfs_seen_map_t>& map : seen.maps) {
    const bool* flag = static_cast<const rcfs_seen_map_t&>(*map).find(rcfs_seen_map_t::alt_key_t(path));
    if (flag != nullptr) return flag;
  }
  return nullptr;
}

void rcfs_listed_sources_add(rcfs_listed_sources_t& listed, const char* source) {
  // The lookup comes first because inserting a repeated source could return false and wrongly mark
  // the index incomplete.
  if (!listed.whole || rcfs_seen_outputs_find(listed.paths, source) != nullptr) return;
  listed.whole = rcfs_seen_outputs_insert(listed.paths, source, false);
}

bool rcfs_listed_sources_has(const rcfs_listed_sources_t& listed, const conversion_item_list_t& list,
                             const char* source) {
  if (listed.whole) return rcfs_seen_outputs_find(listed.paths, source) != nullptr;
  for (const conversion_item_t& item : list) {
    if (string_equals(item.source, source)) return true;
  }
  return false;
}

}  // namespace zarun
