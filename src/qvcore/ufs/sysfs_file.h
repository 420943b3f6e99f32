#pragma once
// sysfs_file_t: an open operating-system file of a system device. Reads and
// writes go through the backend's pump; the file closes its handle when it
// is destroyed. Its device must outlive it.

#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

class sysfs_device_t;

class sysfs_file_t : public file_t {
 public:
  // Takes over `handle`; device type 2 (system).
  sysfs_file_t(sysfs_device_t* device, const char* file_path, fs_native_handle_t handle);
  ~sysfs_file_t() override;

  bool stat(fs_stat_t* record) override;
  bool use_read_buffer(void* buffer, uint64_t size) override;
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override;
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override;
  bool is_done(fs_io_request_t* request) override;
  bool wait(fs_io_request_t* request) override;
  // Waits for the request to finish, then gives it back.
  void release(fs_io_request_t* request) override;
  bool set_size(uint64_t size) override;
  // system_path of the file's path on its device.
  bool get_system_path(mstring_t& out) const override;
  // Device type 1 only: the device's mount path followed by the path.
  bool get_ufs_path(mstring_t& out) const override;
  // Type 0 "<UNKNOWNFS>path", type 1 "<name | mount path>path", type 2
  // "<SYSFS>root path", other types "<BADFS>path" and false.
  bool get_location(mstring_t& out) const override;
  uint16_t get_device_id() const override;

  sysfs_device_t* device;
  fs_native_handle_t handle;
};

// The ufs path and location rules of a system file, shared with atomic files.
bool sysfs_ufs_path(mstring_t& out, const fs_device_t& device, uint32_t type, const char* path);

}  // namespace zarun
