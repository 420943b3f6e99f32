#include "qvcore/ufs/fs_open.h"

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

auto_ptr_t<file_t> fs_device_open(const char* path, fs_open_mode_t mode, uint32_t type) {
  fs_device_t* device = fs_device_of_type(type);
  if (device == nullptr) {
    msg_error("[fs] Unable to retrieve device pointer of specified type (%d) for '%s'.", static_cast<int>(type), path);
    return nullptr;
  }
  if (type == fs_device_type_unified && path[0] != '/') {
    msg_error("[fs] fs_device_open() called with invalid path '%s' (expected absolute path, starting with slash).",
              path);
    return nullptr;
  }
  auto_ptr_t<file_t> file = device->open(path, mode);
  if (file) {
    file->device_type = static_cast<fs_device_type_t>(type);
    return file;
  }
  if (mode != fs_open_mode_t::create_new) {
    msg_error("[fs] Failed to open file '%s' in the %s mode.", path, fs_open_mode_text(mode));
  }
  return nullptr;
}

auto_ptr_t<file_t> fs_file_open(const char* path, fs_open_mode_t mode, uint32_t type) {
  return fs_device_open(path, mode, type);
}

string_dyn_t fs_path_location(const char* path, uint32_t type) {
  auto_ptr_t<file_t> file = fs_device_open(path, fs_open_mode_t::read_only, type);
  if (file) return fs_file_location(file.get());
  return string_dyn_t("<MISSING><%s>%s", fs_device_type_word(type), path);
}

}  // namespace zarun
