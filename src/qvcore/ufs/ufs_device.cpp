/*
 * Offers several mounted devices as one name space by walking a list kept in descending priority.
 * For each mount, serve decides whether the path belongs to it and gives the rest of the path,
 * which goes to the mounted device; most operations stop at the first success, while list merges
 * the answers. Path operations share the read lock for the whole walk, and mount and unmount
 * change the list under the write lock but notify listeners outside it.
 */
#include "qvcore/ufs/ufs_device.h"

#include <cstring>
#include <new>
#include <utility>

#include "qvcore/collections/list_sort.h"
#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_mount_tracker.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

namespace {

// The part of a path below a mount, as the mounted device gets it.

enum serve_result_t { serve_not, serve_ok, serve_too_long };

// Whether the mount serves `path` and, if so, the path its device gets (the
// empty rest becomes "/"). A rest that does not fit is refused rather than
// cut: the cut text would name another file.
serve_result_t serve(const ufs_mount_entry_t& mount, const char* path, fs_system_path_t& out) {
  if (!path_is_under(mount.mount_path.c_str(), path)) return serve_not;
  const char* rest = path + mount.mount_path.length();
  // With an empty mount path nothing is cut off: "/a/b" arrives as "/a/b", and the empty path
  // arrives as "/".
  if (*rest == '\0') rest = "/";
  return out.assign_cstr(rest) ? serve_ok : serve_too_long;
}

int compare_priority_descending(void*, const void* a, const void* b) {
  const int32_t pa = static_cast<const ufs_mount_entry_t*>(a)->priority;
  const int32_t pb = static_cast<const ufs_mount_entry_t*>(b)->priority;
  // Comparing twice instead of subtracting avoids overflow for priorities far apart. For a = 5 and
  // b = 9 the result is 1, so b comes first.
  return (pb > pa) - (pb < pa);
}

// The lengths are compared first so that memcmp stays inside both names. Names differing in case
// count as different, and a file and a folder of the same name are both kept.
bool same_entry(const fs_dir_entry_t& a, const fs_dir_entry_t& b) {
  return a.kind == b.kind && a.name.length() == b.name.length() &&
         std::memcmp(a.name.c_str(), b.name.c_str(), a.name.length()) == 0;
}

// The mount path never reaches a listener, only the id.
void notify_one(uint32_t event, uint16_t id) {
  array_local_t<uint16_t, 1> ids;
  ids.append(id);
  ufs_mount_tracker_t::notify(event, ids);
}

}  // namespace

// ---- the mount list ----

ufs_mount_list_t::~ufs_mount_list_t() {
  for (node_t* node = first(); node != nullptr;) {
    // The successor is fetched before erase destroys the node that holds the link to it.
    node_t* following = next(node);
    erase(node);
    node = following;
  }
  pool_.release_all();
}

bool ufs_mount_list_t::append(fs_device_t* device, const char* mount_path, int32_t priority) {
  void* storage = node_pool_alloc(&pool_, sizeof(node_t));
  if (storage == nullptr) return false;
  // The pool gives raw memory, so the node is constructed in place; erase calls the destructor by
  // hand to match.
  node_t* node = ::new (storage) node_t{};
  node->payload.device = device;
  node->payload.mount_path.assign_cstr(mount_path);
  node->payload.priority = priority;
  link_back(node);
  return true;
}

void ufs_mount_list_t::erase(node_t* node) {
  unlink(node);
  // The destructor frees the mount path's text, which the pool knows nothing about, so it must run
  // before the memory goes back.
  node->~node_t();
  node_pool_free(&pool_, node);
}

// ---- the unified device ----

ufs_device_t::ufs_device_t(uint32_t layer_number) : fs_device_t(fs_kind_unified, "", false), layer(layer_number) {}

ufs_device_t::~ufs_device_t() = default;

bool ufs_device_t::mount(fs_device_t* device, int32_t priority) {
  const uint16_t id = ufs_mount_tracker_t::register_device(device);
  {
    // The device is marked and sorted in under one write lock, so no path operation walks the list
    // while it is out of order.
    thread::rw_lock_write_guard_t hold(lock);
    device->set_mount("", id, layer);
    if (mounts.append(device, "", priority)) (void)list_sort(mounts, sort_comparator_t{nullptr, &compare_priority_descending});
  }
  // The lock is released by now, so a listener may use this device without waiting for a lock its
  // own thread holds.
  notify_one(ufs_event_mounted, id);

  // A name such as "../../data" is reported as "data".
  const char* name_text = device->name.c_str();
  while (std::strncmp(name_text, "../", 3) == 0) name_text += 3;
  fs_system_path_t shown;
  shown.assign_cstr(name_text);
  if (shown.length() != 0) msg_info("[fs] device %s mounted.", shown.c_str());
  return true;
}

void ufs_device_t::unmount(fs_device_t* device) {
  // The id is kept because set_mount overwrites it below and the last notification still needs it.
  const uint16_t id = device->device_id;
  // Listeners hear of this while the device is still in the list, so its files can still be
  // reached through this device.
  notify_one(ufs_event_before_unmount, id);
  {
    // Taking the write lock waits for running path operations to end; none can be inside the
    // device through this list once the entry is erased.
    thread::rw_lock_write_guard_t hold(lock);
    ufs_mount_list_t::node_t* node = mounts.first();
    while (node != nullptr && node->payload.device != device) node = mounts.next(node);
    if (node != nullptr) {
      mounts.erase(node);
    } else {
      // The error does not stop the unmount: the id is still released and the device is still
      // marked unmounted.
      msg_error("[ufs] Error unmounting device: device not found!");
    }
  }
  ufs_mount_tracker_t::unregister_device(id);
  device->set_mount("", unmounted_id, unmounted_layer);
  notify_one(ufs_event_unmounted, id);
}

auto_ptr_t<file_t> ufs_device_t::open(const char* path, fs_open_mode_t mode) {
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t relative;
    const serve_result_t served = serve(mount, path, relative);
    if (served == serve_too_long) return nullptr;
    if (served == serve_not) continue;
    // Write modes pass over a read-only mount and go on to lower priorities. With a read-only
    // mount at 10 and a writable one at 0, a write opens in the second, yet a later read tries the
    // first one before it.
    if (mode != fs_open_mode_t::read_only && mount.device->read_only) continue;
    auto_ptr_t<file_t> file = mount.device->open(relative.c_str(), mode);
    if (file) {
      // The file was created by the mounted device with that device's own type; the change makes
      // its path methods answer for the unified name space.
      file->device_type = fs_device_type_unified;
      return file;
    }
  }
  return nullptr;
}

namespace {

// The walk shared by remove, create_directory and remove_directory: the
// first writable serving mount whose device succeeds.
template <typename F>
bool first_writable_success(ufs_mount_list_t& mounts, thread::rw_lock_t& lock, const char* path, F operation) {
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t relative;
    const serve_result_t served = serve(mount, path, relative);
    if (served == serve_too_long) return false;
    if (served == serve_not || mount.device->read_only) continue;
    // The walk ends at the first success, so a file present in two writable mounts is removed from
    // the higher one and the lower copy becomes visible.
    if (operation(*mount.device, relative.c_str())) return true;
  }
  return false;
}

}  // namespace

bool ufs_device_t::remove(const char* path) {
  return first_writable_success(mounts, lock, path, [](fs_device_t& d, const char* p) { return d.remove(p); });
}

bool ufs_device_t::create_directory(const char* path) {
  return first_writable_success(mounts, lock, path,
                                [](fs_device_t& d, const char* p) { return d.create_directory(p); });
}

bool ufs_device_t::remove_directory(const char* path) {
  return first_writable_success(mounts, lock, path,
                                [](fs_device_t& d, const char* p) { return d.remove_directory(p); });
}

bool ufs_device_t::stat(const char* path, fs_stat_t* record) {
  // The empty path is answered before the walk, so it is a folder even with nothing mounted. A
  // null record asks just whether the path exists.
  if (path[0] == '\0') {
    if (record != nullptr) {
      *record = fs_stat_t{};
      record->type = fs_dir_entry_directory;
    }
    return true;
  }
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t relative;
    const serve_result_t served = serve(mount, path, relative);
    if (served == serve_too_long) return false;
    if (served == serve_ok && mount.device->stat(relative.c_str(), record)) return true;
  }
  return false;
}

bool ufs_device_t::mstat(fs_mstat_t* metadata, const char* path) {
  // Without this check serve would turn the empty path into "/" and ask the mounts.
  if (path[0] == '\0') return false;
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t relative;
    const serve_result_t served = serve(mount, path, relative);
    if (served == serve_too_long) return false;
    if (served == serve_ok && mount.device->mstat(metadata, relative.c_str())) return true;
  }
  return false;
}

fs_io_request_t* ufs_device_t::chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                                          const fs_chunk_t& chunk) {
  if (path[0] == '\0') return nullptr;
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t relative;
    const serve_result_t served = serve(mount, path, relative);
    if (served == serve_too_long) return nullptr;
    if (served != serve_ok) continue;
    fs_io_request_t* request = mount.device->chunk_read(destination, target, relative.c_str(), chunk);
    // A null request moves on to the next mount; a read that was started but fails later is not
    // tried again on a lower one.
    if (request != nullptr) return request;
  }
  return nullptr;
}

bool ufs_device_t::move(const char* source, const char* destination, bool replace) {
  thread::rw_lock_read_guard_t hold(lock);
  for (const ufs_mount_entry_t& mount : mounts) {
    fs_system_path_t from;
    fs_system_path_t to;
    const serve_result_t served_from = serve(mount, source, from);
    const serve_result_t served_to = serve(mount, destination, to);
    // This test comes before the read-only one, so a path that is too long fails the move even at
    // a mount that would be skipped.
    if (served_from == serve_too_long || served_to == serve_too_long) return false;
    if (served_from != serve_ok || served_to != serve_ok || mount.device->read_only) continue;
    // Both paths go to the same device, so a move does not carry a file between mounts. Its
    // failure is final, even if a lower mount holds the source.
    return mount.device->move(from.c_str(), to.c_str(), replace);
  }
  return false;
}

auto_ptr_t<fs_dir_list_t> ufs_device_t::list(const char* path) {
  auto_ptr_t<fs_dir_list_t> result(new fs_dir_list_t);
  bool found = false;
  {
    thread::rw_lock_read_guard_t hold(lock);
    for (const ufs_mount_entry_t& mount : mounts) {
      fs_system_path_t relative;
      const serve_result_t served = serve(mount, path, relative);
      if (served == serve_too_long) return nullptr;
      if (served != serve_ok) continue;
      auto_ptr_t<fs_dir_list_t> listing = mount.device->list(relative.c_str());
      if (!listing) continue;
      // This tells an empty folder, which gives an empty list, from a folder no mount could list,
      // which gives null.
      found = true;
      for (fs_dir_entry_t& entry : *listing) {
        bool present = false;
        for (const fs_dir_entry_t& kept : *result) {
          if (same_entry(kept, entry)) {
            present = true;
            break;
          }
        }
        // The higher mount's entry was added first and stays. Listings follow one another without
        // a new sort: "a", "c" from one mount and "b" from the next give "a", "c", "b".
        if (!present) (void)result->append_move(std::move(entry));
      }
    }
  }
  if (!found) return nullptr;
  return result;
}

}  // namespace zarun
