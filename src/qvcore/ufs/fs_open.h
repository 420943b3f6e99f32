#pragma once
// Opening a path on the device chosen by its device type, and location texts
// of paths.

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

// Opens `path` in `mode` on the device of `type` (fs_system.h) and stamps the
// file with the type. Type 1 takes absolute paths only; type 2 takes any
// path, operating-system paths included. Null on failure, with an error:
//   "[fs] Unable to retrieve device pointer of specified type (%d) for '%s'."
//   "[fs] fs_device_open() called with invalid path '%s' (expected absolute
//    path, starting with slash)."
//   "[fs] Failed to open file '%s' in the %s mode." (not for create_new, whose
//    failure on an existing file is an expected answer)
auto_ptr_t<file_t> fs_device_open(const char* path, fs_open_mode_t mode, uint32_t type);

// The open that keeps the whole-file cache (fs_cache.h) consistent. A write
// mode first drops the location's cache entry, then opens as fs_device_open.
// A read open of a cached location gives a cache_file_t over the entry; a
// read open of a name ending in ".ukv" or ".uki" (exactly, case matters)
// loads the whole file into the cache first. Every other read open, and one
// whose load failed, is fs_device_open's (so a missing text unit file is
// reported twice: by the load and by the uncached open).
auto_ptr_t<file_t> fs_file_open(const char* path, fs_open_mode_t mode, uint32_t type);

// Opens an operating-system path for writing, replacing any file there:
// fs_file_open(path, create_truncate, fs_device_type_system), with its
// messages. Null on failure.
auto_ptr_t<file_t> open_file_for_write(const char* path);

// The location text of a path: opened as fs_device_open does in read_only
// mode (with its messages), the file's location; "<MISSING><TYPE>path" when
// it cannot be opened.
string_dyn_t fs_path_location(const char* path, uint32_t type);

}  // namespace zarun
