/*
 * Describes the unit classes that an effect declaration file is made of, so that the unit system
 * can fill their attributes from the file. The constants at the top say which class a link points
 * at and which names an enum accepts, and the class definitions at the end refer to them by
 * address. Loading a file yields linked units, from which xmat_decl_manager_t::build makes its
 * tables before releasing them. The heightmap settings also have a check of their values, and a
 * failure there makes the build answer refused.
 */
#include "qvcore/qvutils/xmat/xmat_decl_units.h"

#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_name.h"

namespace zarun {

namespace {

// The class named here is the abstract base, so the units linked to are instances of its derived
// classes, such as material_input_f3 or material_input_str.
const pointer_attribute_extra_t any_material_input{&material_input_u::descriptor, 0};
// Shared by the requirement and blacklist arrays of both entry classes, so the two lists take the
// same kind of unit and differ only in how they are read.
const pointer_attribute_extra_t any_flavor{&material_flavor_u::descriptor, 0};
const pointer_attribute_extra_t any_sampler{&material_sampler_u::descriptor, 0};
const pointer_attribute_extra_t any_vas{&material_vas_u::descriptor, 0};
// An effect does not link to a material input directly: it links to an entry, which holds the
// input link together with its flavour conditions. A uniform's inputs skip this step and use
// any_material_input.
const pointer_attribute_extra_t any_effect_input{&zolk_effect_input_u::descriptor, 0};
const pointer_attribute_extra_t any_effect_sampler{&zolk_effect_sampler_u::descriptor, 0};

// Enum tables, entries sorted by name in byte order.
const enum_entry_t uniform_type_entries[] = {
    {material_uniform_float, "float"},   {material_uniform_float2, "float2"},     {material_uniform_float3, "float3"},
    {material_uniform_float4, "float4"}, {material_uniform_float4x4, "float4x4"},
};
// The second number is the length of the entry table and must change with it. A new name has to go
// in at its sorted place: "float4" stands before "float4x4" because a prefix sorts first.
const enum_attribute_extra_t uniform_type_enum{0, 5, uniform_type_entries};
const enum_entry_t vas_type_entries[] = {
    {material_vas_bitangent, "bitangent"}, {material_vas_color, "color"},
    {material_vas_normal, "normal"},       {material_vas_position, "position"},
    {material_vas_tangent_with_sign, "tangent_with_sign"}, {material_vas_texture, "texture"},
};
// The same rules hold here: six entries, with "tangent_with_sign" before "texture" because 'a'
// sorts before 'e'.
const enum_attribute_extra_t vas_type_enum{0, 6, vas_type_entries};

constexpr const char* units_source = "qvcore/qvutils/xmat/xmat_units";

}  // namespace

// The abstract class has attributes to inherit but no instances of its own, so a call that lands
// here has no complete object to copy. There is no return after the fatal error, so this relies on
// the error not coming back.
unit_t* material_input_u::clone() const {
  ZARUN_FATAL(units_source, "Can not clone instance of abstract class material_input_u.");
}

// Accepts the settings only if the shape count is exact and every shape lies in 0.0 to 1.0. The
// two jitter values are not checked here.
bool zolk_heightmap_transition_config_u::post_load() {
  // Fetched before the checks because both messages end with it. The result is ignored, as the
  // text only serves the messages and does not affect the answer.
  string_dyn_t name_text;
  (void)unit_name_text(name_text, this);
  // Too few and too many shapes are both refused, and this comes first, so a list of the wrong
  // length is reported by its length even if its values are bad too.
  if (transition_shapes.size() != shape_count) {
    // The casts give the variadic call the exact type that %zu expects, whatever integer type the
    // array's size has.
    msg_error("[xmat_units] Heightmap config contains incorrect number of shape parameters - expected %zu, got %zu (%s).",
              static_cast<size_t>(shape_count), static_cast<size_t>(transition_shapes.size()), name_text.c_str());
    return false;
  }
  for (float shape : transition_shapes) {
    // Written as a negated range test so that NaN fails too: comparisons with NaN are false, so
    // "shape < 0 || shape > 1" would let it through. Both ends are allowed: 0.0 and 1.0 pass, 1.01
    // does not. The first bad shape ends the check, so one message is given however many are
    // wrong.
    if (!(shape >= 0.0f && shape <= 1.0f)) {
      msg_error("[xmat_units] Heightmap config uses coefficient outside allowed range of <0.0, 1.0> (%s).",
                name_text.c_str());
      return false;
    }
  }
  return true;
}

// Each row gives an attribute, its value kind and the extra data that kind needs: a class for
// links, a name table for enums, otherwise null. The loader refuses attributes it does not know,
// so a new one in the file needs a row here. The input classes name material_input_u as parent and
// add only default_value; name, ui_name and the define lists come from the parent's rows. The rgb
// and rgba classes store the same float3 and float4 as f3 and f4, so only the class itself marks
// the value as a colour.
ZARUN_UNIT_DEFINE(material_flavor, unit_t,
                  ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(vs_defines, unit_attr_string_array, nullptr),
                  ZARUN_UNIT_ATTR(fs_defines, unit_attr_string_array, nullptr))

ZARUN_UNIT_DEFINE_ABSTRACT(material_input, unit_t,
                           ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                           ZARUN_UNIT_ATTR(ui_name, unit_attr_string, nullptr),
                           ZARUN_UNIT_ATTR(vs_defines, unit_attr_string_array, nullptr),
                           ZARUN_UNIT_ATTR(fs_defines, unit_attr_string_array, nullptr))
ZARUN_UNIT_DEFINE(material_input_f, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float, nullptr))
ZARUN_UNIT_DEFINE(material_input_f2, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float2, nullptr))
ZARUN_UNIT_DEFINE(material_input_f3, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float3, nullptr))
ZARUN_UNIT_DEFINE(material_input_f4, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float4, nullptr))
ZARUN_UNIT_DEFINE(material_input_rgb, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float3, nullptr))
ZARUN_UNIT_DEFINE(material_input_rgba, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_float4, nullptr))
ZARUN_UNIT_DEFINE(material_input_int, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_int32, nullptr))
ZARUN_UNIT_DEFINE(material_input_str, material_input_u, ZARUN_UNIT_ATTR(default_value, unit_attr_string, nullptr))

ZARUN_UNIT_DEFINE(material_sampler, unit_t,
                  ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(default_value, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(buildin, unit_attr_bool, nullptr))

ZARUN_UNIT_DEFINE(material_uniform, unit_t,
                  ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(type, unit_attr_enum, &uniform_type_enum),
                  ZARUN_UNIT_ATTR(inputs, unit_attr_link_array, &any_material_input))

ZARUN_UNIT_DEFINE(material_vas, unit_t,
                  ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(ui_name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(default_value, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(maya_vas_type, unit_attr_enum, &vas_type_enum))

ZARUN_UNIT_DEFINE(zolk_effect, unit_t,
                  ZARUN_UNIT_ATTR(effect_family, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(inputs, unit_attr_link_array, &any_effect_input),
                  ZARUN_UNIT_ATTR(samplers, unit_attr_link_array, &any_effect_sampler))

ZARUN_UNIT_DEFINE(zolk_effect_input, unit_t,
                  ZARUN_UNIT_ATTR(input, unit_attr_link, &any_material_input),
                  ZARUN_UNIT_ATTR(flavor_requirements, unit_attr_link_array, &any_flavor),
                  ZARUN_UNIT_ATTR(flavor_blacklist, unit_attr_link_array, &any_flavor))

ZARUN_UNIT_DEFINE(zolk_effect_sampler, unit_t,
                  ZARUN_UNIT_ATTR(ui_name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(sampler, unit_attr_link, &any_sampler),
                  ZARUN_UNIT_ATTR(uv_stream, unit_attr_link, &any_vas),
                  ZARUN_UNIT_ATTR(flavor_requirements, unit_attr_link_array, &any_flavor),
                  ZARUN_UNIT_ATTR(flavor_blacklist, unit_attr_link_array, &any_flavor))

ZARUN_UNIT_DEFINE(zolk_effect_alias, unit_t,
                  ZARUN_UNIT_ATTR(source, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(dest, unit_attr_string, nullptr))

ZARUN_UNIT_DEFINE(zolk_effect_names, unit_t, ZARUN_UNIT_ATTR(effect_names, unit_attr_string_array, nullptr))

ZARUN_UNIT_DEFINE(zolk_effect_interface, unit_t,
                  ZARUN_UNIT_ATTR(effect_name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(vas, unit_attr_link_array, &any_vas))

ZARUN_UNIT_DEFINE(zolk_heightmap_transition_config, unit_t,
                  ZARUN_UNIT_ATTR(transition_shapes, unit_attr_float_array, nullptr),
                  ZARUN_UNIT_ATTR(height_jitter_scale, unit_attr_float, nullptr),
                  ZARUN_UNIT_ATTR(height_jitter_intensity, unit_attr_float, nullptr))

}  // namespace zarun
