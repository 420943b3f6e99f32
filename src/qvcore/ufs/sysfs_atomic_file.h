#pragma once
// sysfs_atomic_file_t: the file of the `atomic` open mode. Writes go into a
// buffer file of its own beside the target (sysfs_device_t::open names it),
// which `commit` renames over the target; the
// target keeps its old contents until then. `cancel`, and destroying the file
// without commit or cancel (which reports an error), remove the buffer file.
// After commit or cancel the buffer file is closed for good: later writes,
// commits and cancels fail with their "already closed" errors. An atomic
// file cannot be read.

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/ufs/sysfs_file.h"

namespace zarun {

class sysfs_atomic_file_t : public file_t {
 public:
  // `target_path` is the path to replace; `buffer` the open buffer file
  // (owned from now on), whose system path is `buffer_system_path` (it may
  // be longer than the device's own paths). Device type 0 until
  // fs_device_open sets it.
  sysfs_atomic_file_t(sysfs_device_t* device, const char* target_path, sysfs_file_t* buffer,
                      const char* buffer_system_path);
  ~sysfs_atomic_file_t() override;

  bool stat(fs_stat_t* record) override;
  bool use_read_buffer(void* buffer, uint64_t size) override;
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override;
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override;
  bool is_done(fs_io_request_t* request) override;
  bool wait(fs_io_request_t* request) override;
  void release(fs_io_request_t* request) override;
  bool set_size(uint64_t size) override;
  bool get_system_path(mstring_t& out) const override;
  bool get_ufs_path(mstring_t& out) const override;
  // Types 0 and 2 "<atomic><TYPE>path", type 1 "<atomic><name | mount
  // path>path", other types "<BADFS>path" and false.
  bool get_location(mstring_t& out) const override;
  uint16_t get_device_id() const override;
  // Closes the buffer file and renames it over the target. On failure the
  // buffer file is removed and the target keeps its contents.
  bool commit() override;
  // Closes and removes the buffer file.
  bool cancel() override;

  // Whether the buffer file is still open (neither committed nor cancelled).
  bool is_open() const { return buffer_ != nullptr; }

  sysfs_device_t* device;

 private:
  // Closes the buffer file.
  void close_buffer();

  auto_ptr_t<sysfs_file_t> buffer_;
  string_dyn_t buffer_system_path_;
};

}  // namespace zarun
