#include "qvcore/process/pipe_reader.h"

#include <cstring>

#include "platform/child_spawn.h"

namespace zarun {

namespace {

// A pipe holds 64 KiB unless told otherwise; one read empties it.
constexpr size_t read_chunk = 64 * 1024;

// Appends the `count` bytes at `bytes` without their NUL bytes. bytes[count]
// must be a NUL.
void append_without_nuls(string_dyn_t& text, const char* bytes, size_t count) {
  size_t at = 0;
  while (at < count) {
    const char* nul = static_cast<const char*>(std::memchr(bytes + at, 0, count - at));
    const size_t end = nul != nullptr ? size_t(nul - bytes) : count;
    if (end > at) text.assign_at(string(bytes), text.length(), at, end - at);
    at = end + 1;
  }
}

}  // namespace

void pipe_reader_t::pump() {
  if (!pipe->read_open) return;
  char buffer[read_chunk + 1];
  for (;;) {
    const int64_t n = platform::pipe_read(pipe->read_handle, buffer, read_chunk);
    if (n == platform::pipe_read_empty) return;
    if (n == platform::pipe_read_end || n == platform::pipe_read_error) {
      pipe->read_open = 0;
      return;
    }
    buffer[n] = '\0';
    append_without_nuls(text, buffer, size_t(n));
  }
}

void pipe_reader_assign(pipe_reader_t*& owned, pipe_reader_t* reader) {
  if (owned == reader) return;
  delete owned;
  owned = reader;
}

}  // namespace zarun
