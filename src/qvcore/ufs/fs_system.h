#pragma once
// The process's operating-system file access: the one backend with its pump
// thread "IO_Pump", and the system device (empty root: operating-system
// paths) that fs_device_open reaches with device type 2.

#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

// Creates and starts the backend, then creates the system device. Call once
// on the main thread, before any file is opened (core start-up, with the file
// system). Always true.
bool fs_system_start();

// Deletes the system device, then stops and deletes the backend. Call after
// every file and device is gone (core shut-down, with the file system).
void fs_system_stop();

// The system device, or null outside start and stop.
fs_device_t* fs_system_device();

// The device that fs_device_open uses for a device type: type 2 the system
// device; type 1 the unified root device, which does not exist in this build
// yet (null); null for every other type.
fs_device_t* fs_device_of_type(uint32_t type);

}  // namespace zarun
