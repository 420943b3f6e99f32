#pragma once
// ufs_device_t: a device that owns no files itself but unites the devices
// mounted into it, highest priority first.
//
// Every mounted device sits at the root of the unified name space (its mount
// path is empty), so it sees the paths the unified device is given: the
// empty path and every path beginning with "/". A path no mount serves (a
// relative one, for example) finds nothing. A path whose part below a mount
// would be longer than 255 characters fails the whole operation: cutting it
// would name another file.
//
// Path operations hold the read lock while they walk the mounts and while the
// mounted device works, so they run side by side; mount and unmount hold the
// write lock only while they change the list. The mounted devices are not
// owned: unmounting or destroying the unified device never deletes them, and
// they must be safe to call from several threads.

#include <cstdint>

#include "qvcore/collections/list.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/locks.h"
#include "qvcore/ufs/fs_device.h"

namespace zarun {

struct ufs_mount_entry_t {
  fs_device_t* device = nullptr;  // not owned
  string_dyn_t mount_path;        // a copy of the device's mount path (empty)
  int32_t priority = 0;
};

// The mount list; nodes come from its own pool (first block 18 nodes).
class ufs_mount_list_t final : public list_t<ufs_mount_entry_t> {
 public:
  static constexpr uint32_t first_block_nodes = 18;

  ufs_mount_list_t() : pool_(first_block_nodes) {}
  ~ufs_mount_list_t() override;

  // Appends an entry; false (list unchanged) when no node can be allocated.
  bool append(fs_device_t* device, const char* mount_path, int32_t priority);
  // Unlinks and frees one node of this list.
  void erase(node_t* node);

 private:
  node_pool_t pool_;
};

class ufs_device_t final : public fs_device_t {
 public:
  // Kind 5 (unified), empty name, writable, not mounted; `layer_number` (0 to
  // 4) becomes the mount layer of every device mounted into it.
  explicit ufs_device_t(uint32_t layer_number);
  // Frees the mount entries; unmounts nothing and tells nobody.
  ~ufs_device_t() override;

  // Registers the device with the mount tracker, marks it mounted (empty
  // mount path, the new id, this device's layer), puts it into the list by
  // descending priority (equal priorities in no defined order) and tells the
  // tracker's listeners (ufs_event_mounted). A device with a name left after
  // its leading "../" groups are dropped is reported: "[fs] device %s
  // mounted.". Always true; when no list entry can be allocated the device is
  // left out of the list but keeps its id and the mount is still reported.
  bool mount(fs_device_t* device, int32_t priority);
  // Tells ufs_event_before_unmount, takes the device out of the list (error
  // "[ufs] Error unmounting device: device not found!" when it is not in
  // it), releases its id, marks it unmounted (id 0xFFFF, layer 4) and tells
  // ufs_event_unmounted with the former id.
  void unmount(fs_device_t* device);

  // The first mount that serves the path and, for write modes, is not read
  // only, and whose device opens it. The file reports device type 1.
  auto_ptr_t<file_t> open(const char* path, fs_open_mode_t mode) override;
  // The first writable serving mount whose device succeeds.
  bool remove(const char* path) override;
  // The empty path is a folder (every other field 0). Else the first serving
  // mount whose device answers, which fills the record.
  bool stat(const char* path, fs_stat_t* record) override;
  // The first serving mount that answers; false / null for the empty path.
  bool mstat(fs_mstat_t* metadata, const char* path) override;
  fs_io_request_t* chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                              const fs_chunk_t& chunk) override;
  // The first writable serving mount whose device succeeds.
  bool create_directory(const char* path) override;
  bool remove_directory(const char* path) override;
  // The first writable mount that serves both paths decides; no other mount
  // is tried.
  bool move(const char* source, const char* destination, bool replace) override;
  // The listings of every serving mount merged, highest priority first: an
  // entry is added unless one of the same name and kind is there already.
  // Null when no mount gave a listing.
  auto_ptr_t<fs_dir_list_t> list(const char* path) override;

  uint32_t layer;
  ufs_mount_list_t mounts;  // guarded by `lock`
  thread::rw_lock_t lock;
};

}  // namespace zarun
