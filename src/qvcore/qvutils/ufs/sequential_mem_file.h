#pragma once
// sequential_mem_file_t: a read-only file over a chain of memory pages, read
// through a cursor that remembers the page it stands in, so reading a file
// front to back costs no search. The unit loader reads unit files that
// already lie in memory through it.
//
// Every request finishes at once (the shared finished request of
// mem_file.h). Writes are refused with the error "attempt to write to
// read-only sequential_mem_file_t". Used by one thread at a time.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

// A caller's block of memory.
struct mem_block_t {
  const void* data = nullptr;
  uint64_t size = 0;
};

class sequential_mem_file_t final : public file_t {
 public:
  struct page_t {
    // A page over `length` bytes at `bytes`, not owned.
    page_t(unsigned char* bytes, uint64_t byte_count) : data(bytes), length(byte_count) {}
    // A page of `capacity` bytes of its own (owned, length = capacity); fatal
    // "Unable to allocate memory" when they cannot be allocated.
    explicit page_t(uint64_t capacity);

    page_t* next = nullptr;
    unsigned char* data;
    uint64_t length;   // bytes in the page
    uint8_t owned = 0;  // the file frees `data` with the page
  };

  sequential_mem_file_t(const char* name, fs_device_type_t type);
  // Frees every page, with its data when the page owns it.
  ~sequential_mem_file_t() override;

  // As mem_file_t: type 1, size, mtime 0, no device; true (null record too).
  bool stat(fs_stat_t* record) override;
  bool use_read_buffer(void* buffer, uint64_t size) override;  // false
  // Size 0: the finished request. A null buffer, a range outside the file or
  // a failing seek: null. Otherwise copies from the cursor, which ends after
  // the bytes read, and hands back the finished request.
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override;
  // The error above; null.
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override;
  // Size 0: frees the buffer, true. Otherwise the error above, false (the
  // buffer stays the caller's).
  bool write_adopt(void* heap_buffer, uint64_t size) override;
  bool is_done(fs_io_request_t* request) override;  // true
  bool wait(fs_io_request_t* request) override;     // true
  void release(fs_io_request_t* request) override;  // nothing
  bool set_size(uint64_t size) override;            // false
  bool get_system_path(mstring_t& out) const override;  // the path; true
  bool get_ufs_path(mstring_t& out) const override;     // type 1: the path; else false
  // "<SEQMEMFILE><%s>%s" with the device-type word and the path; true.
  bool get_location(mstring_t& out) const override;

  // Places the cursor at `offset` (at most the size; beyond: false) and makes
  // the page that holds it current, restarting from the first page only when
  // the cursor moves back.
  bool seek(uint64_t offset);

  uint8_t read_only = 1;
  uint64_t page_capacity = ~uint64_t{0};  // no page is ever added
  page_t* first_page = nullptr;
  uint64_t cursor = 0;
  uint64_t size = 0;
  page_t* current_page = nullptr;
  uint64_t current_page_start = 0;
};

// A new read-only sequential memory file named `name` with device type
// `type` over the caller's block: a non-empty block becomes its only page (not
// owned), an empty one gives one empty page. The block is not copied and must
// outlive the file. False (out null) when memory runs out.
bool sequential_mem_file_create(auto_ptr_t<sequential_mem_file_t>& out, mem_block_t block, const char* name,
                                fs_device_type_t type);

}  // namespace zarun
