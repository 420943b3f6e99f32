#pragma once
// cache_file_t: a read-only file over one whole-file cache entry, holding one
// of its references for its lifetime. Its bytes come straight from memory;
// every request is finished at once.

#include "qvcore/ufs/fs_cache.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class cache_file_t final : public file_t {
 public:
  // Takes over one reference of `entry`; path and device type are the
  // entry's.
  explicit cache_file_t(io_cache_entry_t* entry);
  // Gives the reference back; an entry that has left the cache is freed
  // with its last reference.
  ~cache_file_t() override;

  // A file (type 1) of the cached size, time 0, no answering device. True.
  bool stat(fs_stat_t* record) override;
  // False: reads come from memory, a read-back buffer would only copy twice.
  bool use_read_buffer(void* buffer, uint64_t size) override;
  // The first read waits for the load. Copies `size` bytes at `offset`.
  // Null when the load failed (the entry is then dropped from the cache) or
  // the bytes are not all inside the cached size.
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override;
  // Fatal: "cached files do not support write operation.".
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override;
  bool is_done(fs_io_request_t* request) override;  // true
  bool wait(fs_io_request_t* request) override;     // true
  void release(fs_io_request_t* request) override;  // nothing
  bool set_size(uint64_t size) override;            // false
  // The path.
  bool get_system_path(mstring_t& out) const override;
  // The path when the device type is 1, else false.
  bool get_ufs_path(mstring_t& out) const override;
  // fs_path_location of the path, which opens it once more (and gives
  // "<MISSING><TYPE>path" when it is gone). True.
  bool get_location(mstring_t& out) const override;
  uint16_t get_device_id() const override;

  io_cache_entry_t* entry;
};

}  // namespace zarun
