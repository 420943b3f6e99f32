#pragma once
// The mount tracker: the 16-bit ids of mounted devices and the listeners that
// hear about mounts and unmounts.
//
// One tracker exists from fs_initialize to fs_shutdown (fs_system.h). It has
// no lock of its own: ufs_device_t::mount and ::unmount, which run on the
// main thread only, are its only callers. Events are delivered at once, on
// the thread that mounts or unmounts.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/map/map_linear.h"

namespace zarun {

class fs_device_t;

// Event codes; bit values, so that a listener mask can hold several.
enum : uint32_t {
  ufs_event_mounted = 2,         // after a device joined a unified device's mount list
  ufs_event_before_unmount = 4,  // before a device leaves a mount list
  ufs_event_unmounted = 8,       // after it left and its id was released
};

class ufs_mount_listener_t {
 public:
  virtual ~ufs_mount_listener_t() = default;
  // `ids` are the devices the event is about.
  virtual void handle(uint32_t event, const array_t<uint16_t>& ids) = 0;
};

// A listener that calls a plain function.
class ufs_function_listener_t final : public ufs_mount_listener_t {
 public:
  using function_t = void (*)(uint32_t event, const array_t<uint16_t>& ids);

  explicit ufs_function_listener_t(function_t listener_function) : function(listener_function) {}
  void handle(uint32_t event, const array_t<uint16_t>& ids) override { function(event, ids); }

  function_t function;
};

class ufs_mount_tracker_t {
 public:
  static constexpr uint64_t max_devices = 8000;
  static constexpr uint32_t listener_slots = 2;

  // Room for every device is taken at once, so registration never runs out
  // of memory.
  ufs_mount_tracker_t();
  ufs_mount_tracker_t(const ufs_mount_tracker_t&) = delete;
  ufs_mount_tracker_t& operator=(const ufs_mount_tracker_t&) = delete;

  // ---- on the one tracker (ufs_mount_tracker()), which must exist ----
  // Gives the device the first free id from next_id on (counting in 16 bits,
  // so 65535 is followed by 0) and moves next_id behind it. With 8000
  // devices registered: fatal "[ufs] The table of UFS mounted devices is
  // full.".
  static uint16_t register_device(const fs_device_t* device);
  // Releases an id; an id that is not registered is ignored.
  static void unregister_device(uint16_t id);
  // Calls the listener of slot 0, then of slot 1, when its mask has any bit
  // of the event. No tracker: nobody is told.
  static void notify(uint32_t event, const array_t<uint16_t>& ids);

  ufs_mount_listener_t* listeners[listener_slots] = {nullptr, nullptr};  // not owned
  uint32_t masks[listener_slots] = {0, 0};
  map_linear_t<uint16_t, const fs_device_t*, true> devices;
  uint16_t next_id = 0;
};

// The one tracker, or null outside fs_initialize and fs_shutdown.
ufs_mount_tracker_t* ufs_mount_tracker();
// Creates the tracker (replacing any previous one) / deletes it.
void ufs_mount_tracker_create();
void ufs_mount_tracker_destroy();

}  // namespace zarun
