#include "qvcore/ufs/fs_system.h"

#include "qvcore/ufs/sysfs_device.h"

namespace zarun {

namespace {

sysfs_backend_t* g_system_backend = nullptr;
sysfs_device_t* g_system_device = nullptr;

}  // namespace

bool fs_system_start() {
  g_system_backend = new sysfs_backend_t;
  g_system_backend->start();
  delete g_system_device;
  g_system_device = new sysfs_device_t("", false, g_system_backend);
  return true;
}

void fs_system_stop() {
  delete g_system_device;
  g_system_device = nullptr;
  if (g_system_backend != nullptr) {
    g_system_backend->stop();
    delete g_system_backend;
    g_system_backend = nullptr;
  }
}

fs_device_t* fs_system_device() { return g_system_device; }

fs_device_t* fs_device_of_type(uint32_t type) {
  // The unified devices plug in here (type 1) once they exist.
  return type == fs_device_type_system ? g_system_device : nullptr;
}

}  // namespace zarun
