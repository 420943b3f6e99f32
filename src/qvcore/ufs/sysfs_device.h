#pragma once
// sysfs_device_t: the device over one operating-system folder, its root.
// Device paths are joined to the root (system_path, with "." and ".."
// resolved and paths that climb above the root refused) and the work is done
// by the backend. With an empty root the paths are the system's own: that is
// the system device of fs_device_open type 2. A missing root folder does not
// prevent the device; its operations then fail as the backend's do. System
// paths are at most 255 bytes: a longer one fails the operation.

#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

class sysfs_device_t : public fs_device_t {
 public:
  // Over `root` (copied), through `backend` (not owned; the process-wide one
  // by default).
  explicit sysfs_device_t(const char* root, bool is_read_only = false, fs_backend_t* backend = sysfs_backend());
  ~sysfs_device_t() override;

  // Modes read_only, create_new, create_truncate and create_or_read_write
  // open a sysfs_file_t; write modes first create the missing parent
  // folders. Mode atomic writes into a new buffer file of its own in the
  // path's folder (hidden: ".atomic-<process id>-<count>", 33 bytes, see
  // sysfs_backend.h; its system path may be longer than 255 bytes) and
  // gives a sysfs_atomic_file_t that replaces the file on commit. Anything
  // that is not a regular file fails to open. Null on failure.
  //
  // A device with a root reads and writes nothing outside it: an open, a
  // stat, a copy's source, a listed folder or a chunk read whose real
  // location a symbolic link puts outside the root fails with a warning
  // (sysfs_backend_t::open_within, stat_within, leads_outside).
  auto_ptr_t<file_t> open(const char* path, fs_open_mode_t mode) override;
  bool remove(const char* path) override;
  // On success with a record, its `device` is this device.
  bool stat(const char* path, fs_stat_t* record) override;
  // Whether a symbolic link puts the real location of `path` outside the
  // root, after the warning that names it; false on the system device.
  bool leads_outside(const char* path);
  // Creates every missing folder of the path (an empty path: true at once).
  // True when the path is a folder afterwards.
  bool create_directory(const char* path) override;
  bool remove_directory(const char* path) override;
  // Creates the destination's missing parent folders, then copies the file
  // with its permissions and modification time.
  bool copy(const char* source, const char* destination, bool overwrite) override;
  // Creates no folders.
  bool move(const char* source, const char* destination, bool replace) override;
  // Bare names, sorted by name; see sysfs_backend_t::list. A device with a
  // root lists within it (sysfs_backend_t::list_within).
  auto_ptr_t<fs_dir_list_t> list(const char* path) override;
  // Removes the buffer files in the folder `path` that ended processes left
  // behind (sysfs_backend_t::remove_dead_buffers): the number removed.
  uint32_t remove_dead_buffers(const char* path);
  // Opens the file read-only and reads its metadata (fs_meta_read with base
  // offset 0, uncompressed). False when it cannot be opened or read.
  bool mstat(fs_mstat_t* metadata, const char* path) override;
  // A chunk read of the file through the process's read server (the server
  // opens the file itself), keyed by the CityHash64 of the system path. Null
  // when the path has no system path, names nothing, or there is no server.
  fs_io_request_t* chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                              const fs_chunk_t& chunk) override;
  // Whether the read server has finished the request; never blocks.
  bool is_request_done(fs_io_request_t* request) override;
  // The read server's wait_request: waits, gives the request back and
  // returns whether the chunk arrived.
  bool finish_request(fs_io_request_t* request) override;

  fs_backend_t* backend;
};

}  // namespace zarun
