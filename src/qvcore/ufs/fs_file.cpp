#include "qvcore/ufs/fs_file.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "qvcore/messages/messages.h"

namespace zarun {

file_t::file_t(const char* file_path) : path(file_path) {}

file_t::~file_t() { std::free(read_buffer); }

bool file_t::stat(fs_stat_t*) { return false; }
bool file_t::use_read_buffer(void*, uint64_t) { return true; }
fs_io_request_t* file_t::io_read(void*, uint64_t, uint64_t) { return nullptr; }
fs_io_request_t* file_t::io_write(const void*, uint64_t, uint64_t) { return nullptr; }
bool file_t::is_done(fs_io_request_t*) { return false; }
bool file_t::wait(fs_io_request_t*) { return false; }
void file_t::release(fs_io_request_t*) {}
bool file_t::set_size(uint64_t) { return false; }
uint16_t file_t::get_device_id() const { return 0xFFFF; }

bool file_t::write_adopt(void* heap_buffer, uint64_t size) {
  if (!write(heap_buffer, size)) return false;
  std::free(heap_buffer);
  return true;
}

bool file_t::commit() {
  msg_error("[file_t] Cannot use commit atomic operation on file %s", fs_file_location(this).c_str());
  return false;
}

bool file_t::cancel() {
  msg_error("[file_t] Cannot use cancel atomic operation on file %s", fs_file_location(this).c_str());
  return false;
}

void file_t::drop_read_buffer() {
  std::free(read_buffer);
  read_buffer = nullptr;
  window_size = 0;
  window_offset = 0;
}

bool file_t::read_block(void* buffer, uint64_t size, uint64_t offset) {
  if (size == 0) return true;
  if (buffer == nullptr) return false;
  fs_io_request_t* request = io_read(buffer, size, offset);
  return request != nullptr && wait(request);
}

bool file_t::read(void* buffer, uint64_t size) {
  if (size == 0) return true;
  if (buffer == nullptr) return false;
  const bool buffered = use_read_buffer(buffer, size);
  if (buffered && read_buffer == nullptr) {
    read_buffer = static_cast<unsigned char*>(std::malloc(read_buffer_size));
    window_size = 0;
    window_offset = 0;
  }
  // Without a buffer (not wanted, or no memory for one) the read is direct.
  if (!buffered || read_buffer == nullptr) {
    if (!read_block(buffer, size, position)) return false;
    position += size;
    return true;
  }

  const uint64_t start = position;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t remaining = size;
  if (position >= window_offset && position - window_offset < window_size) {
    const uint64_t inside = window_offset + window_size - position;
    const uint64_t count = remaining < inside ? remaining : inside;
    std::memcpy(out, read_buffer + (position - window_offset), count);
    position += count;
    out += count;
    remaining -= count;
    if (remaining == 0) return true;
  }

  // What is left starts behind the window. A large rest goes straight into
  // the caller's memory and leaves the window alone.
  if (remaining > read_buffer_size) {
    if (!read_block(out, remaining, position)) {
      position = start;
      return false;
    }
    position += remaining;
    return true;
  }

  // Refill the window at the position. Before the end of the file the window
  // is as large as the buffer or the rest of the file; a position past the
  // end asks for a whole buffer, which the transfer then refuses.
  const uint64_t file_size = get_size();
  const uint64_t left = file_size - position;
  window_offset = position;
  window_size = left < read_buffer_size ? left : read_buffer_size;
  if (!read_block(read_buffer, window_size, position)) {
    // The buffer's bytes are not those of the window any more: forget them,
    // or the next read at this position would take them for file contents.
    window_size = 0;
    window_offset = 0;
    position = start;
    msg_error("[fs] cached read - buffer update failed (%s)", fs_file_location(this).c_str());
    return false;
  }
  if (window_size < remaining) {
    position = start;
    msg_error("[fs] cached read - read request too big (%s)", fs_file_location(this).c_str());
    return false;
  }
  std::memcpy(out, read_buffer, remaining);
  position += remaining;
  return true;
}

bool file_t::write(const void* buffer, uint64_t size) {
  if (size == 0) return true;
  if (buffer == nullptr) return false;
  drop_read_buffer();
  fs_io_request_t* request = io_write(buffer, size, position);
  if (request == nullptr || !wait(request)) return false;
  position += size;
  return true;
}

uint64_t file_t::get_size() {
  fs_stat_t record;
  if (!stat(&record)) {
    msg_error("[fs] failed to stat opened file (%s)!", fs_file_location(this).c_str());
    ZARUN_FATAL("qvcore/ufs/fs_file", "Failed to stat opened file!");
  }
  return record.size;
}

bool file_t::printf(const char* fmt, ...) {
  string_dyn_t text;
  va_list args;
  va_start(args, fmt);
  const bool formatted = text.vformat_at(0, fmt, args);
  va_end(args);
  if (!formatted) return false;
  return write(text.c_str(), text.length());
}

string_dyn_t fs_file_location(const file_t* file) {
  string_dyn_t text;
  if (file == nullptr) {
    text = "<NULL>";
  } else {
    (void)file->get_location(text);
  }
  return text;
}

}  // namespace zarun
