/*
 * Builds and dismantles the global objects through which files are reached: the backend, the
 * system device, the mount tracker and the device table. Start-up begins with the backend, because
 * the system device is handed a pointer to it, and mounts the layers only once the table holds the
 * root. Shutdown tests for the tracker, the root and the backend, so a partly built state can be
 * taken apart too. The accessors read the same globals without a lock.
 */
#include "qvcore/ufs/fs_system.h"

#include "qvcore/ufs/fs_cache.h"
#include "qvcore/ufs/fs_mount_tracker.h"
#include "qvcore/ufs/sysfs_device.h"
#include "qvcore/ufs/ufs_device.h"

namespace zarun {

array_dyn_t<auto_ptr_t<fs_device_t>> fs_device_table;

namespace {

constexpr uint32_t layer_count = 4;
constexpr uint32_t root_index = 4;

sysfs_backend_t* g_system_backend = nullptr;
sysfs_device_t* g_system_device = nullptr;

// The cache hears of mounts (it empties itself) and unmounts (it drops what
// was read through the unmounted devices).
ufs_function_listener_t g_cache_listener(&io_cache_on_mount_event);
constexpr uint32_t cache_listener_mask = ufs_event_mounted | ufs_event_unmounted;

// The cast is unchecked: it relies on the table holding nothing but ufs_device_t, as fs_initialize
// fills it.
ufs_device_t& unified_device(uint64_t index) { return static_cast<ufs_device_t&>(*fs_device_table[index]); }

}  // namespace

void fs_initialize() {
  g_system_backend = new sysfs_backend_t;
  g_system_backend->start();
  delete g_system_device;
  g_system_device = new sysfs_device_t("", false, g_system_backend);
  ufs_mount_tracker_create();
  for (uint32_t layer = 0; layer <= root_index; ++layer) {
    // A device that cannot be appended is not in the table; nothing more
    // can be done about it here.
    auto_ptr_t<fs_device_t> device(new ufs_device_t(layer));
    (void)fs_device_table.append_move(std::move(device));
  }
  // If an append failed, the table has no index 4 and nothing is mounted.
  for (uint32_t layer = 0; layer < layer_count && fs_device_table.size() > root_index; ++layer) {
    unified_device(root_index).mount(fs_device_table[layer].get(), static_cast<int32_t>(layer_count - 1 - layer));
  }
  ufs_mount_tracker_t* tracker = ufs_mount_tracker();
  // Set after the mounts above, so the cache's listener is not in the slot while they run.
  tracker->listeners[0] = &g_cache_listener;
  tracker->masks[0] = cache_listener_mask;
}

void fs_shutdown() {
  // The listener leaves its slot before the unmounts; io_cache_clear empties the whole cache at
  // once instead.
  if (ufs_mount_tracker_t* tracker = ufs_mount_tracker()) {
    tracker->listeners[0] = nullptr;
    tracker->masks[0] = 0;
  }
  io_cache_clear();
  if (fs_device_table.size() > root_index) {
    for (uint64_t i = 0; i < fs_device_table.size(); ++i) {
      if (i != root_index) unified_device(root_index).unmount(fs_device_table[i].get());
    }
  }
  fs_device_table.clear();  // last entry first: the root, then layers 3 to 0
  ufs_mount_tracker_destroy();
  delete g_system_device;
  g_system_device = nullptr;
  // The backend goes last, since the system device was built on it.
  if (g_system_backend != nullptr) {
    g_system_backend->stop();
    delete g_system_backend;
    g_system_backend = nullptr;
  }
}

bool fs_system_start() {
  fs_initialize();
  return true;
}

void fs_system_stop() { fs_shutdown(); }

fs_device_t& ufs_root_device() { return *fs_device_table[root_index]; }

uint64_t fs_device_count() { return fs_device_table.size(); }

fs_device_t* fs_system_device() { return g_system_device; }

fs_device_t* fs_device_of_type(uint32_t type) {
  if (type == fs_device_type_system) return g_system_device;
  // The size test yields null where ufs_root_device would index past the table.
  if (type == fs_device_type_unified && fs_device_table.size() > root_index) return &ufs_root_device();
  return nullptr;
}

}  // namespace zarun
