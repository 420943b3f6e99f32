#pragma once
// fs_device_t: a file-system device that maps device paths to files, folders
// and metadata.
//
// Device paths are UTF-8 with "/" (a "\" counts as "/"). A device joins them
// to its root folder, its name, to make operating-system paths (system_path);
// "." and ".." are resolved as text first, and a path that climbs above the
// root is refused. Every operation reports failure by its false or null
// result.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_dir_list.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

class fs_device_t {
 public:
  static constexpr uint16_t unmounted_id = 0xFFFF;
  static constexpr uint32_t unmounted_layer = 4;

  fs_device_t(const fs_device_t&) = delete;
  fs_device_t& operator=(const fs_device_t&) = delete;
  virtual ~fs_device_t() = 0;

  // ---- operations a device overrides (base behaviour in brackets) ----
  // Opens a file; the caller owns it. [null]
  virtual auto_ptr_t<file_t> open(const char* path, fs_open_mode_t mode);
  // Removes a file. [false]
  virtual bool remove(const char* path);
  // Fills `record` (null: existence test). [false]
  virtual bool stat(const char* path, fs_stat_t* record);
  // Whether a stat succeeds with type file / folder.
  virtual bool is_file(const char* path);
  virtual bool is_directory(const char* path);
  // Metadata records of a file. [false]
  virtual bool mstat(fs_mstat_t* metadata, const char* path);
  // Starts a chunk read through the read server. [null]
  virtual fs_io_request_t* chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                                      const fs_chunk_t& chunk);
  virtual bool is_request_done(fs_io_request_t* request);   // [false]
  // Waits for a request of this device, gives it back and returns whether
  // the chunk arrived. [false]
  virtual bool finish_request(fs_io_request_t* request);
  // Folders. [false]
  virtual bool create_directory(const char* path);
  virtual bool remove_directory(const char* path);
  // Copies a file; without `overwrite` an existing destination fails. [false]
  virtual bool copy(const char* source, const char* destination, bool overwrite);
  // Renames a file; without `replace` an existing destination fails. [false]
  virtual bool move(const char* source, const char* destination, bool replace);
  // The entries of a folder as bare names; the caller owns the list. [null]
  virtual auto_ptr_t<fs_dir_list_t> list(const char* path);
  // Creates the folder that holds `path`: nothing to do (true) when the path
  // has no "/" or only a leading one; else create_directory of the text
  // before the last "/" and its result.
  virtual bool create_parent_directories(const char* path);
  // Records where the device is mounted. False when the mount path cannot be
  // stored.
  virtual bool set_mount(const char* mount, uint16_t id, uint32_t layer);

  // ---- operations of every device ----
  // The operating-system path of a device path, joined to the root:
  //   "/"             the root, or "/" when the root is empty
  //   "/x..."         root + path (just the path when the root is "/")
  //   "" / "x..."     the root / root + "/" + path (root "/": "/" + path)
  //   any path        itself when the root is empty
  // after "\" became "/" and "." and ".." were resolved. False when `out`
  // cannot hold the result, or (with the error "[fs] Path '%s' leads outside
  // the device root '%s'.") when the path climbs above the root.
  bool system_path(mstring_t& out, const char* path) const;
  // `list` of the path with every name replaced by its joined path: path +
  // name when the path ends in "/" or "\", path + "/" + name otherwise, and
  // "/" + name for the empty path.
  auto_ptr_t<fs_dir_list_t> list_with_paths(const char* path);

  string_dyn_t name;        // for system devices the root folder, possibly empty
  string_dyn_t mount_path;  // empty until mounted
  uint16_t device_id = unmounted_id;
  uint32_t mount_layer = unmounted_layer;
  uint8_t read_only;        // a unified device does not use it for write modes
  fs_device_kind_t kind;

 protected:
  fs_device_t(fs_device_kind_t device_kind, const char* device_name, bool is_read_only);
};

}  // namespace zarun
