#pragma once
// Open native files: the operating-system calls behind the engine's system
// files. A handle is a 64-bit number; `native_invalid_handle` (all ones) is
// the failed open. Every open file is a regular file: anything else (a
// folder, a pipe, a device) fails to open.

#include <cstdint>

namespace zarun::platform {

using native_handle_t = int64_t;
inline constexpr native_handle_t native_invalid_handle = -1;

// How a file is opened; the values are those of the engine's open modes.
enum native_open_mode_t : uint32_t {
  native_open_read_only = 0,             // existing file, reading, sequential-access hint
  native_open_create_new = 1,            // new file that must not exist yet, reading and writing
  native_open_create_truncate = 2,       // removes the old file first, then as create_new
  native_open_create_or_read_write = 3,  // existing or new file, reading and writing; contents stay
};

// Kind of a filesystem entry: the values the engine's stat records use.
enum : uint32_t { native_entry_other = 0, native_entry_file = 1, native_entry_folder = 2 };

struct native_stat_t {
  uint32_t type = native_entry_other;
  uint64_t size = 0;   // bytes
  uint64_t mtime = 0;  // last modification, whole seconds since 1970 (0 for earlier times)
  uint32_t mtime_ns = 0;  // nanoseconds within that second, as the filesystem keeps them (0 with mtime 0)
};

// Opens `path` in `mode`. The invalid handle when the open fails, the mode is
// unknown, or the entry is not a regular file. The handle is not inherited
// by child processes. A file created here gets the permissions 0666 minus
// the process's umask.
native_handle_t native_file_open(const char* path, uint32_t mode);
// native_file_open that does not follow a symbolic link in the last name:
// the invalid handle with `is_link` set (and no reason noted) when the
// entry is one.
native_handle_t native_file_open_unfollowed(const char* path, uint32_t mode, bool& is_link);
void native_file_close(native_handle_t handle);

// Transfer `size` bytes at `offset`, resuming after short transfers and
// interruptions. Return the number of bytes transferred: `size` on success,
// less at the end of the file or on an error.
uint64_t native_file_read_at(native_handle_t handle, void* buffer, uint64_t size, uint64_t offset);
uint64_t native_file_write_at(native_handle_t handle, const void* buffer, uint64_t size, uint64_t offset);

// Cuts or extends the file to `size` bytes (new bytes read as zero).
bool native_file_set_size(native_handle_t handle, uint64_t size);

// Fills `record` (null: existence test only). False when the call fails.
bool native_file_stat(native_handle_t handle, native_stat_t* record);

}  // namespace zarun::platform
