/*
 * Serves reads of a cached file by copying out of its entry's memory. The entry may arrive with
 * its load still running: the first `io_read` within bounds waits for it, closes the file behind
 * it and records the outcome, which later reads through any cached file over the entry find
 * settled. Since the copy is done when `io_read` returns, the request calls have nothing left to
 * do.
 */
#include "qvcore/ufs/cache_file.h"

#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_open.h"

namespace zarun {

namespace {

// Every request of a cached file is finished when it is handed out: one
// shared object stands for all of them.
char g_finished_request;

// Only a non-null address that tells success from failure; it must never be dereferenced as a
// request.
fs_io_request_t* finished_request() { return reinterpret_cast<fs_io_request_t*>(&g_finished_request); }

}  // namespace

cache_file_t::cache_file_t(io_cache_entry_t* cache_entry)
    : file_t(cache_entry->location.path.c_str()), entry(cache_entry) {
  device_type = static_cast<fs_device_type_t>(cache_entry->location.device_type);
}

cache_file_t::~cache_file_t() { io_cache_release_reference(entry); }

bool cache_file_t::stat(fs_stat_t* record) {
  *record = fs_stat_t{};
  record->type = fs_dir_entry_file;
  record->size = entry->size;
  record->stored_size = entry->size;
  return true;
}

bool cache_file_t::use_read_buffer(void*, uint64_t) { return false; }

// With 100 bytes cached, 40 bytes at offset 60 pass the bounds check and 40 at offset 61 do not.
fs_io_request_t* cache_file_t::io_read(void* buffer, uint64_t size, uint64_t offset) {
  // Written so that offset + size cannot wrap around.
  if (size > entry->size || offset > entry->size - size) return nullptr;
  bool failed;
  {
    srw_lock_guard_t hold(entry->lock);
    // Concurrent first readers block on the lock until one has finished the wait, then see no
    // pending request. The file is deleted only after the wait, as the load runs through it.
    if (entry->pending_request != nullptr) {
      const bool loaded = entry->open_file->wait(entry->pending_request);
      entry->pending_request = nullptr;
      delete entry->open_file;
      entry->open_file = nullptr;
      if (!loaded) entry->load_failed = true;
    }
    failed = entry->load_failed;
  }
  // Runs with `entry->lock` released; the entry survives the drop because this file still holds
  // its reference.
  if (failed) {
    // The bytes are not the file's: no later open may be served from them.
    io_cache_drop_entry(entry);
    return nullptr;
  }
  std::memcpy(buffer, entry->data + offset, size);
  return finished_request();
}

fs_io_request_t* cache_file_t::io_write(const void*, uint64_t, uint64_t) {
  ZARUN_FATAL("qvcore/ufs/fs_cache", "cached files do not support write operation.");
}

bool cache_file_t::is_done(fs_io_request_t*) { return true; }
bool cache_file_t::wait(fs_io_request_t*) { return true; }
void cache_file_t::release(fs_io_request_t*) {}
bool cache_file_t::set_size(uint64_t) { return false; }

bool cache_file_t::get_system_path(mstring_t& out) const { return out.assign(path); }

bool cache_file_t::get_ufs_path(mstring_t& out) const {
  if (device_type != fs_device_type_unified) return false;
  return out.assign(path);
}

bool cache_file_t::get_location(mstring_t& out) const {
  out.assign(fs_path_location(path.c_str(), device_type));
  return true;
}

uint16_t cache_file_t::get_device_id() const { return entry->device_id; }

}  // namespace zarun
