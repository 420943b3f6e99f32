/*
 * Keeps the single process-wide tracker that hands out device ids and passes mount events on to
 * listeners. Registering needs a live tracker and is fatal without one, while unregistering and
 * notifying quietly do nothing, so they may still be called after it is destroyed.
 */
#include "qvcore/ufs/fs_mount_tracker.h"

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

constexpr const char* tracker_source = "qvcore/ufs/fs_mount_tracker";

ufs_mount_tracker_t* g_tracker = nullptr;

ufs_mount_tracker_t& the_tracker() {
  ZARUN_CHECK(g_tracker != nullptr, tracker_source, "[ufs] No mount tracker: the file system is not running.");
  return *g_tracker;
}

}  // namespace

ufs_mount_tracker_t::ufs_mount_tracker_t() { (void)devices.reserve(max_devices); }

uint16_t ufs_mount_tracker_t::register_device(const fs_device_t* device) {
  ufs_mount_tracker_t& tracker = the_tracker();
  if (tracker.devices.size() >= max_devices) {
    ZARUN_FATAL(tracker_source, "[ufs] The table of UFS mounted devices is full.");
  }
  // With `next_id` 5 and ids 5 and 6 taken, the device gets 7 and `next_id` becomes 8. Releasing
  // an id does not move `next_id` back, so it is reused only once the count comes round again.
  uint16_t id = tracker.next_id;
  while (tracker.devices.contains(id)) ++id;
  // Fewer than 8000 ids are taken, so a free one is always found; the room
  // was reserved up front.
  const bool inserted = tracker.devices.insert(id, device);
  ZARUN_CHECK(inserted, tracker_source, "[ufs] Out of memory registering a mounted device.");
  tracker.next_id = static_cast<uint16_t>(id + 1);
  return id;
}

void ufs_mount_tracker_t::unregister_device(uint16_t id) {
  if (g_tracker != nullptr) (void)g_tracker->devices.remove(id);
}

void ufs_mount_tracker_t::notify(uint32_t event, const array_t<uint16_t>& ids) {
  if (g_tracker == nullptr) return;
  for (uint32_t slot = 0; slot < listener_slots; ++slot) {
    // A slot's listener must be set before its mask gets a bit, because the pointer is not tested
    // here.
    if ((g_tracker->masks[slot] & event) != 0) g_tracker->listeners[slot]->handle(event, ids);
  }
}

ufs_mount_tracker_t* ufs_mount_tracker() { return g_tracker; }

void ufs_mount_tracker_create() {
  delete g_tracker;
  g_tracker = new ufs_mount_tracker_t;
}

void ufs_mount_tracker_destroy() {
  delete g_tracker;
  g_tracker = nullptr;
}

}  // namespace zarun
