#pragma once
// The small types shared by every device and file of the unified file system.

#include <cstdint>

#include "qvcore/ufs/fs_dir_list.h"

namespace zarun {

class fs_device_t;

// The class of a device.
enum fs_device_kind_t : uint32_t {
  fs_kind_system = 1,      // sysfs_device_t
  fs_kind_conversion = 2,  // rcfs_device_t
  fs_kind_unified = 5,     // ufs_device_t
};

// The device through which a file was opened; stored in every open file and
// passed to fs_device_open.
enum fs_device_type_t : uint32_t {
  fs_device_type_none = 0,
  fs_device_type_unified = 1,  // the unified root device
  fs_device_type_system = 2,   // the system device (operating-system paths)
};

// The word that names a device type in location texts: "UNKNOWNFS", "UFS",
// "SYSFS", or "BADFS" for any other value.
const char* fs_device_type_word(uint32_t type);

enum class fs_open_mode_t : uint32_t {
  read_only = 0,             // an existing file, for reading
  create_new = 1,            // a file that must not exist yet, for reading and writing
  create_truncate = 2,       // the file, replacing an existing one, for reading and writing
  create_or_read_write = 3,  // the file, created when absent; existing contents stay
  atomic = 4,                // a new version that replaces the file only when committed
};

// Modes 1 to 4 write.
inline bool fs_open_mode_writes(fs_open_mode_t mode) { return mode != fs_open_mode_t::read_only; }

// The mode's name in messages: "read_only", "create_new", "create_truncate",
// "create_or_read_write"; "unknown" for `atomic` and any other value.
const char* fs_open_mode_text(fs_open_mode_t mode);

// The answer of a stat. A caller prepares the record with every field 0 (as
// constructed) before asking.
struct fs_stat_t {
  // fs_dir_entry_other (0): no such entry, or neither file nor folder;
  // fs_dir_entry_file (1); fs_dir_entry_directory (2).
  uint32_t type = fs_dir_entry_other;
  uint64_t mtime = 0;        // whole seconds since 1970-01-01 UTC; 0 when the device has no time
  uint64_t size = 0;         // bytes
  uint64_t stored_size = 0;  // bytes as stored; equals `size`
  fs_device_t* device = nullptr;  // the device that answered, where it says so
  // Nanoseconds within the second of `mtime`, where the device keeps them
  // (else 0): an edit in the same second as a conversion still counts.
  uint32_t mtime_ns = 0;
};

// Whether `a` was modified after `b`, at the full resolution of the times.
inline bool fs_stat_newer(const fs_stat_t& a, const fs_stat_t& b) {
  return a.mtime != b.mtime ? a.mtime > b.mtime : a.mtime_ns > b.mtime_ns;
}

// The handle of one started read or write. Its layout belongs to the file
// kind that made it; callers only hand it back to the same file's is_done,
// wait or release.
struct fs_io_request_t;

// Types of chunk reads and file metadata, which build on these.
struct fs_chunk_t;
struct fs_mstat_t;
enum fs_chunk_target_t : uint32_t;

}  // namespace zarun
