#pragma once
// The process's one file system: the backend with its pump thread
// "IO_Pump", the system device (empty root: operating-system paths), the
// mount tracker, and the device table of five unified devices (layers 0 to 3
// and, at index 4, the unified root device into which the layers are mounted
// with priorities 3, 2, 1 and 0).
//
// Nothing but the layers is ever mounted, so the unified root finds no file;
// the machinery is complete all the same.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

// Builds the file system, in this order: creates and starts the backend,
// creates the system device (replacing any previous one), creates the mount
// tracker, appends the five unified devices to the table, mounts the layers
// into the root (layer 0 with priority 3 down to layer 3 with priority 0;
// they get ids 0 to 3 and are unnamed, so nothing is printed), and registers
// the whole-file cache's listener in tracker slot 0 for mounts and unmounts.
// Call once on the main thread, before any file is opened.
void fs_initialize();

// Takes it apart, after every file is closed: clears the cache listener,
// empties the whole-file cache, unmounts the layers from the root, deletes
// the unified devices (root first), the tracker and the system device, and
// stops and deletes the backend.
void fs_shutdown();

// The same two under the names the core start-up uses. fs_system_start is
// always true.
bool fs_system_start();
void fs_system_stop();

// The five unified devices, in the order layer 0, 1, 2, 3, root; empty
// outside fs_initialize and fs_shutdown.
extern array_dyn_t<auto_ptr_t<fs_device_t>> fs_device_table;

// Entry 4 of the table: the unified root device. Fatal ("Index outside array
// boundaries") while the table holds fewer than five devices.
fs_device_t& ufs_root_device();

// The number of entries of the device table.
uint64_t fs_device_count();

// The system device, or null outside fs_initialize and fs_shutdown.
fs_device_t* fs_system_device();

// The device that fs_device_open uses for a device type: type 1 the unified
// root device, type 2 the system device; null for every other type and
// while the device does not exist.
fs_device_t* fs_device_of_type(uint32_t type);

}  // namespace zarun
