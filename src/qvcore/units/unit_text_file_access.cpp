/*
 * Routes file reading and path naming through a table of two function pointers, which a caller can
 * replace as a whole. The built-in reader hands over a malloc buffer with the file's bytes and two
 * zero bytes behind them, and frees it itself when the read fails.
 */
#include "qvcore/units/unit_text_file_access.h"

#include <cstdlib>

#include "qvcore/ufs/fs_open.h"

namespace zarun {
namespace {

// Included files are opened the way every text unit file is, through the
// whole-file cache's open.
unit_text_file_read_t read_through_file_system(const char* path, uint32_t device_type, char*& contents,
                                               uint64_t& size) {
  auto_ptr_t<file_t> file = fs_file_open(path, fs_open_mode_t::read_only, device_type);
  if (!file) return unit_text_file_not_opened;
  const uint64_t content_size = file->get_size();
  // A larger size would wrap when 2 is added: 2^64 - 1 would ask malloc for 1 byte.
  if (content_size > ~uint64_t{0} - 2) return unit_text_file_not_read;
  char* buffer = static_cast<char*>(std::malloc(content_size + 2));
  if (buffer == nullptr) return unit_text_file_not_read;
  if (!file->read_block(buffer, content_size, 0)) {
    std::free(buffer);
    return unit_text_file_not_read;
  }
  buffer[content_size] = '\0';
  buffer[content_size + 1] = '\0';
  // Set after the last failure exit, so a failed read leaves both outputs untouched. An empty file
  // gives size 2.
  contents = buffer;
  size = content_size + 2;
  return unit_text_file_read_ok;
}

void path_location(mstring_t& out, const char* path, uint32_t device_type) {
  out.assign(fs_path_location(path, device_type));
}

constexpr unit_text_file_access_t default_access{read_through_file_system, path_location};
const unit_text_file_access_t* current_access = &default_access;

}  // namespace

const unit_text_file_access_t& unit_text_file_access() { return *current_access; }

void unit_text_set_file_access(const unit_text_file_access_t* access) {
  current_access = access != nullptr ? access : &default_access;
}

}  // namespace zarun
