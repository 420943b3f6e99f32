/*
 * Sends writes to a separate buffer file and puts it in the target's place on commit. The open
 * buffer file doubles as the state: while buffer_ is set, writes, waits and stat pass through to
 * it, and once commit or cancel has reset it they fail. The inherited path stays that of the
 * target, so the path and location queries name the target and not the buffer file.
 */
#include "qvcore/ufs/sysfs_atomic_file.h"

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/sysfs_device.h"

namespace zarun {

sysfs_atomic_file_t::sysfs_atomic_file_t(sysfs_device_t* file_device, const char* target_path, sysfs_file_t* buffer,
                                         const char* buffer_system_path)
    : file_t(target_path), device(file_device), buffer_(buffer), buffer_system_path_(buffer_system_path) {}

sysfs_atomic_file_t::~sysfs_atomic_file_t() {
  // A buffer still held here means that neither commit nor cancel ran, so the unfinished contents
  // are dropped and the target stays untouched.
  if (buffer_) {
    msg_error("[sysfs_atomic_file_t] Atomic file close without explicit commit or cancel. %s",
              fs_file_location(this).c_str());
    (void)cancel();
  }
}

void sysfs_atomic_file_t::close_buffer() { buffer_.reset(); }

bool sysfs_atomic_file_t::commit() {
  if (!buffer_) {
    msg_error("[sysfs_atomic_file_t] Cannot commit, buffer file is already closed.");
    return false;
  }
  // The file is closed before the rename, and stays closed if the rename fails, so a failed commit
  // cannot be tried again on this object.
  close_buffer();
  fs_system_path_t target;
  fs_reason_clear();
  if (device->system_path(target, path.c_str()) &&
      device->backend->commit_buffer(buffer_system_path_.c_str(), target.c_str()))
    return true;
  msg_error("[sysfs_atomic_file_t] Cannot rename buffer file.");
  // Reported before the removal below, whose own system call could change the last error.
  fs_reason_report();
  (void)device->backend->remove_buffer(buffer_system_path_.c_str());
  return false;
}

bool sysfs_atomic_file_t::cancel() {
  if (!buffer_) {
    msg_error("[sysfs_atomic_file_t] Cannot cancel, buffer file is already closed.");
    return false;
  }
  close_buffer();
  (void)device->backend->remove_buffer(buffer_system_path_.c_str());
  return true;
}

bool sysfs_atomic_file_t::stat(fs_stat_t* record) { return buffer_ && buffer_->stat(record); }

// Accepts and ignores the buffer, as io_read refuses every read anyway.
bool sysfs_atomic_file_t::use_read_buffer(void*, uint64_t) { return true; }

fs_io_request_t* sysfs_atomic_file_t::io_read(void*, uint64_t, uint64_t) {
  msg_error("[sysfs_atomic_file_t] Atomic file does not support read operation.");
  return nullptr;
}

fs_io_request_t* sysfs_atomic_file_t::io_write(const void* buffer, uint64_t size, uint64_t offset) {
  if (!buffer_) {
    msg_error("[sysfs_atomic_file_t] Cannot write, buffer file is already closed.");
    return nullptr;
  }
  return buffer_->io_write(buffer, size, offset);
}

// Answers false for every request once the buffer file is closed, so requests have to be waited
// for or released before commit or cancel.
bool sysfs_atomic_file_t::is_done(fs_io_request_t* request) { return buffer_ && buffer_->is_done(request); }

bool sysfs_atomic_file_t::wait(fs_io_request_t* request) { return buffer_ && buffer_->wait(request); }

void sysfs_atomic_file_t::release(fs_io_request_t* request) {
  if (buffer_) buffer_->release(request);
}

bool sysfs_atomic_file_t::set_size(uint64_t) { return false; }

bool sysfs_atomic_file_t::get_system_path(mstring_t& out) const { return device->system_path(out, path.c_str()); }

bool sysfs_atomic_file_t::get_ufs_path(mstring_t& out) const {
  return sysfs_ufs_path(out, *device, device_type, path.c_str());
}

bool sysfs_atomic_file_t::get_location(mstring_t& out) const {
  switch (device_type) {
    case fs_device_type_none:
    case fs_device_type_system:
      return out.format("<atomic><%s>%s", fs_device_type_word(device_type), path.c_str());
    case fs_device_type_unified:
      return out.format("<atomic><%s | %s>%s", device->name.c_str(), device->mount_path.c_str(), path.c_str());
    default:
      // The text is filled in although the result is false, so a caller can still show it.
      out.format("<%s>%s", fs_device_type_word(device_type), path.c_str());
      return false;
  }
}

uint16_t sysfs_atomic_file_t::get_device_id() const { return device->device_id; }

}  // namespace zarun
