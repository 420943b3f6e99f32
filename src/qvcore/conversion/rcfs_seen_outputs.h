#pragma once
// rcfs_seen_outputs_t: the outputs a folder refresh has tested, each with a
// flag that says whether it still has to be converted. A chain of hashed
// maps, since one hashed map holds at most 45864 entries.

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/conversion/conversion_item.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

using rcfs_seen_map_t = map_hashed_t<string_dyn_t, bool, false>;

struct rcfs_seen_outputs_t {
  array_dyn_t<auto_ptr_t<rcfs_seen_map_t>> maps;
};

// Inserts (path, stale) into the last map, appending a new map first when
// there is none or the last one is full. False when memory runs out or the
// path is already in the last map.
bool rcfs_seen_outputs_insert(rcfs_seen_outputs_t& seen, const char* path, bool stale);

// The flag of the first map (in chain order) that holds the path, or null.
const bool* rcfs_seen_outputs_find(const rcfs_seen_outputs_t& seen, const char* path);

// The sources of a list of conversion items, so that a source is looked up
// without walking the list. When a path could not be indexed (memory ran
// out) `whole` turns false and the list itself is walked from then on.
struct rcfs_listed_sources_t {
  rcfs_seen_outputs_t paths;
  bool whole = true;
};

// Indexes `source` (once; a path already indexed is left as it is).
void rcfs_listed_sources_add(rcfs_listed_sources_t& listed, const char* source);

// Whether `source` is the source of an item of `list`, the list that
// `listed` indexes.
bool rcfs_listed_sources_has(const rcfs_listed_sources_t& listed, const conversion_item_list_t& list,
                             const char* source);

}  // namespace zarun
