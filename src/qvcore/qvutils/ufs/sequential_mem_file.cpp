/*
 * Serves reads from a chain of memory pages through one cursor, which seek and io_read keep in
 * step with current_page and current_page_start. io_read checks the range, lets seek find the
 * page, then copies page by page and leaves the cursor behind the last byte, so a read that goes
 * on from there needs no search. Writing and resizing are refused. sequential_mem_file_create
 * builds a file with a single borrowed page.
 */
#include "qvcore/qvutils/ufs/sequential_mem_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace zarun {

namespace {

constexpr const char* read_only_error = "attempt to write to read-only sequential_mem_file_t";

}  // namespace

// malloc may return null for a request of 0 bytes, so one byte is asked for instead and null then
// means failure alone; length still records 0.
sequential_mem_file_t::page_t::page_t(uint64_t capacity)
    : data(static_cast<unsigned char*>(std::malloc(capacity == 0 ? 1 : capacity))), length(capacity), owned(1) {
  if (data == nullptr) ZARUN_FATAL("qvcore/qvutils/ufs/sequential_mem_file", "Unable to allocate memory");
}

sequential_mem_file_t::sequential_mem_file_t(const char* name, fs_device_type_t type) : file_t(name) {
  device_type = type;
}

sequential_mem_file_t::~sequential_mem_file_t() {
  page_t* page = first_page;
  while (page != nullptr) {
    page_t* next = page->next;
    if (page->owned) std::free(page->data);
    delete page;
    page = next;
  }
}

bool sequential_mem_file_t::stat(fs_stat_t* record) {
  if (record == nullptr) return true;
  record->type = fs_dir_entry_file;
  record->size = size;
  record->stored_size = size;
  record->mtime = 0;
  record->mtime_ns = 0;
  record->device = nullptr;
  return true;
}

bool sequential_mem_file_t::use_read_buffer(void*, uint64_t) { return false; }

// current_page_start is the file offset of the current page's first byte, so each step to the next
// page must add the length of the page being left. With two pages of 4 bytes, a seek from 1 to 6
// fails the in-page test, steps once to start 4 and stops, as 6 - 4 = 2 lies inside the second
// page.
bool sequential_mem_file_t::seek(uint64_t offset) {
  if (offset == cursor) return true;
  if (offset > size) return false;
  if (current_page != nullptr && offset >= current_page_start && offset - current_page_start < current_page->length) {
    cursor = offset;
    return true;
  }
  if (offset < cursor) {
    current_page = first_page;
    current_page_start = 0;
  }
  cursor = offset;
  // The walk stops at the last page, so an offset equal to the size leaves the cursor just past
  // that page's bytes and not on a null page.
  while (current_page != nullptr && offset - current_page_start >= current_page->length &&
         current_page->next != nullptr) {
    current_page_start += current_page->length;
    current_page = current_page->next;
  }
  return true;
}

fs_io_request_t* sequential_mem_file_t::io_read(void* buffer, uint64_t count, uint64_t offset) {
  if (count == 0) return mem_file_finished_request();
  if (buffer == nullptr) return nullptr;
  // Testing count first keeps size - count from wrapping: with size 10 and count 4, offsets up to
  // 6 pass.
  if (count > size || offset > size - count) return nullptr;
  if (!seek(offset)) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t remaining = count;
  while (remaining > 0) {
    // The chain holds at least `size` bytes, so it cannot run out here.
    if (current_page == nullptr) return nullptr;
    const uint64_t in_page = cursor - current_page_start;
    // An earlier read can leave the cursor at the end of its page; the step to the next page is
    // made here, before anything is copied.
    if (in_page >= current_page->length) {
      current_page_start += current_page->length;
      current_page = current_page->next;
      continue;
    }
    const uint64_t available = current_page->length - in_page;
    const uint64_t take = available < remaining ? available : remaining;
    std::memcpy(out, current_page->data + in_page, take);
    out += take;
    remaining -= take;
    cursor += take;
  }
  return mem_file_finished_request();
}

fs_io_request_t* sequential_mem_file_t::io_write(const void*, uint64_t, uint64_t) {
  msg_error("%s", read_only_error);
  return nullptr;
}

bool sequential_mem_file_t::write_adopt(void* heap_buffer, uint64_t count) {
  if (count == 0) {
    std::free(heap_buffer);
    return true;
  }
  msg_error("%s", read_only_error);
  return false;
}

bool sequential_mem_file_t::is_done(fs_io_request_t*) { return true; }
bool sequential_mem_file_t::wait(fs_io_request_t*) { return true; }
void sequential_mem_file_t::release(fs_io_request_t*) {}
bool sequential_mem_file_t::set_size(uint64_t) { return false; }

bool sequential_mem_file_t::get_system_path(mstring_t& out) const {
  out.assign(path);
  return true;
}

bool sequential_mem_file_t::get_ufs_path(mstring_t& out) const {
  if (device_type != fs_device_type_unified) return false;
  out.assign(path);
  return true;
}

bool sequential_mem_file_t::get_location(mstring_t& out) const {
  out.format("<SEQMEMFILE><%s>%s", fs_device_type_word(device_type), path.c_str());
  return true;
}

bool sequential_mem_file_create(auto_ptr_t<sequential_mem_file_t>& out, mem_block_t block, const char* name,
                                fs_device_type_t type) {
  out.reset();
  auto_ptr_t<sequential_mem_file_t> file(new (std::nothrow) sequential_mem_file_t(name, type));
  if (!file) return false;
  // The file never writes: its only page may point at the caller's constant block.
  unsigned char* data = block.size == 0 ? nullptr : static_cast<unsigned char*>(const_cast<void*>(block.data));
  // This constructor leaves owned at 0, so the destructor does not free the caller's block. The
  // null data of an empty block is not read, because io_read refuses a count above the size.
  sequential_mem_file_t::page_t* page = new (std::nothrow) sequential_mem_file_t::page_t(data, block.size);
  if (page == nullptr) return false;
  file->first_page = page;
  file->current_page = page;
  file->size = block.size;
  out = std::move(file);
  return true;
}

}  // namespace zarun
