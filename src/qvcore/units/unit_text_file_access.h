#pragma once
// How the text unit reader reaches files: it reads included files whole and
// names paths in its location reports. Both go through this one table so that
// the way files are opened can change in one place, and so that tests can
// serve files from memory.

#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

enum unit_text_file_read_t : uint32_t {
  unit_text_file_read_ok = 0,    // opened and read
  unit_text_file_not_opened,     // could not be opened (the opener has reported why)
  unit_text_file_not_read,       // opened, but reading failed
};

struct unit_text_file_access_t {
  // Opens `path` read-only on the device of `device_type` and reads it whole
  // into a new buffer from std::malloc of its size plus two zero bytes. On
  // unit_text_file_read_ok `contents` and `size` (which counts the two zero
  // bytes) belong to the caller; on the other results nothing was allocated.
  unit_text_file_read_t (*read_whole)(const char* path, uint32_t device_type, char*& contents, uint64_t& size);
  // Stores in `out` the location text that names `path` on `device_type` in
  // messages.
  void (*location)(mstring_t& out, const char* path, uint32_t device_type);
};

// The table in force. Read and changed only under unit_load_lock.
const unit_text_file_access_t& unit_text_file_access();
// Replaces the table (the caller keeps it alive); null restores the default.
void unit_text_set_file_access(const unit_text_file_access_t* access);

}  // namespace zarun
