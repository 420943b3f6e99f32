/*
 * Loads a file into a temporary zero-ended buffer for the caller's check, which must not keep
 * pointers into it.
 */
#include "text_file_check.h"

#include "qvcore/collections/array.h"
#include "qvcore/messages/messages.h"

namespace zarun {

bool check_text_file(const char* source_name, const char* file_name, file_t* file, text_check_t check,
                     text_read_report_t report) {
  const uint64_t size = file->get_size();
  array_dyn_t<char> buffer;
  // A failed resize skips the read and is reported as a read error too.
  if (!buffer.resize(size + 2) || !file->read_block(buffer.data(), size, 0)) {
    if (report == text_read_report_t::with_source) {
      msg_error("[%s] error reading from file %s", source_name, file_name);
    } else {
      msg_error("error reading from file %s", file_name);
    }
    return false;
  }
  // The two zeros stay outside the size passed on: 5 bytes of text fill 7, and check gets 5.
  buffer[size] = '\0';
  buffer[size + 1] = '\0';
  return check(source_name, file_name, buffer.data(), static_cast<size_t>(size));
}

}  // namespace zarun
