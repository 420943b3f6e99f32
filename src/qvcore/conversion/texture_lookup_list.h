#pragma once
// The devices in which converters of materials look for the texture objects
// and user materials that a material names: the shared base tree "base"
// first, then the project itself. Only the source folder of each device is
// searched.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class texture_lookup_list_t {
 public:
  static constexpr uint32_t capacity = 4;

  // An empty list: every search finds nothing.
  texture_lookup_list_t() = default;
  // Destroys the devices, the last one first.
  ~texture_lookup_list_t();
  texture_lookup_list_t(const texture_lookup_list_t&) = delete;
  texture_lookup_list_t& operator=(const texture_lookup_list_t&) = delete;

  // The list of the project `root_name`: a device for "base", then one for
  // the root itself unless the root is exactly "base", "base_vehicle" or
  // "base_share" (whose own files the base device already covers, or which
  // must not see the project trees). Under the installation root of the
  // running program, or under `install_root` when given. Call on an empty
  // list.
  void build(const char* root_name, const char* install_root = nullptr);

  // Appends a device; false (the device destroyed) when the list is full.
  bool append(auto_ptr_t<rcfs_device_t> device);

  uint32_t size() const { return static_cast<uint32_t>(devices_.size()); }
  rcfs_device_t& device(uint32_t index) const { return *devices_[index]; }

  // `path` opened read-only on the source device of device `index` and
  // marked as opened through the unified file system; null when that device
  // does not have it (no message).
  auto_ptr_t<file_t> open_source(uint32_t index, const char* path) const;

  // `path` opened as open_source on the first device that has it; null when
  // none has it (no message).
  auto_ptr_t<file_t> open_first(const char* path) const;

 private:
  array_local_t<auto_ptr_t<rcfs_device_t>, capacity> devices_;
};

}  // namespace zarun
