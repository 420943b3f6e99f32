#pragma once
// The whole-file cache: complete contents of small, often re-read files in
// memory, keyed by path and device type, so that repeated read opens are
// served without touching the disk. fs_file_open (fs_open.h) uses it for
// text unit files and drops a location before any write open of it.
//
// Every cache operation serialises on one exclusive lock; loads run outside
// it, so two threads may load one file at once (the first to insert wins).
//
// Lifetime of an entry: it is held by the cache while it is cached and by
// every cache_file_t over it (`holds`), and is freed with the last hold. So a
// location dropped while cached files over it are open leaves the cache at
// once, and those files stay readable until they are destroyed.
//
// Paths longer than 255 characters are never cached (a key cut to fit would
// make two files one); such opens go to the device directly.

#include <atomic>
#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/locks.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

struct io_cache_entry_t {
  // The key: the path as given to the open (case matters) and the device
  // type, 1 (unified root) or 2 (system device).
  struct location_t {
    fs_system_path_t path;
    uint32_t device_type = 0;

    // False when the path is longer than 255 characters.
    bool set(const char* location_path, uint32_t type) {
      device_type = type;
      return path.assign_cstr(location_path);
    }
  };

  io_cache_entry_t* next = nullptr;  // the use list, least recently used first
  io_cache_entry_t* prev = nullptr;
  location_t location;
  unsigned char* data = nullptr;  // the file's contents (owned)
  uint64_t size = 0;
  uint64_t last_use = 0;          // io_cache_clock at the last load or reuse
  uint16_t device_id = 0xFFFF;    // what the loaded file reported
  file_t* open_file = nullptr;    // owned until the load has been waited for
  fs_io_request_t* pending_request = nullptr;  // the load, until waited for or released
  bool load_failed = false;       // the load transferred less than the whole file
  std::atomic<uint32_t> references{0};  // cached files over the entry
  std::atomic<uint32_t> holds{0};       // references, plus one while the cache holds it
  srw_lock_t lock;                      // guards open_file, pending_request, load_failed
};

// Limits: entries at most; the eviction pass runs after a load or reuse
// above the threshold; an unreferenced entry is idle after this many ticks
// of io_cache_clock (which nothing advances, so nothing becomes idle).
inline constexpr uint64_t io_cache_max_entries = 45864;
inline constexpr uint64_t io_cache_evict_threshold = 41277;
inline constexpr int64_t io_cache_idle_ticks = 60000000;

// The cached entry of the location with one more reference, touched (last
// use now, newest end of the use list); null when not cached.
io_cache_entry_t* io_cache_acquire(const char* path, uint32_t type);

// The entry of the location with a new reference: the cached one, or the
// file loaded now (opened read-only as fs_device_open does, with its error
// messages) and inserted. Null when the path is too long to cache, the load
// fails, or the cache is full; the caller then opens the file uncached.
io_cache_entry_t* open_cached_file(const char* path, uint32_t type);

// Takes the location out of the cache, if cached. Open cached files over it
// keep it alive.
void io_cache_drop(const char* path, uint32_t type);

// Takes `entry` out of the cache if the cache still holds it under its
// location (a failed load is not kept for the next open).
void io_cache_drop_entry(io_cache_entry_t* entry);

// Takes every entry out of the cache.
void io_cache_clear();

// The mount-tracker listener: a mount empties the cache; an unmount drops
// the entries read through the unified root (type 1) from the unmounted
// devices. Other events do nothing.
void io_cache_on_mount_event(uint32_t event, const array_t<uint16_t>& ids);

// Gives back one reference (and its hold) of a cached file.
void io_cache_release_reference(io_cache_entry_t* entry);

// For inspection: entries in the cache / entries alive (cached or held by
// open cached files).
uint64_t io_cache_count();
uint64_t io_cache_live_entries();

}  // namespace zarun
