/*
 * Combines two user materials into one two-layer material, driven by tables that pair each
 * first-layer name with its second-layer name. build_transition_material first reads and checks
 * both sources, then sets the effect, copies inputs and samplers, fills in missing normal maps and
 * last of all drops heightmapping that lacks a value. The later steps look at what the earlier
 * ones left in the material, its flavours and its filled slots, so their order matters.
 * Declarations are looked up by name on each use, and a nil handle or xmat_no_index marks a name
 * that is not declared.
 */
#include "qvcore/qvutils/xmat/transition_material.h"

#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/xmat_file.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"

namespace zarun {

namespace {

constexpr const char* source_family = "zolk.dif.spec.weight";
constexpr const char* result_family = "zolk.dif.spec.weight.weight.dif.spec.weight";
// is_transition_family accepts both names, but build_transition_material makes only the first.
constexpr const char* transition_families[] = {result_family, "zolk.dif.spec.weight.mask.dif.spec.weight"};

// The flavours a source may hold.
constexpr const char* source_flavors[] = {"tg0", "tsnmapcalc", "heightmap"};

// Each input of the primary and the input that takes the secondary's value
// of it (null: the secondary's value is only compared).
struct input_pair_t {
  // Also the name looked up in the secondary's own file: both sources are of the same family and
  // use first-layer names, so the secondary's "diffuse" record ends up in "diffuse_secondary".
  const char* primary;
  const char* secondary;
};
constexpr input_pair_t input_pairs[] = {
    {"substance", nullptr},
    {"additional_ambient", nullptr},
    {"diffuse", "diffuse_secondary"},
    {"specular", "specular_secondary"},
    {"shininess", "shininess_secondary"},
    {"reflection", "reflection_secondary"},
    {"texgen_0_gen", "texgen_1_gen"},
    {"texgen_0_rot", "texgen_1_rot"},
    {"heightmap_height_range", "heightmap_height_range_secondary"},
    {"heightmap_transition_shape_type", "heightmap_transition_shape_type_secondary"},
    {"heightmap_feather_size", "heightmap_feather_size_secondary"},
    {"heightmap_world_to_uv_scale", "heightmap_world_to_uv_scale_secondary"},
};

// Works like input_pair_t, except that each sampler has a counterpart; one that is not declared is
// passed over without a warning.
struct sampler_pair_t {
  const char* primary;
  const char* secondary;
};
constexpr sampler_pair_t sampler_pairs[] = {
    {"texture_base", "texture_over"},
    {"texture_nmap", "texture_nmap_over"},
    {"texture_heightmap", "texture_heightmap_over"},
};

// Heightmapping needs all of these.
constexpr const char* heightmap_inputs[] = {
    "heightmap_height_range",           "heightmap_transition_shape_type",           "heightmap_feather_size",
    "heightmap_height_range_secondary", "heightmap_transition_shape_type_secondary", "heightmap_feather_size_secondary",
};
constexpr const char* heightmap_samplers[] = {"texture_heightmap", "texture_heightmap_over"};

// With computed tangent-space normals, a layer without a normal map gets
// this flat one, locked.
constexpr const char* flat_normal_samplers[] = {"texture_nmap", "texture_nmap_over"};
constexpr const char* flat_normal_texture = "/system/special/flat_nrm.tobj";

// One parsed source. It owns the file, so the record pointers that first_record hands out are good
// only while the source_t lives. The location is kept for the warnings given after the checks are
// done.
struct source_t {
  auto_ptr_t<xmat_file_t> file;
  string_dyn_t location;
  effect_desc_t effect;
};

// The checks of one source; the secondary's texts say which one failed.
bool read_source(source_t& source, mstring_t& error, file_t& file, bool secondary) {
  const xmat_decl_manager_t& manager = *xmat_decl_manager();
  source.location = fs_file_location(&file);
  source.file = load_xmat_file(file);
  if (!source.file) {
    (void)error.format(secondary ? "Secondary Umat file '%s' cannot be read successfully."
                                 : "Umat file '%s' cannot be read successfully.",
                       source.location.c_str());
    return false;
  }
  if (source.file->kind != xmat_file_kind_user) {
    (void)error.format(secondary ? "Linked secondary umat file '%s' is not an Umat." : "Linked file '%s' is not an Umat.",
                       source.location.c_str());
    return false;
  }
  const char* effect = source.file->effect.c_str();
  // A failed decoding is only reported here; whether the source is refused depends on the family
  // that the decoder left in source.effect.
  if (!decode_effect_name(effect, source.effect)) msg_error("Unable to properly decode effect %s.", effect);
  const xmat_family_handle_t family = manager.family_by_name(source_family);
  // The nil test comes first because an undeclared source family would otherwise equal the nil
  // family of an effect that was not decoded.
  if (family.is_nil() || source.effect.family != family.value) {
    (void)error.format(secondary ? "Invalid secondary umat effect '%s' for transition material (must be "
                                 "zolk.dif.spec.weight.[flavors]) in file '%s'."
                               : "Invalid umat effect '%s' for transition material (must be "
                                 "zolk.dif.spec.weight.[flavors]) in file '%s'.",
                       effect, source.location.c_str());
    return false;
  }
  // A flavour's bit number is its index in manager.flavors, so the loop turns each set bit back
  // into a name. The first one outside source_flavors, in declaration order, ends the check and is
  // the one named in the message.
  for (uint64_t f = 0; f < manager.flavors.size(); ++f) {
    if (!source.effect.flavors.test(f)) continue;
    bool allowed = false;
    for (const char* name : source_flavors) allowed = allowed || string_equals(manager.flavors[f].name, name);
    if (!allowed) {
      (void)error.format(secondary ? "Invalid secondary umat flavor '%s' for input transition materials in file '%s'."
                                   : "Invalid umat flavor '%s' for input transition materials in file '%s'.",
                         manager.flavors[f].name.c_str(), source.location.c_str());
      return false;
    }
  }
  return true;
}

// An undeclared flavour counts as not held. The nil test keeps its handle from being used as a bit
// number, here and in add_flavor.
bool holds_flavor(const effect_desc_t& effect, const char* name) {
  const xmat_flavor_handle_t flavor = xmat_flavor_by_name(name);
  return !flavor.is_nil() && effect.flavors.test(flavor.value);
}

void add_flavor(effect_desc_t& effect, const char* name) {
  const xmat_flavor_handle_t flavor = xmat_flavor_by_name(name);
  if (!flavor.is_nil()) effect.flavors.set(flavor.value);
}

// When a file sets the same input more than once, the earliest record wins. The file keeps
// ownership of the result; null means that the file does not set the input.
const xmat_input_u* first_record(const xmat_file_t& file, xmat_input_handle_t input) {
  for (const unit_ptr_t& owner : file.inputs) {
    const auto* record = static_cast<const xmat_input_u*>(owner.get());
    if (record->input == input.value) return record;
  }
  return nullptr;
}

// Whether the secondary's value, which has no slot of its own, differs
// from the primary's; only float, float3 and string values are compared.
bool values_differ(const xmat_input_t& slot, const xmat_input_u& record) {
  const unit_descriptor_t* d = record.get_descriptor();
  // The slot's type is tested along with the record's class, since the slot may hold a value
  // object of another type. Such a mismatch counts as no difference and gives no warning.
  if (d == &xmat_input_f_u::descriptor && slot.value_type() == xmat_input_type_float)
    return static_cast<const xmat_input_f_t&>(slot).value != static_cast<const xmat_input_f_u&>(record).value;
  if (d == &xmat_input_f3_u::descriptor && slot.value_type() == xmat_input_type_float3) {
    const auto& a = static_cast<const xmat_input_f3_t&>(slot).value;
    const auto& b = static_cast<const xmat_input_f3_u&>(record).value;
    return a.x != b.x || a.y != b.y || a.z != b.z;
  }
  if (d == &xmat_input_str_u::descriptor && slot.value_type() == xmat_input_type_string)
    return !string_equals(static_cast<const xmat_input_str_t&>(slot).value,
                          static_cast<const xmat_input_str_u&>(record).value);
  return false;
}

// For each pair the primary's record goes in first, because the secondary's value may then be
// compared with the slot it filled. With a usable target the secondary's record moves there with
// its lock and palette fields: primary "shininess" 20 and secondary "shininess" 60 give
// "shininess" 20 and "shininess_secondary" 60. Without one the primary's value stands, and the
// secondary's leads to a warning at most.
void copy_inputs(xmat_t& material, const source_t& primary, const source_t& secondary) {
  for (const input_pair_t& pair : input_pairs) {
    const xmat_input_handle_t input = xmat_input_by_name(pair.primary);
    if (input.is_nil()) continue;
    if (const xmat_input_u* record = first_record(*primary.file, input))
      xmat_copy_input_record(material, input, *record);
    const xmat_input_u* record = first_record(*secondary.file, input);
    if (record == nullptr) continue;
    // A target declared with another type would get a value object of the
    // wrong layout.
    const xmat_input_handle_t target =
        pair.secondary != nullptr ? xmat_input_by_name(pair.secondary) : xmat_input_handle_t{};
    if (!target.is_nil() && xmat_input_decl_type(target) == xmat_input_decl_type(input)) {
      xmat_copy_input_record(material, target, *record);
      continue;
    }
    const xmat_input_t* slot = material.inputs[input.value].get();
    // Only the secondary sets this input. Its value is not moved into the first layer's slot, so
    // the input stays unset.
    if (slot == nullptr) {
      msg_warning("Transition material could not utilize input '%s' from secondary umat file '%s'.",
                  record->name.c_str(), secondary.location.c_str());
    } else if (values_differ(*slot, *record)) {
      msg_warning("Input '%s' in transition material has different values in main and secondary umat. Value from "
                  "the main one is used.",
                  record->name.c_str());
    }
  }
}

void copy_samplers(xmat_t& material, const source_t& primary, const source_t& secondary) {
  for (const sampler_pair_t& pair : sampler_pairs) {
    const uint8_t from = xmat_decl_manager()->sampler_by_name(pair.primary);
    const uint8_t to = xmat_decl_manager()->sampler_by_name(pair.secondary);
    if (from == xmat_no_index) continue;
    // Each matching record is applied in file order, unlike the inputs, where only the first one
    // counts.
    for (const unit_ptr_t& owner : primary.file->samplers) {
      const auto* record = static_cast<const xmat_sampler_u*>(owner.get());
      if (record->sampler == from) material.set_sampler(from, record->is_locked, record->value.c_str());
    }
    // Without its own sampler the secondary's texture has no place; the
    // primary's keeps its own.
    if (to == xmat_no_index) continue;
    for (const unit_ptr_t& owner : secondary.file->samplers) {
      const auto* record = static_cast<const xmat_sampler_u*>(owner.get());
      // Matched by the first layer's sampler but stored in the second's: the secondary's
      // "texture_base" becomes "texture_over".
      if (record->sampler == from) material.set_sampler(to, record->is_locked, record->value.c_str());
    }
  }
}

// Heightmapping is kept or dropped as a whole. When one value is missing, the flavour goes
// together with the listed inputs and samplers, so that no half-filled set stays behind. It can
// run only after copy_inputs and copy_samplers, whose results it counts.
void drop_incomplete_heightmap(xmat_t& material, const source_t& primary, const source_t& secondary) {
  if (!holds_flavor(material.effect, "heightmap")) return;
  bool complete = true;
  for (const char* name : heightmap_inputs) {
    const xmat_input_handle_t input = xmat_input_by_name(name);
    // An undeclared input counts as missing, so it turns heightmapping off; an undeclared sampler,
    // below, does not.
    complete = complete && !input.is_nil() && material.has_input(input);
  }
  for (const char* name : heightmap_samplers) {
    const uint8_t sampler = xmat_decl_manager()->sampler_by_name(name);
    complete = complete && (sampler == xmat_no_index || material.sampler_has_value(sampler));
  }
  if (complete) return;
  // The handle cannot be nil here, since holds_flavor has already found the flavour by this name.
  material.effect.flavors.clear(xmat_flavor_by_name("heightmap").value);
  for (const char* name : heightmap_inputs) {
    const xmat_input_handle_t input = xmat_input_by_name(name);
    if (!input.is_nil()) material.inputs[input.value].reset();
  }
  for (const char* name : heightmap_samplers) {
    const uint8_t sampler = xmat_decl_manager()->sampler_by_name(name);
    if (sampler != xmat_no_index) material.samplers[sampler].value.clear();
  }
  msg_warning("Failed to create heightmapped transition material from '%s' and '%s' - not enough inputs provided. "
              "Heightmapping will be disabled.",
              primary.location.c_str(), secondary.location.c_str());
}

}  // namespace

bool is_transition_family(uint32_t family) {
  for (const char* name : transition_families) {
    const xmat_family_handle_t handle = xmat_decl_manager()->family_by_name(name);
    // Without the nil test, an undeclared name would match a material whose family is still nil.
    if (!handle.is_nil() && handle.value == family) return true;
  }
  return false;
}

bool build_transition_material(xmat_t& material, mstring_t& error, file_t& primary_file, file_t& secondary_file) {
  source_t primary;
  source_t secondary;
  // The primary is checked in full before the secondary is opened, so when both are bad the error
  // is about the primary.
  if (!read_source(primary, error, primary_file, false)) return false;
  if (!read_source(secondary, error, secondary_file, true)) return false;

  const xmat_family_handle_t family = xmat_decl_manager()->family_by_name(result_family);
  if (family.is_nil()) {
    (void)error.format("Transition material family %s is not declared.", result_family);
    return false;
  }
  // The material is written from here on only, after the last check that can fail; a false return
  // leaves it as it came.
  material.effect = effect_desc_t{};
  material.effect.family = family.value;
  // Each layer has its own texgen flavour, so the secondary's "tg0" becomes "tg1": with "tg0" in
  // the secondary alone, the result holds "tg1" and not "tg0". Computed normals are wanted as soon
  // as one source asks for them, while heightmapping needs both.
  if (holds_flavor(primary.effect, "tg0")) add_flavor(material.effect, "tg0");
  if (holds_flavor(secondary.effect, "tg0")) add_flavor(material.effect, "tg1");
  if (holds_flavor(primary.effect, "tsnmapcalc") || holds_flavor(secondary.effect, "tsnmapcalc"))
    add_flavor(material.effect, "tsnmapcalc");
  if (holds_flavor(primary.effect, "heightmap") && holds_flavor(secondary.effect, "heightmap"))
    add_flavor(material.effect, "heightmap");

  copy_inputs(material, primary, secondary);
  copy_samplers(material, primary, secondary);

  // Runs after copy_samplers, so that a normal map given by a source is kept and only an empty
  // sampler gets the flat one. If just one source holds "tsnmapcalc", the other layer is covered
  // too, because the flavour applies to the whole material.
  if (holds_flavor(material.effect, "tsnmapcalc")) {
    for (const char* name : flat_normal_samplers) {
      const uint8_t sampler = xmat_decl_manager()->sampler_by_name(name);
      if (sampler != xmat_no_index && !material.sampler_has_value(sampler))
        material.set_sampler(sampler, true, flat_normal_texture);
    }
  }
  // Missing heightmap values cost only the heightmap flavour and a warning; the build still
  // succeeds.
  drop_incomplete_heightmap(material, primary, secondary);
  return true;
}

}  // namespace zarun
