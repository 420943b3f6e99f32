/*
 * Passes reads, writes, waits and size changes on an open system file to its device's backend,
 * using the handle it took over. A request starts in io_read or io_write and goes back through
 * release. The file begins as a system file; a unified device that opens it changes device_type
 * afterwards, and the path methods then answer differently.
 */
#include "qvcore/ufs/sysfs_file.h"

#include "qvcore/ufs/sysfs_device.h"

namespace zarun {

sysfs_file_t::sysfs_file_t(sysfs_device_t* file_device, const char* file_path, fs_native_handle_t file_handle)
    : file_t(file_path), device(file_device), handle(file_handle) {
  device_type = fs_device_type_system;
}

sysfs_file_t::~sysfs_file_t() { device->backend->close(handle); }

bool sysfs_file_t::stat(fs_stat_t* record) { return device->backend->stat_handle(handle, record); }

// The buffer is ignored: io_read hands the caller's own destination straight to the backend.
bool sysfs_file_t::use_read_buffer(void*, uint64_t) { return true; }

fs_io_request_t* sysfs_file_t::io_read(void* buffer, uint64_t size, uint64_t offset) {
  return device->backend->read(handle, buffer, size, offset, nullptr, nullptr);
}

fs_io_request_t* sysfs_file_t::io_write(const void* buffer, uint64_t size, uint64_t offset) {
  return device->backend->write(handle, buffer, size, offset, nullptr, nullptr);
}

bool sysfs_file_t::is_done(fs_io_request_t* request) { return device->backend->is_done(request); }

bool sysfs_file_t::wait(fs_io_request_t* request) { return device->backend->wait(request); }

void sysfs_file_t::release(fs_io_request_t* request) { (void)device->backend->release(request); }

bool sysfs_file_t::set_size(uint64_t size) { return device->backend->set_size(handle, size); }

bool sysfs_file_t::get_system_path(mstring_t& out) const { return device->system_path(out, path.c_str()); }

// A file has such a path once a unified device has opened it. With an empty mount path the result
// is the path itself: "/a.txt" stays "/a.txt".
bool sysfs_ufs_path(mstring_t& out, const fs_device_t& device, uint32_t type, const char* path) {
  if (type != fs_device_type_unified) return false;
  if (device.mount_path.length() == 0) return out.assign_cstr(path);
  return out.format("%s%s", device.mount_path.c_str(), path);
}

bool sysfs_file_t::get_ufs_path(mstring_t& out) const { return sysfs_ufs_path(out, *device, device_type, path.c_str()); }

bool sysfs_file_t::get_location(mstring_t& out) const {
  switch (device_type) {
    case fs_device_type_none:
      return out.format("<%s>%s", fs_device_type_word(device_type), path.c_str());
    case fs_device_type_unified:
      return out.format("<%s | %s>%s", device->name.c_str(), device->mount_path.c_str(), path.c_str());
    case fs_device_type_system:
      return out.format("<%s>%s%s", fs_device_type_word(device_type), device->name.c_str(), path.c_str());
    default:
      // The text is filled in even for an unknown type, so a caller can still show it although the
      // result is false.
      out.format("<%s>%s", fs_device_type_word(device_type), path.c_str());
      return false;
  }
}

uint16_t sysfs_file_t::get_device_id() const { return device->device_id; }

}  // namespace zarun
