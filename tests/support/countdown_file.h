#pragma once
// A file in memory whose write number `fail_at` (counted from 1) fails, as a
// full disk would; the other writes land in `contents`. For the failure
// paths of writers that write a file block by block.

#include <cstdint>
#include <cstring>
#include <string>

#include "qvcore/ufs/fs_file.h"

namespace zarun::test {

class countdown_file_t final : public file_t {
 public:
  explicit countdown_file_t(uint32_t fail_at) : file_t("/out.zgo"), fail_at_(fail_at) {}
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override {
    const bool ok = ++writes_ != fail_at_;
    if (ok) {
      if (contents.size() < offset + size) contents.resize(offset + size);
      std::memcpy(contents.data() + offset, buffer, size);
    }
    return reinterpret_cast<fs_io_request_t*>(ok ? &ok_ : &failed_);
  }
  bool wait(fs_io_request_t* request) override { return request == reinterpret_cast<fs_io_request_t*>(&ok_); }
  void release(fs_io_request_t*) override {}
  bool get_system_path(mstring_t& out) const override { return out.assign_cstr("/out.zgo"); }
  bool get_ufs_path(mstring_t& out) const override { return out.assign_cstr("/out.zgo"); }
  bool get_location(mstring_t& out) const override { return out.assign_cstr("mem:/out.zgo"); }

  std::string contents;

 private:
  uint32_t fail_at_;
  uint32_t writes_ = 0;
  int ok_ = 0, failed_ = 0;
};

}  // namespace zarun::test
