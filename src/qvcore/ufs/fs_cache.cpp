#include "qvcore/ufs/fs_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/ufs/fs_mount_tracker.h"
#include "qvcore/ufs/fs_open.h"

namespace zarun {

// A location hashes its path with the device type's integer hash as seed.
uint32_t compute_key_hash(const io_cache_entry_t::location_t& key) {
  return compute_number_text_key_hash(key.device_type, key.path.c_str(), key.path.length());
}

bool map_key_equals(const io_cache_entry_t::location_t& stored, const io_cache_entry_t::location_t& key) {
  return stored.device_type == key.device_type && map_key_equals(stored.path, key.path);
}

namespace {

using location_t = io_cache_entry_t::location_t;

// ---- cache state, guarded by g_cache_lock ----
srw_lock_t g_cache_lock;
io_cache_entry_t* g_oldest = nullptr;  // the use list, least recently used first
io_cache_entry_t* g_newest = nullptr;
uint64_t g_count = 0;
map_hashed_t<location_t, io_cache_entry_t*, true> g_map;

// The cache's clock: read, never advanced here.
srw_lock_t g_clock_lock;
uint64_t g_clock = 0;

// Entry objects, first block 8, doubling.
srw_lock_t g_pool_lock;
node_pool_t g_pool(8);

uint64_t read_clock() {
  srw_lock_guard_t hold(g_clock_lock);
  return g_clock;
}

void link_newest(io_cache_entry_t* entry) {
  entry->next = nullptr;
  entry->prev = g_newest;
  if (g_newest != nullptr) {
    g_newest->next = entry;
  } else {
    g_oldest = entry;
  }
  g_newest = entry;
  ++g_count;
}

void unlink(io_cache_entry_t* entry) {
  if (entry->prev != nullptr) {
    entry->prev->next = entry->next;
  } else {
    g_oldest = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->prev = entry->prev;
  } else {
    g_newest = entry->prev;
  }
  entry->next = nullptr;
  entry->prev = nullptr;
  --g_count;
}

// Out of the map and the use list. The cache's hold is the caller's to give
// back, after the lock.
void take_out(io_cache_entry_t* entry) {
  (void)g_map.remove(entry->location);
  unlink(entry);
}

io_cache_entry_t* lookup(const location_t& location) {
  io_cache_entry_t** found = g_map.find(location);
  return found != nullptr ? *found : nullptr;
}

void touch(io_cache_entry_t* entry) {
  entry->last_use = read_clock();
  unlink(entry);
  link_newest(entry);
}

void add_reference(io_cache_entry_t* entry) {
  entry->references.fetch_add(1);
  entry->holds.fetch_add(1);
}

io_cache_entry_t* entry_allocate() {
  void* storage;
  {
    srw_lock_guard_t hold(g_pool_lock);
    storage = node_pool_alloc(&g_pool, sizeof(io_cache_entry_t));
  }
  return storage != nullptr ? ::new (storage) io_cache_entry_t : nullptr;
}

void entry_destroy(io_cache_entry_t* entry) {
  {
    srw_lock_guard_t hold(entry->lock);
    // A load nobody read is given back unread.
    if (entry->pending_request != nullptr) entry->open_file->release(entry->pending_request);
    entry->pending_request = nullptr;
    delete entry->open_file;
    entry->open_file = nullptr;
  }
  std::free(entry->data);
  entry->~io_cache_entry_t();
  srw_lock_guard_t hold(g_pool_lock);
  node_pool_free(&g_pool, entry);
}

// Gives back one hold; the last one frees the entry.
void io_cache_entry_free(io_cache_entry_t* entry) {
  if (entry->holds.fetch_sub(1) == 1) entry_destroy(entry);
}

// Frees a chain of entries linked through `next`.
void free_chain(io_cache_entry_t* chain) {
  while (chain != nullptr) {
    io_cache_entry_t* following = chain->next;
    io_cache_entry_free(chain);
    chain = following;
  }
}

// Opens the file and starts reading all of it; the read finishes in the
// background and the first read of a cached file waits for it. The entry
// comes with one hold, the one the cache takes over on insertion.
io_cache_entry_t* io_cache_entry_load(const location_t& location) {
  auto_ptr_t<file_t> file = fs_device_open(location.path.c_str(), fs_open_mode_t::read_only, location.device_type);
  if (!file) return nullptr;
  const uint64_t size = file->get_size();
  unsigned char* data = static_cast<unsigned char*>(std::malloc(size != 0 ? size : 1));
  io_cache_entry_t* entry = data != nullptr ? entry_allocate() : nullptr;
  if (entry == nullptr) {
    std::free(data);
    return nullptr;
  }
  fs_io_request_t* request = file->io_read(data, size, 0);
  if (request == nullptr) {
    std::free(data);
    entry->holds.store(1);
    io_cache_entry_free(entry);
    return nullptr;
  }
  entry->location = location;
  entry->data = data;
  entry->size = size;
  entry->device_id = file->get_device_id();
  entry->open_file = file.release();
  entry->pending_request = request;
  entry->holds.store(1);
  return entry;
}

// Drops unreferenced entries idle for too long, oldest first, stopping at
// the first unreferenced one that is still fresh.
void evict_idle_cache_entries() {
  io_cache_entry_t* evicted = nullptr;
  {
    srw_lock_guard_t hold(g_cache_lock);
    const uint64_t now = read_clock();
    for (io_cache_entry_t* entry = g_oldest; entry != nullptr;) {
      io_cache_entry_t* following = entry->next;
      if (entry->references.load() == 0) {
        if (static_cast<int64_t>(now - entry->last_use) < io_cache_idle_ticks) break;
        take_out(entry);
        entry->next = evicted;
        evicted = entry;
      }
      entry = following;
    }
  }
  free_chain(evicted);
}

}  // namespace

io_cache_entry_t* io_cache_acquire(const char* path, uint32_t type) {
  location_t location;
  if (!location.set(path, type)) return nullptr;
  srw_lock_guard_t hold(g_cache_lock);
  io_cache_entry_t* entry = lookup(location);
  if (entry != nullptr) {
    add_reference(entry);
    touch(entry);
  }
  return entry;
}

io_cache_entry_t* open_cached_file(const char* path, uint32_t type) {
  location_t location;
  if (!location.set(path, type)) return nullptr;
  io_cache_entry_t* loaded = io_cache_entry_load(location);
  if (loaded == nullptr) return nullptr;
  io_cache_entry_t* result = nullptr;
  io_cache_entry_t* discarded = nullptr;
  uint64_t count;
  {
    srw_lock_guard_t hold(g_cache_lock);
    count = g_count;
    io_cache_entry_t* cached = lookup(location);
    if (cached != nullptr) {
      // Another thread loaded it meanwhile: its copy wins.
      add_reference(cached);
      touch(cached);
      result = cached;
      discarded = loaded;
    } else if (count < io_cache_max_entries) {
      loaded->last_use = read_clock();
      add_reference(loaded);
      link_newest(loaded);
      // Without memory for the key the entry is still handed out; no lookup
      // finds it again.
      (void)g_map.insert(location, loaded);
      result = loaded;
    } else {
      discarded = loaded;
    }
  }
  if (discarded != nullptr) io_cache_entry_free(discarded);
  if (count > io_cache_evict_threshold) evict_idle_cache_entries();
  return result;
}

void io_cache_drop(const char* path, uint32_t type) {
  location_t location;
  if (!location.set(path, type)) return;  // never cached
  io_cache_entry_t* entry;
  {
    srw_lock_guard_t hold(g_cache_lock);
    entry = lookup(location);
    if (entry != nullptr) take_out(entry);
  }
  if (entry != nullptr) io_cache_entry_free(entry);
}

void io_cache_drop_entry(io_cache_entry_t* entry) {
  bool dropped = false;
  {
    srw_lock_guard_t hold(g_cache_lock);
    if (lookup(entry->location) == entry) {
      take_out(entry);
      dropped = true;
    }
  }
  if (dropped) io_cache_entry_free(entry);
}

void io_cache_clear() {
  io_cache_entry_t* chain;
  {
    srw_lock_guard_t hold(g_cache_lock);
    chain = g_oldest;
    g_oldest = nullptr;
    g_newest = nullptr;
    g_count = 0;
    g_map.release();
  }
  free_chain(chain);
}

void io_cache_on_mount_event(uint32_t event, const array_t<uint16_t>& ids) {
  if (event == ufs_event_mounted) {
    io_cache_clear();
    return;
  }
  if (event != ufs_event_unmounted) return;
  io_cache_entry_t* dropped = nullptr;
  {
    srw_lock_guard_t hold(g_cache_lock);
    for (io_cache_entry_t* entry = g_oldest; entry != nullptr;) {
      io_cache_entry_t* following = entry->next;
      if (entry->location.device_type == fs_device_type_unified && ids.find(entry->device_id) != ids.npos) {
        take_out(entry);
        entry->next = dropped;
        dropped = entry;
      }
      entry = following;
    }
  }
  free_chain(dropped);
}

void io_cache_release_reference(io_cache_entry_t* entry) {
  entry->references.fetch_sub(1);
  io_cache_entry_free(entry);
}

uint64_t io_cache_count() {
  srw_lock_guard_t hold(g_cache_lock);
  return g_count;
}

uint64_t io_cache_live_entries() {
  srw_lock_guard_t hold(g_pool_lock);
  return g_pool.in_use;
}

}  // namespace zarun
