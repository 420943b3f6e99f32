/*
 * Builds an ordered list of owned conversion devices and opens files through their source devices,
 * trying them in list order until one has the path.
 */
#include "qvcore/conversion/texture_lookup_list.h"

#include <cstring>
#include <utility>

namespace zarun {

texture_lookup_list_t::~texture_lookup_list_t() {
  while (!devices_.empty()) devices_.remove(devices_.size() - 1);
}

namespace {

auto_ptr_t<rcfs_device_t> make_device(const char* root_name, const char* install_root) {
  if (install_root == nullptr) return auto_ptr_t<rcfs_device_t>(new rcfs_device_t(root_name));
  return auto_ptr_t<rcfs_device_t>(new rcfs_device_t(root_name, install_root));
}

bool is_base_root(const char* root_name) {
  return std::strcmp(root_name, "base") == 0 || std::strcmp(root_name, "base_vehicle") == 0 ||
         std::strcmp(root_name, "base_share") == 0;
}

}  // namespace

void texture_lookup_list_t::build(const char* root_name, const char* install_root) {
  (void)append(make_device("base", install_root));
  if (!is_base_root(root_name)) (void)append(make_device(root_name, install_root));
}

bool texture_lookup_list_t::append(auto_ptr_t<rcfs_device_t> device) {
  // On a full list the device is still owned by the parameter, so returning destroys it.
  if (devices_.size() >= capacity) return false;
  return devices_.append_move(std::move(device)) != nullptr;
}

// The index is not checked here: it must be below size().
auto_ptr_t<file_t> texture_lookup_list_t::open_source(uint32_t index, const char* path) const {
  auto_ptr_t<file_t> file = devices_[index]->source_device()->open(path, fs_open_mode_t::read_only);
  if (file.get() != nullptr) file->device_type = fs_device_type_unified;
  return file;
}

auto_ptr_t<file_t> texture_lookup_list_t::open_first(const char* path) const {
  // List order decides which file wins: after build, a path present in both "base" and the project
  // opens from "base".
  for (uint32_t i = 0; i < size(); ++i) {
    auto_ptr_t<file_t> file = open_source(i, path);
    if (file.get() != nullptr) return file;
  }
  return auto_ptr_t<file_t>();
}

}  // namespace zarun
