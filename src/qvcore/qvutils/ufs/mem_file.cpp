/*
 * Keeps a file's bytes in memory behind the asynchronous file interface. Reads and writes split
 * their range at page boundaries and go through get_page, which creates heap pages on writing and
 * lends one shared zero page for holes on reading. The copying is done before a request is
 * returned, so success is one shared finished request and failure is null. A file made over an
 * existing block is read-only and has that block as its single page.
 */
#include "qvcore/qvutils/ufs/mem_file.h"

#include <cstring>
#include <new>

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

constexpr const char* mem_file_source = "qvcore/qvutils/ufs/mem_file";

// The opaque handle of the always finished request; nobody looks inside.
struct finished_request_t {
  uint8_t unused = 0;
};
const finished_request_t g_finished_request;

// Whether [offset, offset + size) lies inside a file of `file_size` bytes,
// without forming offset + size (which can pass 2^64 - 1).
bool range_inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  // Testing size first keeps the subtraction from wrapping. For a file of 100 bytes and a size of
  // 10, offset 90 passes and offset 91 fails.
  return size <= file_size && offset <= file_size - size;
}

}  // namespace

// The same non-null pointer serves every file and is owned by none of them, which is why release
// does nothing. Callers must test for null before waiting, as wait and is_done answer true for
// whatever they are given.
fs_io_request_t* mem_file_finished_request() {
  return reinterpret_cast<fs_io_request_t*>(const_cast<finished_request_t*>(&g_finished_request));
}

// ---- pages ----

void mem_file_t::heap_page_t::read(void* destination, uint64_t size, uint64_t offset) const {
  std::memcpy(destination, bytes + offset, size);
}

void mem_file_t::heap_page_t::write(const void* source, uint64_t size, uint64_t offset) {
  std::memcpy(bytes + offset, source, size);
}

void mem_file_t::block_page_t::read(void* destination, uint64_t count, uint64_t offset) const {
  std::memcpy(destination, data + offset, count);
}

void mem_file_t::block_page_t::write(const void* source, uint64_t count, uint64_t offset) {
  std::memcpy(data + offset, source, count);
}

void mem_file_t::zero_page_t::read(void* destination, uint64_t size, uint64_t) const {
  std::memset(destination, 0, size);
}

void mem_file_t::zero_page_t::write(const void*, uint64_t, uint64_t) {
  // io_write cannot get here: get_page with create set returns the slot's own page or a new heap
  // page, and the zero page is never stored in a slot.
  ZARUN_FATAL(mem_file_source, "writing to ZERO page is not supported!");
}

mem_file_t::zero_page_t* mem_file_t::zero_page() {
  // Never destroyed: files may outlive static destruction order.
  static zero_page_t* page = new zero_page_t;
  return page;
}

// ---- the file ----

mem_file_t::mem_file_t(const char* name, uint64_t file_page_size) : file_t(name), page_size(file_page_size) {}

mem_file_t::~mem_file_t() { pages.release(); }

bool mem_file_t::stat(fs_stat_t* record) {
  if (record == nullptr) return true;
  record->type = fs_dir_entry_file;
  record->size = file_size;
  record->stored_size = file_size;
  record->mtime = 0;
  record->mtime_ns = 0;
  record->device = nullptr;
  return true;
}

bool mem_file_t::use_read_buffer(void*, uint64_t) { return false; }

// Null means an index past the directory when not creating, or no memory for the page when
// creating. With 2 slots, creating page 5 resizes the directory to 6 and fills slot 5 alone; pages
// 2 to 4 stay holes that read as zeros.
mem_file_t::page_t* mem_file_t::get_page(uint64_t index, bool create) {
  if (index >= pages.size()) {
    if (!create) return nullptr;
    if (!pages.resize(index + 1)) ZARUN_FATAL(mem_file_source, "[memfs] unable to resize page directory!");
  }
  auto_ptr_t<page_t>& slot = pages[index];
  if (slot) return slot.get();
  if (!create) return zero_page();
  slot.reset(new (std::nothrow) heap_page_t);
  return slot.get();
}

fs_io_request_t* mem_file_t::io_read(void* buffer, uint64_t size, uint64_t offset) {
  if (size == 0 || buffer == nullptr) return mem_file_finished_request();
  if (!range_inside(offset, size, file_size)) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  // An empty file made over a block has a page_size of 0; the checks above have returned by now,
  // so this never divides by it.
  uint64_t index = offset / page_size;
  uint64_t in_page = offset % page_size;
  uint64_t remaining = size;
  while (remaining > 0) {
    // With a page_size of 100, reading 150 bytes at offset 80 starts in page 0 at in_page 80 and
    // copies 20, 100 and then 30 bytes.
    const uint64_t count = page_size - in_page < remaining ? page_size - in_page : remaining;
    // Inside the file every page has a slot; a missing one still reads as a hole.
    const page_t* page = get_page(index, false);
    if (page == nullptr) page = zero_page();
    page->read(out, count, in_page);
    out += count;
    remaining -= count;
    ++index;
    in_page = 0;
  }
  return mem_file_finished_request();
}

fs_io_request_t* mem_file_t::io_write(const void* buffer, uint64_t size, uint64_t offset) {
  if (read_only) return nullptr;
  if (size == 0 || buffer == nullptr) return mem_file_finished_request();
  // Keeps offset + size below from wrapping to a small end, which would slip past the single-block
  // check.
  if (size > ~uint64_t{0} - offset) return nullptr;
  const uint64_t end = offset + size;
  // A file over one block cannot grow past it (such files are read-only in
  // practice; the check keeps the block page's copy inside the block).
  if (single_block && end > page_size) return nullptr;
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  uint64_t index = offset / page_size;
  uint64_t in_page = offset % page_size;
  uint64_t remaining = size;
  while (remaining > 0) {
    const uint64_t count = page_size - in_page < remaining ? page_size - in_page : remaining;
    page_t* page = get_page(index, true);
    if (page == nullptr) return nullptr;
    page->write(in, count, in_page);
    in += count;
    remaining -= count;
    ++index;
    in_page = 0;
  }
  // Grows the size only after all bytes are in place; a write inside the file leaves it unchanged.
  if (end > file_size) file_size = end;
  return mem_file_finished_request();
}

bool mem_file_t::is_done(fs_io_request_t*) { return true; }
bool mem_file_t::wait(fs_io_request_t*) { return true; }
void mem_file_t::release(fs_io_request_t*) {}

bool mem_file_t::set_size(uint64_t size) {
  if (single_block) {
    if (size > page_size) return false;
  } else if (!pages.resize(size / page_size + 1)) {
    return false;
  }
  file_size = size;
  return true;
}

bool mem_file_t::get_system_path(mstring_t& out) const {
  out.assign(path);
  return true;
}

bool mem_file_t::get_ufs_path(mstring_t& out) const {
  if (device_type != fs_device_type_unified) return false;
  out.assign(path);
  return true;
}

bool mem_file_t::get_location(mstring_t& out) const {
  out.format("<MEMFILE><%s>%s", fs_device_type_word(device_type), path.c_str());
  return true;
}

// ---- creation ----

bool mem_file_create(auto_ptr_t<mem_file_t>& out) {
  out.reset(new (std::nothrow) mem_file_t("<mem-file>", mem_file_t::default_page_size));
  return static_cast<bool>(out);
}

bool mem_file_create_over(auto_ptr_t<mem_file_t>& out, const void* data, uint64_t size, const char* name) {
  out.reset();
  // The page size is the block's size, so each offset inside the file falls in page 0, the only
  // page added below.
  auto_ptr_t<mem_file_t> file(new (std::nothrow) mem_file_t(name, size));
  if (!file) return false;
  file->read_only = 1;
  file->single_block = 1;
  file->file_size = size;
  // The block is only ever read: the file is read-only.
  auto_ptr_t<mem_file_t::page_t> page(
      new (std::nothrow) mem_file_t::block_page_t(static_cast<unsigned char*>(const_cast<void*>(data)), size));
  if (!page || file->pages.append_move(std::move(page)) == nullptr) return false;
  // Handed over only once the page is in place; on an earlier failure out stays empty and the
  // half-built file is destroyed.
  out = std::move(file);
  return true;
}

}  // namespace zarun
