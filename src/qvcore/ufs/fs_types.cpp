/*
 * Maps device types and open modes to fixed words; the results are string literals, so callers
 * must not free them.
 */
#include "qvcore/ufs/fs_types.h"

namespace zarun {

const char* fs_device_type_word(uint32_t type) {
  switch (type) {
    case fs_device_type_none:
      return "UNKNOWNFS";
    case fs_device_type_unified:
      return "UFS";
    case fs_device_type_system:
      return "SYSFS";
    // Values above 2 can arrive here because the parameter is a plain uint32_t.
    default:
      return "BADFS";
  }
}

const char* fs_open_mode_text(fs_open_mode_t mode) {
  switch (mode) {
    case fs_open_mode_t::read_only:
      return "read_only";
    case fs_open_mode_t::create_new:
      return "create_new";
    case fs_open_mode_t::create_truncate:
      return "create_truncate";
    case fs_open_mode_t::create_or_read_write:
      return "create_or_read_write";
    default:
      return "unknown";
  }
}

}  // namespace zarun
