#pragma once
// Operations on native paths: stat, folders, removal, move, copy and listing.
// Paths are the operating system's, UTF-8 with "/". Each call is one
// synchronous operation on the calling thread; none reports messages (the
// reason of a failure is noted, see native_error.h).

#include <cstddef>
#include <cstdint>

#include "platform/native_file.h"

namespace zarun::platform {

// Fills `record` for the entry at `path`, following symbolic links (null:
// existence test only). False when there is no such entry or it cannot be
// reached.
bool native_path_stat(const char* path, native_stat_t* record);

enum native_mkdir_result_t : uint32_t {
  native_mkdir_created = 0,
  native_mkdir_exists = 1,         // the name is taken, by a folder or by anything else
  native_mkdir_access_denied = 2,  // not allowed to create it (it may still exist)
  native_mkdir_failed = 3,         // any other reason (missing parent, too long, ...)
};

// Creates one folder (parents are not created) with permissions 0777 minus
// the umask.
native_mkdir_result_t native_directory_create(const char* path);

// Removes an empty folder / a file (not a folder). False when it fails.
bool native_directory_remove(const char* path);
bool native_file_remove(const char* path);

// Renames `source` to `destination` on the same filesystem. With `replace` an
// existing destination file is replaced; without it an existing destination
// makes the move fail and is left alone.
bool native_move(const char* source, const char* destination, bool replace);

// Copies the regular file `source` to `destination`, keeping the source's
// permissions and modification time (to the nanosecond). The bytes go into a
// hidden temporary file in the destination's folder, which is renamed into
// place only when it is complete, so the destination is never a partial
// copy: it is either left as it was or is the whole new file. Without
// `overwrite` an existing destination makes the copy fail. False on any
// failure; the temporary file is removed then.
bool native_file_copy(const char* source, const char* destination, bool overwrite);

// Confinement of opens and stats to a folder. The cheap tests come first:
// only a path that passes through a symbolic link needs its real path.

// Whether a name of `path` after its first `confine_length` bytes (a
// folder that holds it) is a symbolic link: one lstat per name.
enum native_links_t : uint32_t {
  native_links_none = 0,
  native_links_some = 1,
  native_links_unreachable = 2,  // a name is missing or cannot be reached
};
native_links_t native_path_links(const char* path, size_t confine_length);

// native_path_stat that does not follow a symbolic link in the last name:
// false with `is_link` set when the entry is one (`record` untouched).
bool native_path_stat_unfollowed(const char* path, native_stat_t* record, bool& is_link);

// Where the real path of `path` lies against the real path of `confine`.
// A path that does not exist yet is placed by the real path of its folder.
// Notes no reason.
enum native_reach_t : uint32_t {
  native_reach_inside = 0,
  native_reach_outside = 1,
  native_reach_unknown = 2,  // it cannot be resolved (a dangling link, no access, a missing folder)
};
native_reach_t native_path_reach(const char* confine, const char* path);

// Kinds beside the native_entry_* values that a confined listing gives to
// symbolic links it does not follow.
enum : uint32_t {
  native_entry_link_outside = 3,   // the link's real path lies outside the confining folder
  native_entry_link_ancestor = 4,  // a folder link to a folder that holds the link (a cycle)
};

// How the temporary file of native_file_copy begins. Its whole name is the
// prefix, the copying process's id as 16 lower-case hexadecimal digits, "-"
// and 6 more characters: a copy that was killed can be told by its name.
inline constexpr char native_copy_buffer_prefix[] = ".zarun-copy-";

// Called once per entry of a folder listing, "." and ".." excluded, in the
// order the system returns them; `kind` is a native_entry_* value (symbolic
// links are followed; a dangling one is "other"). Returning false ends the
// listing as a failure.
using native_list_visitor_t = bool (*)(void* context, const char* name, uint32_t kind);

// Lists the folder `path`. False when it cannot be opened or read, or the
// visitor refused an entry.
//
// With `confine`, a folder that is `path` or holds it, symbolic links are
// followed only where they stay inside: a link whose real path lies outside
// `confine`'s real path is native_entry_link_outside, and a folder link whose
// real path is, or holds, the real path of `path` or of a folder between
// `confine` and `path` is native_entry_link_ancestor (listing it would lead
// back to the link). Only link entries cost more than the listing itself.
bool native_directory_list(const char* path, native_list_visitor_t visitor, void* context,
                           const char* confine = nullptr);

}  // namespace zarun::platform
