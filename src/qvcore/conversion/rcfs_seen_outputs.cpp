#include "qvcore/conversion/rcfs_seen_outputs.h"

#include <new>
#include <utility>

namespace zarun {

bool rcfs_seen_outputs_insert(rcfs_seen_outputs_t& seen, const char* path, bool stale) {
  if (seen.maps.empty() || seen.maps[seen.maps.size() - 1]->size() >= rcfs_seen_map_t::max_size) {
    auto_ptr_t<rcfs_seen_map_t> map(new (std::nothrow) rcfs_seen_map_t);
    if (!map || seen.maps.append_move(std::move(map)) == nullptr) return false;
  }
  return seen.maps[seen.maps.size() - 1]->insert(string_dyn_t(path), stale);
}

const bool* rcfs_seen_outputs_find(const rcfs_seen_outputs_t& seen, const char* path) {
  for (const auto_ptr_t<rcfs_seen_map_t>& map : seen.maps) {
    const bool* flag = static_cast<const rcfs_seen_map_t&>(*map).find(rcfs_seen_map_t::alt_key_t(path));
    if (flag != nullptr) return flag;
  }
  return nullptr;
}

}  // namespace zarun
