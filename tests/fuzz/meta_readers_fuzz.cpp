// Fuzz target: the file metadata readers on arbitrary file contents. The
// first input byte chooses the file's ending (and so the reader), the second
// the compression recorded in the chunk records; the rest is the file, served
// from memory. No reader may read or write outside its buffers, and none may
// end the process: every input is answered by true or false.
#include <cstdint>
#include <cstring>

#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta.h"

namespace {

using namespace zarun;

// A read-only file over the fuzzer's bytes. A request is answered at once:
// the handle only says whether the bytes were there.
class memory_file_t final : public file_t {
 public:
  memory_file_t(const char* name, const uint8_t* data, uint64_t size) : file_t(name), data_(data), size_(size) {}

  bool stat(fs_stat_t* record) override {
    record->type = fs_dir_entry_file;
    record->size = size_;
    record->stored_size = size_;
    return true;
  }
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override {
    if (offset > size_ || size > size_ - offset) return failed();
    std::memcpy(buffer, data_ + offset, size);
    return done();
  }
  bool wait(fs_io_request_t* request) override { return request == done(); }
  void release(fs_io_request_t*) override {}
  bool get_system_path(mstring_t& out) const override { return out.assign(path); }
  bool get_ufs_path(mstring_t&) const override { return false; }
  bool get_location(mstring_t& out) const override { return out.format("<FUZZ>%s", path.c_str()); }

 private:
  static fs_io_request_t* done() { return reinterpret_cast<fs_io_request_t*>(&done_tag); }
  static fs_io_request_t* failed() { return reinterpret_cast<fs_io_request_t*>(&failed_tag); }
  static inline char done_tag = 0;
  static inline char failed_tag = 0;
  const uint8_t* data_;
  uint64_t size_;
};

const char* const names[] = {"/f.tobj", "/f.dds", "/f.jpg", "/f.png", "/f.tga",
                             "/f.pnm",  "/f.mask", "/f.zan", "/f.zgo", "/f.bin"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* name = names[data[0] % (sizeof names / sizeof names[0])];
  const uint8_t compression = data[1] % 5;
  memory_file_t file(name, data + 2, size - 2);
  fs_mstat_t mstat;
  const bool ok = fs_meta_read(&mstat, &file, 0, compression);
  // A success always ends with the whole-file record.
  if (ok && fs_meta_get(nullptr, fs_meta_key_whole_file, &mstat) != 6) __builtin_trap();
  return 0;
}
