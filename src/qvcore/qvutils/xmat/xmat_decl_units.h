#pragma once
// The unit classes of the effect declaration file (effect_family.ukv):
// flavours, material inputs, samplers, uniforms, vertex attributes, effect
// families with their input and sampler entries, aliases, the list of valid
// effect names, interfaces and the heightmap transition settings. The
// declaration manager (xmat_decl_manager.h) reads them once at start-up and
// keeps none of them.
//
// Every class follows the pattern of simple_unit_impl.h. The two abstract
// classes, material_input here and xmat_input in xmat_file_units.h, cannot be
// created, and cloning a unit through their own clone is a fatal assertion.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"

namespace zarun {

class material_flavor_u : public unit_t {
  ZARUN_UNIT_CLASS(material_flavor_u)
  string_dyn_t name;
  array_dyn_t<string_dyn_t> vs_defines;
  array_dyn_t<string_dyn_t> fs_defines;
};

// The declaration of one material input; its subclasses carry the value type
// and the default value.
class material_input_u : public unit_t {
 public:
  using unit_self_t = material_input_u;
  static const unit_descriptor_t descriptor;
  static const unit_attribute_t attribute_table[];
  void dispose() override { unit_dispose_levels(this, &descriptor); }
  // Fatal: "Can not clone instance of abstract class material_input_u.".
  unit_t* clone() const override;
  const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

  string_dyn_t name;
  string_dyn_t ui_name;
  array_dyn_t<string_dyn_t> vs_defines;
  array_dyn_t<string_dyn_t> fs_defines;
};

class material_input_f_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_f_u)
  float default_value = 0.0f;
};
class material_input_f2_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_f2_u)
  vec_t<float, 2> default_value{0.0f, 0.0f};
};
class material_input_f3_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_f3_u)
  vec_t<float, 3> default_value{0.0f, 0.0f, 0.0f};
};
class material_input_f4_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_f4_u)
  vec_t<float, 4> default_value{0.0f, 0.0f, 0.0f, 0.0f};
};
// A colour given as three components.
class material_input_rgb_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_rgb_u)
  vec_t<float, 3> default_value{0.0f, 0.0f, 0.0f};
};
// A colour with alpha: opaque black unless the file says otherwise.
class material_input_rgba_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_rgba_u)
  vec_t<float, 4> default_value{0.0f, 0.0f, 0.0f, 1.0f};
};
class material_input_int_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_int_u)
  int32_t default_value = 0;
};
class material_input_str_u : public material_input_u {
  ZARUN_UNIT_CLASS(material_input_str_u)
  string_dyn_t default_value;
};

class material_sampler_u : public unit_t {
  ZARUN_UNIT_CLASS(material_sampler_u)
  material_sampler_u() { default_value.assign_cstr("/system/notfound/notfound.tobj"); }
  string_dyn_t name;
  string_dyn_t default_value;  // the texture a material without its own uses
  bool buildin = false;
};

// Values of material_uniform::type.
enum material_uniform_type_t : int32_t {
  material_uniform_float = 1,
  material_uniform_float2 = 2,
  material_uniform_float3 = 3,
  material_uniform_float4 = 4,
  material_uniform_float4x4 = 5,
};

class material_uniform_u : public unit_t {
  ZARUN_UNIT_CLASS(material_uniform_u)
  string_dyn_t name;
  int32_t type = material_uniform_float;
  array_dyn_t<link_ptr_t<unit_t>> inputs;  // material_input units
};

// Values of material_vas::maya_vas_type.
enum material_vas_type_t : int32_t {
  material_vas_position = 1,
  material_vas_normal = 2,
  material_vas_color = 3,
  material_vas_texture = 4,
  material_vas_tangent_with_sign = 5,
  material_vas_bitangent = 6,
};

// A vertex attribute.
class material_vas_u : public unit_t {
  ZARUN_UNIT_CLASS(material_vas_u)
  string_dyn_t name;
  string_dyn_t ui_name;
  string_dyn_t default_value;
  int32_t maya_vas_type = material_vas_position;
};

// An effect family with its input and sampler entries.
class zolk_effect_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_u)
  string_dyn_t effect_family;
  array_dyn_t<link_ptr_t<unit_t>> inputs;    // zolk_effect_input units
  array_dyn_t<link_ptr_t<unit_t>> samplers;  // zolk_effect_sampler units
};

// One input of a family, active for the flavour sets that hold every
// required flavour and no blacklisted one.
class zolk_effect_input_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_input_u)
  link_ptr_t<unit_t> input;                             // a material_input unit
  array_dyn_t<link_ptr_t<unit_t>> flavor_requirements;  // material_flavor units
  array_dyn_t<link_ptr_t<unit_t>> flavor_blacklist;     // material_flavor units
};

// One sampler of a family, with the same flavour conditions.
class zolk_effect_sampler_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_sampler_u)
  string_dyn_t ui_name;
  link_ptr_t<unit_t> sampler;    // a material_sampler unit
  link_ptr_t<unit_t> uv_stream;  // a material_vas unit
  array_dyn_t<link_ptr_t<unit_t>> flavor_requirements;
  array_dyn_t<link_ptr_t<unit_t>> flavor_blacklist;
};

// An older effect name and the name that replaces it.
class zolk_effect_alias_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_alias_u)
  string_dyn_t source;
  string_dyn_t dest;
};

// Valid effect names; they give every family its flavour order.
class zolk_effect_names_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_names_u)
  array_dyn_t<string_dyn_t> effect_names;
};

// The vertex attributes an effect needs beyond position, normal and colour.
class zolk_effect_interface_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_effect_interface_u)
  string_dyn_t effect_name;
  array_dyn_t<link_ptr_t<unit_t>> vas;  // material_vas units
};

// The heightmap transition settings.
class zolk_heightmap_transition_config_u : public unit_t {
  ZARUN_UNIT_CLASS(zolk_heightmap_transition_config_u)
  static constexpr uint64_t shape_count = 10;

  array_dyn_t<float> transition_shapes;
  float height_jitter_scale = 0.0f;
  float height_jitter_intensity = 0.0f;

  // Exactly 10 shapes, each within [0, 1] (a NaN is outside), else false
  // after one of the errors
  //   "[xmat_units] Heightmap config contains incorrect number of shape
  //    parameters - expected 10, got %zu (%s)."
  //   "[xmat_units] Heightmap config uses coefficient outside allowed range
  //    of <0.0, 1.0> (%s)."
  // with the unit's name text.
  bool post_load() override;
};

}  // namespace zarun
