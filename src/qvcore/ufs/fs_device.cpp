/*
 * Supplies the base behaviour of a device and the path handling that devices share. The file
 * operations here do nothing and report failure, so a device overrides the ones it can serve.
 * is_file, is_directory, create_parent_directories and list_with_paths rest on stat,
 * create_directory and list, and begin to work once those are overridden. system_path normalizes a
 * device path before joining it to the root in name, so the climb check happens before any
 * joining.
 */
#include "qvcore/ufs/fs_device.h"

#include <cstring>
#include <utility>

#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

fs_device_t::fs_device_t(fs_device_kind_t device_kind, const char* device_name, bool is_read_only)
    : name(device_name), read_only(is_read_only ? 1 : 0), kind(device_kind) {}

// The destructor is pure virtual but still needs this body, because the destructor of a derived
// device calls it.
fs_device_t::~fs_device_t() = default;

auto_ptr_t<file_t> fs_device_t::open(const char*, fs_open_mode_t) { return nullptr; }
bool fs_device_t::remove(const char*) { return false; }
bool fs_device_t::stat(const char*, fs_stat_t*) { return false; }
bool fs_device_t::mstat(fs_mstat_t*, const char*) { return false; }
fs_io_request_t* fs_device_t::chunk_read(void*, fs_chunk_target_t, const char*, const fs_chunk_t&) { return nullptr; }
bool fs_device_t::is_request_done(fs_io_request_t*) { return false; }
bool fs_device_t::finish_request(fs_io_request_t*) { return false; }
bool fs_device_t::create_directory(const char*) { return false; }
bool fs_device_t::remove_directory(const char*) { return false; }
bool fs_device_t::copy(const char*, const char*, bool) { return false; }
bool fs_device_t::move(const char*, const char*, bool) { return false; }
auto_ptr_t<fs_dir_list_t> fs_device_t::list(const char*) { return nullptr; }

bool fs_device_t::is_file(const char* path) {
  fs_stat_t record;
  // The type is looked at only after stat succeeded, so a record that was not filled never decides
  // the answer.
  return stat(path, &record) && record.type == fs_dir_entry_file;
}

bool fs_device_t::is_directory(const char* path) {
  fs_stat_t record;
  return stat(path, &record) && record.type == fs_dir_entry_directory;
}

bool fs_device_t::create_parent_directories(const char* path) {
  // For "maps/a/b.txt" the last separator is at 6 and the folder to create is "maps/a"; for
  // "/b.txt" it is at 0 and there is nothing to create.
  const uint64_t last = string(path).find_last_separator();
  if (last == string_npos || last == 0) return true;
  string_dyn_t parent;
  parent.assign_at(string(path), 0, 0, last);
  return create_directory(parent.c_str());
}

bool fs_device_t::set_mount(const char* mount, uint16_t id, uint32_t layer) {
  // The path is stored first, so a failure leaves the id and layer as they were.
  if (!mount_path.assign_cstr(mount)) return false;
  device_id = id;
  mount_layer = layer;
  return true;
}

bool fs_device_t::system_path(mstring_t& out, const char* device_path) const {
  // The device's root is trusted; only the path is resolved.
  const bool rootless = name.length() == 0;
  string_dyn_t path;
  switch (fs_path_normalize(path, device_path, rootless)) {
    case fs_path_ok:
      break;
    case fs_path_outside:
      msg_error("[fs] Path '%s' leads outside the device root '%s'.", device_path, name.c_str());
      return false;
    default:
      return false;
  }
  const char* root = name.c_str();
  const char* p = path.c_str();
  // A root of "/" already ends in the separator; joining it like other roots would turn "/x" into
  // "//x".
  const bool root_is_slash = std::strcmp(root, "/") == 0;
  if (std::strcmp(p, "/") == 0) return out.assign_cstr(rootless ? "/" : root);
  if (p[0] == '/') return root_is_slash ? out.assign_cstr(p) : out.format("%s%s", root, p);
  if (rootless) return out.assign_cstr(p);
  if (root_is_slash) return out.format("%s%s", root, p);
  // Without this case an empty path under the root "/data" would give "/data/" instead of "/data".
  if (p[0] == '\0') return out.assign_cstr(root);
  return out.format("%s/%s", root, p);
}

auto_ptr_t<fs_dir_list_t> fs_device_t::list_with_paths(const char* path) {
  auto_ptr_t<fs_dir_list_t> listing = list(path);
  if (!listing) return listing;
  const size_t length = std::strlen(path);
  const bool ends_in_separator = length != 0 && path_is_separator(path[length - 1]);
  for (fs_dir_entry_t& entry : *listing) {
    string_dyn_t joined;
    if (length == 0) {
      joined.format("/%s", entry.name.c_str());
    } else if (ends_in_separator) {
      joined.format("%s%s", path, entry.name.c_str());
    } else {
      joined.format("%s/%s", path, entry.name.c_str());
    }
    // Replaced only now, since the formatting above still reads the bare name.
    entry.name = std::move(joined);
  }
  return listing;
}

}  // namespace zarun
