/*
 * Fills a material in memory from parsed material files, in two layers. load_linked_umat copies a
 * user material's records slot by slot through xmat_copy_input_record, which picks the setter by
 * the record's class. load_amat then goes over the same slots and lets the locks it finds there
 * decide which values give way, so it has to run after the linked material is in place. Both stop
 * at the first failed check of file, kind or effect, before they touch an input or sampler.
 */
#include "qvcore/qvutils/xmat/material_readers.h"

#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/transition_material.h"
#include "qvcore/qvutils/xmat/xmat_file.h"

namespace zarun {

namespace {

// The address of the descriptor is compared, so only the exact class matches; that match is what
// makes the static_cast valid.
template <typename T>
const T* record_as(const unit_t& unit) {
  return unit.get_descriptor() == &T::descriptor ? static_cast<const T*>(&unit) : nullptr;
}

// Overwrites the value of an unlocked slot made by the record's own class;
// the lock and the palette fields stay. False when the slot has another type.
bool override_value(xmat_input_t& slot, const xmat_input_u& record) {
  if (const auto* r = record_as<xmat_input_f_u>(record)) {
    if (slot.value_type() != xmat_input_type_float) return false;
    static_cast<xmat_input_f_t&>(slot).value = r->value;
  } else if (const auto* r2 = record_as<xmat_input_f2_u>(record)) {
    if (slot.value_type() != xmat_input_type_float2) return false;
    static_cast<xmat_input_f2_t&>(slot).value = r2->value;
  } else if (const auto* r3 = record_as<xmat_input_f3_u>(record)) {
    if (slot.value_type() != xmat_input_type_float3) return false;
    static_cast<xmat_input_f3_t&>(slot).value = r3->value;
  } else if (const auto* r4 = record_as<xmat_input_f4_u>(record)) {
    if (slot.value_type() != xmat_input_type_float4) return false;
    static_cast<xmat_input_f4_t&>(slot).value = r4->value;
  } else if (const auto* ri = record_as<xmat_input_int_u>(record)) {
    if (slot.value_type() != xmat_input_type_int) return false;
    static_cast<xmat_input_int_t&>(slot).value = ri->value;
  } else if (const auto* rs = record_as<xmat_input_str_u>(record)) {
    if (slot.value_type() != xmat_input_type_string) return false;
    (void)static_cast<xmat_input_str_t&>(slot).value.assign(rs->value);
  }
  // A record of none of these classes also ends here, with the slot unchanged.
  return true;
}

}  // namespace

void xmat_copy_input_record(xmat_t& material, xmat_input_handle_t input, const xmat_input_u& record) {
  const bool locked = record.is_locked;
  if (const auto* r = record_as<xmat_input_f_u>(record)) {
    material.set_input_f(input, locked, r->value);
  } else if (const auto* r2 = record_as<xmat_input_f2_u>(record)) {
    material.set_input_f2(input, locked, r2->value);
  } else if (const auto* r3 = record_as<xmat_input_f3_u>(record)) {
    material.set_input_f3(input, locked, r3->value, r3->palette_only, r3->palette_ufs_paths);
  } else if (const auto* r4 = record_as<xmat_input_f4_u>(record)) {
    material.set_input_f4(input, locked, r4->value, r4->palette_only, r4->palette_ufs_paths);
  } else if (const auto* ri = record_as<xmat_input_int_u>(record)) {
    material.set_input_int(input, locked, ri->value);
  } else if (const auto* rs = record_as<xmat_input_str_u>(record)) {
    material.set_input_str(input, locked, rs->value.c_str());
  }
}

bool load_linked_umat(xmat_t& material, mstring_t& error, file_t& file) {
  auto_ptr_t<xmat_file_t> umat = load_xmat_file(file);
  if (!umat) {
    (void)error.format("Umat file '%s' cannot be read successfully.", fs_file_location(&file).c_str());
    return false;
  }
  if (umat->kind != xmat_file_kind_user) {
    (void)error.format("Linked file '%s' is not an Umat.", fs_file_location(&file).c_str());
    return false;
  }
  if (!decode_effect_name(umat->effect.c_str(), material.effect)) {
    (void)error.format("Umat effect '%s' cannot be resolved in file '%s'.", umat->effect.c_str(), fs_file_location(&file).c_str());
    return false;
  }
  for (const unit_ptr_t& owner : umat->inputs) {
    // The cast relies on the list holding nothing but xmat_input_u records; no descriptor is
    // checked here.
    const auto& record = *static_cast<const xmat_input_u*>(owner.get());
    xmat_copy_input_record(material, xmat_input_handle_t{record.input}, record);
  }
  for (const unit_ptr_t& owner : umat->samplers) {
    const auto& record = *static_cast<const xmat_sampler_u*>(owner.get());
    material.set_sampler(record.sampler, record.is_locked, record.value.c_str());
  }
  (void)material.swatch_mesh_override_ufs_path.assign(umat->swatch_mesh_override_ufs_path);
  return true;
}

bool load_amat(xmat_t& material, mstring_t& error, file_t& file) {
  auto_ptr_t<xmat_file_t> amat = load_xmat_file(file);
  if (!amat) {
    (void)error.format("Amat file '%s' cannot be read successfully.", fs_file_location(&file).c_str());
    return false;
  }
  if (amat->kind != xmat_file_kind_auto) {
    (void)error.format("Linked file '%s' is not an Amat.", fs_file_location(&file).c_str());
    return false;
  }
  // A nil family means that no user material was linked, so there is nothing to compare with. The
  // comparison has to come before the decoding below, which writes the amat's effect into
  // material.effect, the value composed here.
  if (material.effect.family != xmat_family_handle_t{}.value && !is_transition_family(material.effect.family)) {
    string_dyn_t composed;
    (void)compose_effect_name(material.effect, composed);
    if (!string_equals(composed, amat->effect)) {
      (void)error.format("Amat '%s' is using effect (%s) that differs from linked umat effect (%s).",
                         fs_file_location(&file).c_str(), amat->effect.c_str(), composed.c_str());
      return false;
    }
  }
  // The decoder reports its own errors.
  if (!decode_effect_name(amat->effect.c_str(), material.effect)) return false;

  for (const unit_ptr_t& owner : amat->inputs) {
    const auto& record = *static_cast<const xmat_input_u*>(owner.get());
    const xmat_input_handle_t input{record.input};
    xmat_input_t* slot = material.inputs[input.value].get();
    // A locked slot keeps everything. An unlocked slot of the record's type takes the value alone:
    // a float3 slot at (1, 1, 1) given (0.5, 0.5, 0.5) keeps its palette_only and
    // palette_ufs_paths. An empty slot, or one of another type, goes on to the setter, which
    // brings the record's palette fields too.
    if (slot != nullptr && slot->is_locked) continue;
    if (slot != nullptr && override_value(*slot, record)) continue;
    xmat_copy_input_record(material, input, record);
    // The setter was given the record's own lock; a value from an auto material ends up unlocked
    // whatever its record says.
    material.inputs[input.value]->is_locked = false;
  }
  for (const unit_ptr_t& owner : amat->samplers) {
    const auto& record = *static_cast<const xmat_sampler_u*>(owner.get());
    xmat_sampler_t& sampler = material.samplers[record.sampler];
    // An empty sampler takes the value even when it is locked, and loses the lock; a filled one
    // gives way only when unlocked. The flat normal map locked by build_transition_material
    // therefore survives an amat that names another texture. The record's own lock is not read.
    if (sampler.value.length() == 0) {
      sampler.is_locked = false;
      (void)sampler.value.assign(record.value);
    } else if (!sampler.is_locked) {
      (void)sampler.value.assign(record.value);
    }
  }
  return true;
}

}  // namespace zarun
