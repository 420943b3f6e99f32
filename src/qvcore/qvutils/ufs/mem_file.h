#pragma once
// mem_file_t: a file held in memory.
//
// Two uses: a growable file in which outputs are built before they are copied
// to their destination (mem_file_create), and a read-only view over one block
// of the caller's memory (mem_file_create_over).
//
// A growable file keeps its bytes in 1024-byte pages found through a page
// directory; page i holds bytes [i * 1024, (i + 1) * 1024). A page is made on
// the first write that touches it, so the file grows without moving data; an
// empty directory slot (a hole left by writing beyond the end) reads as zeros.
//
// Every request finishes at once: io_read / io_write hand back one shared,
// always finished request (null for failure), is_done and wait answer true,
// release does nothing. file_t::read bypasses the read-back buffer. Used by one
// thread at a time.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class mem_file_t final : public file_t {
 public:
  static constexpr uint64_t default_page_size = 1024;

  // One page of the directory: copies `size` bytes out of or into the page,
  // starting `offset` bytes into it. Callers keep the range inside the page.
  class page_t {
   public:
    page_t() = default;
    page_t(const page_t&) = delete;
    page_t& operator=(const page_t&) = delete;
    virtual ~page_t() = default;
    virtual void read(void* destination, uint64_t size, uint64_t offset) const = 0;
    virtual void write(const void* source, uint64_t size, uint64_t offset) = 0;
  };

  // 1024 bytes of its own, zero at creation.
  class heap_page_t final : public page_t {
   public:
    void read(void* destination, uint64_t size, uint64_t offset) const override;
    void write(const void* source, uint64_t size, uint64_t offset) override;
    unsigned char bytes[default_page_size] = {};
  };

  // A caller's block, not owned.
  class block_page_t final : public page_t {
   public:
    block_page_t(unsigned char* block, uint64_t block_size) : data(block), size(block_size) {}
    void read(void* destination, uint64_t size, uint64_t offset) const override;
    void write(const void* source, uint64_t size, uint64_t offset) override;
    unsigned char* data;
    uint64_t size;
  };

  // Stands for every empty slot: reads zeros. Writing to it is a fatal
  // assertion ("writing to ZERO page is not supported!").
  class zero_page_t final : public page_t {
   public:
    void read(void* destination, uint64_t size, uint64_t offset) const override;
    void write(const void* source, uint64_t size, uint64_t offset) override;
  };

  // The process's one zero page (immutable, usable from any thread).
  static zero_page_t* zero_page();

  // An empty file named `name`, device type 0, with the given page size.
  mem_file_t(const char* name, uint64_t file_page_size);
  // Destroys every page, then the base.
  ~mem_file_t() override;

  // type 1 (file), size and stored_size = the file size, mtime 0, no device;
  // true. A null record: true.
  bool stat(fs_stat_t* record) override;
  // false: file_t::read reads straight from the pages.
  bool use_read_buffer(void* buffer, uint64_t size) override;
  // The finished request, after copying `size` bytes at `offset`. Size 0 or a
  // null buffer: the finished request, nothing copied. A range that does not
  // lie inside the file: null.
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override;
  // The finished request, after copying `size` bytes to `offset` (making the
  // pages it touches); the file grows to offset + size when that is larger.
  // A read-only file, or a range beyond 2^64 - 1: null. Size 0 or a null
  // buffer: the finished request, nothing written. A page that cannot be
  // allocated: null (pages written before it keep their bytes). A directory
  // that cannot grow is a fatal assertion.
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override;
  bool is_done(fs_io_request_t* request) override;  // true
  bool wait(fs_io_request_t* request) override;     // true
  void release(fs_io_request_t* request) override;  // nothing
  // A single-block file: sizes up to its block size (larger: false). Others
  // keep the pages up to the one that holds byte `size` and destroy the rest
  // (false when the directory cannot be resized). Bytes of the last kept page
  // beyond the new size are not cleared: growing the file again shows them.
  bool set_size(uint64_t size) override;
  // The path; true.
  bool get_system_path(mstring_t& out) const override;
  // Device type 1: the path, true; other types: false.
  bool get_ufs_path(mstring_t& out) const override;
  // "<MEMFILE><%s>%s" with the device-type word and the path; true.
  bool get_location(mstring_t& out) const override;

  // Page `index`. Beyond the directory: null, or with `create` the directory
  // grows to index + 1 slots (fatal "[memfs] unable to resize page
  // directory!" when it cannot). An empty slot: the zero page, or with
  // `create` a new zero-filled heap page stored in the slot (null when it
  // cannot be allocated).
  page_t* get_page(uint64_t index, bool create);

  uint8_t read_only = 0;     // writes are refused
  uint8_t single_block = 0;  // one caller's block; the size cannot pass it
  uint64_t file_size = 0;
  uint64_t page_size;
  array_dyn_t<auto_ptr_t<page_t>> pages;  // the page directory
};

// A new writable memory file named "<mem-file>", device type 0, 1024-byte
// pages, size 0, no pages. False (out null) when memory runs out.
bool mem_file_create(auto_ptr_t<mem_file_t>& out);

// A new read-only memory file named `name`, device type 0, over the `size`
// bytes at `data`: its size and page size are the block size and its only
// page is a block page. The block is not copied and must outlive the file.
// False (out null) when memory runs out.
bool mem_file_create_over(auto_ptr_t<mem_file_t>& out, const void* data, uint64_t size, const char* name);

// The request every memory file (and sequential memory file) hands back: it
// is always finished.
fs_io_request_t* mem_file_finished_request();

}  // namespace zarun
