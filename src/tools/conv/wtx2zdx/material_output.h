#pragma once
// Where the materials that a model's conversion generates go: one narrow
// interface, so that the model's material code runs the same against the
// project's conversion cache and against memory (tests, fuzzing).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

class material_output_t {
 public:
  virtual ~material_output_t() = default;
  // Writes `text` as the material `path` (a resource path of the cache) and
  // then its dependency file from `record`, so that a material that was not
  // written completely never has a dependency file. False on failure,
  // without a message of its own (the caller names the material).
  virtual bool write(const char* path, const mstring_t& text, const dependency_record_t& record) = 0;
};

// The conversion cache of a project: converter_write_output on its device
// (a temporary file renamed into place, then the dependency file; an output
// that could not be completed is removed with its dependency file).
class cache_material_output_t final : public material_output_t {
 public:
  explicit cache_material_output_t(rcfs_device_t& device) : device_(device) {}
  bool write(const char* path, const mstring_t& text, const dependency_record_t& record) override;

 private:
  rcfs_device_t& device_;
};

// Materials kept in memory, in the order written; a later write of a path
// replaces the earlier one. Write number `fail_write` (counted from 1, 0
// never) fails and keeps nothing, as a full disk would.
class memory_material_output_t final : public material_output_t {
 public:
  struct material_t {
    string_dyn_t path;
    string_dyn_t text;
    dependency_record_t record;
  };

  bool write(const char* path, const mstring_t& text, const dependency_record_t& record) override;
  // The material of that path, or null.
  const material_t* find(const char* path) const;

  array_dyn_t<material_t> materials;
  uint32_t writes = 0;  // calls of write, failed ones included
  uint32_t fail_write = 0;
};

}  // namespace zarun
