#include "qvcore/units/unit_text_file_access.h"

namespace zarun {
namespace {

const char* device_type_word(uint32_t device_type) {
  switch (device_type) {
    case 0: return "UNKNOWNFS";
    case 1: return "UFS";
    case 2: return "SYSFS";
    default: return "BADFS";
  }
}

// Until the file system is started nothing can be opened.
unit_text_file_read_t read_nothing(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }

void missing_location(mstring_t& out, const char* path, uint32_t device_type) {
  out.format("<MISSING><%s>%s", device_type_word(device_type), path);
}

constexpr unit_text_file_access_t default_access{read_nothing, missing_location};
const unit_text_file_access_t* current_access = &default_access;

}  // namespace

const unit_text_file_access_t& unit_text_file_access() { return *current_access; }

void unit_text_set_file_access(const unit_text_file_access_t* access) {
  current_access = access != nullptr ? access : &default_access;
}

}  // namespace zarun
