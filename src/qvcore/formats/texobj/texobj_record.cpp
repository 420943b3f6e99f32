/*
 * Converts between the record's packed bytes and ordinary values: it fills the block from the
 * table of field defaults and reads the version word back, low byte first on every host.
 */
#include "qvcore/formats/texobj/texobj_record.h"

#include <cstring>

namespace zarun {

float mipgen_command_t::parameter_float() const {
  float value;
  std::memcpy(&value, &parameter, sizeof value);
  return value;
}

void mipgen_command_t::set_parameter_float(float value) { std::memcpy(&parameter, &value, sizeof value); }

uint32_t texobj_record_t::version() const {
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) word |= uint32_t(block[texobj_at_version + i]) << (8 * i);
  return word;
}

void texobj_record_reset(texobj_record_t& record) {
  std::memset(record.block, 0, sizeof record.block);
  for (const texobj_field_t& field : texobj_fields) {
    // The version default 0x70B10A01 is stored as 01 0A B1 70, the order version() reads back.
    for (uint32_t i = 0; i < field.size; ++i) record.block[field.at + i] = uint8_t(field.default_value >> (8 * i));
  }
  for (string_dyn_t& name : record.map_names) name.clear();
  record.usage = texobj_usage_default;
  record.mipgen.clear();
  record.quality = 0;
  record.aniso = texobj_aniso_not_given;
}

}  // namespace zarun
