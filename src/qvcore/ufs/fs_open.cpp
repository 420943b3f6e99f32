/*
 * Opens paths on the device chosen by type, either directly or through the whole-file cache.
 * Writes and uncached reads end in the direct open, which also does the error reporting, while
 * cached reads are served from memory. Text unit files are the only ones that a read loads into
 * the cache here.
 */
#include "qvcore/ufs/fs_open.h"

#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/cache_file.h"
#include "qvcore/ufs/fs_cache.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

auto_ptr_t<file_t> fs_device_open(const char* path, fs_open_mode_t mode, uint32_t type) {
  fs_device_t* device = fs_device_of_type(type);
  if (device == nullptr) {
    msg_error("[fs] Unable to retrieve device pointer of specified type (%d) for '%s'.", static_cast<int>(type), path);
    return nullptr;
  }
  if (type == fs_device_type_unified && path[0] != '/') {
    msg_error("[fs] fs_device_open() called with invalid path '%s' (expected absolute path, starting with slash).",
              path);
    return nullptr;
  }
  // Cleared right before the open, so that a reason reported below does not stem from an earlier
  // operation.
  fs_reason_clear();
  auto_ptr_t<file_t> file = device->open(path, mode);
  if (file) {
    file->device_type = static_cast<fs_device_type_t>(type);
    return file;
  }
  if (mode != fs_open_mode_t::create_new) {
    msg_error("[fs] Failed to open file '%s' in the %s mode.", path, fs_open_mode_text(mode));
    // Where a file was to be written, the system's reason says what to mend
    // (a missing file that was to be read is an everyday answer).
    if (fs_open_mode_writes(mode)) fs_reason_report();
  }
  return nullptr;
}

namespace {

// Text unit files and their includes, by the last four bytes (case matters).
bool is_text_unit_name(const char* path) {
  const size_t length = std::strlen(path);
  // Keeps the pointer below from starting before the text; a path that is just ".ukv" still
  // counts.
  if (length < 4) return false;
  const char* extension = path + length - 4;
  return std::memcmp(extension, ".ukv", 4) == 0 || std::memcmp(extension, ".uki", 4) == 0;
}

}  // namespace

auto_ptr_t<file_t> fs_file_open(const char* path, fs_open_mode_t mode, uint32_t type) {
  if (mode != fs_open_mode_t::read_only) {
    // The entry goes before the open and stays dropped even if the open fails; the next read then
    // has to fetch the file again.
    io_cache_drop(path, type);
    return fs_device_open(path, mode, type);
  }
  io_cache_entry_t* entry = io_cache_acquire(path, type);
  if (entry == nullptr && is_text_unit_name(path)) entry = open_cached_file(path, type);
  if (entry != nullptr) return auto_ptr_t<file_t>(new cache_file_t(entry));
  return fs_device_open(path, fs_open_mode_t::read_only, type);
}

auto_ptr_t<file_t> open_file_for_write(const char* path) {
  // Goes through the cache-aware open, as a direct one would leave an old cached copy in place for
  // later reads.
  return fs_file_open(path, fs_open_mode_t::create_truncate, fs_device_type_system);
}

string_dyn_t fs_path_location(const char* path, uint32_t type) {
  // The direct open bypasses the cache, so asking for a location neither loads nor drops an entry.
  auto_ptr_t<file_t> file = fs_device_open(path, fs_open_mode_t::read_only, type);
  if (file) return fs_file_location(file.get());
  return string_dyn_t("<MISSING><%s>%s", fs_device_type_word(type), path);
}

}  // namespace zarun
