/*
 * Turns one four-component aux vector of a legacy material into named xmat input values, driven by
 * a table. legacy_material_to_xmat decodes the effect name into a family and flavours, then takes
 * the first row of legacy_rows whose aux index, family list and flavour condition fit. Each entry
 * of that row picks components of the vector, scales them and becomes one record appended to the
 * output. Rows without entries accept the vector and yield nothing, which differs from having no
 * row, an error.
 */
#include "qvcore/qvutils/xmat/legacy_material.h"

#include <cmath>

#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/xmat.h"

namespace zarun {

namespace {

// The values 1 to 4 double as the number of floats, and the copy loop uses them as its bound.
// kind_xmat_only is no such count, so an entry of that kind must be the only one in its row, where
// it is handled before the loop.
enum entry_kind_t : uint8_t { kind_f = 1, kind_f2 = 2, kind_f3 = 3, kind_f4 = 4, kind_xmat_only = 5 };

constexpr uint8_t X = 0, Y = 1, Z = 2, W = 3;

// Maps aux components to one named input: {Z, W} with kind_f2 and scale 1 gives value_f2 =
// {aux[2], aux[3]}.
struct legacy_entry_t {
  const char* input;
  uint8_t kind;
  uint8_t components[4];  // which aux components, the first `kind` of them
  float scale;
};

// The three conditions on tg0 and the sheet flavours exclude each other and together cover every
// effect, so one family can have three meanings for the same aux index. The two flake conditions
// split effects in the same way.
enum flavor_condition_t : uint8_t {
  any_flavors,
  with_tg0,              // tg0
  sheet_without_tg0,     // no tg0, one of the five sheet flavours
  without_anim_flavors,  // none of the six
  without_flake,         // neither flipflake nor flipflakeuv
  with_flake,
};

// entry_count must equal the number of entries written out, since the rest of the array is
// zero-filled with null names. A count of 0 marks a vector that is accepted and dropped.
struct legacy_row_t {
  uint32_t aux_index;
  const char* const* families;  // null-terminated
  flavor_condition_t condition;
  legacy_entry_t entries[4];
  uint32_t entry_count;
};

constexpr float per_byte = 0.003921569f;  // 1 / 255
// A W component of 4 becomes a lod_switch_distance of 100.
constexpr float lod_distance_scale = 25.0f;

// Appends the null at which row_matches stops walking the list.
#define ZARUN_FAMILIES(...) (const char* const[]){__VA_ARGS__, nullptr}

// These are whole family names, not prefixes: row_matches compares the decoded family, so listing
// zolk.dif.spec does not cover zolk.dif.spec.weight. The closing null must stay last.
const char* const texgen_families[] = {
    "zolk.dif", "zolk.dif.lum", "zolk.dif.lum.spec", "zolk.dif.spec", "zolk.dif.spec.mult.dif.spec.add.env",
    "zolk.dif.spec.add.env", "zolk.dif.spec.add.env.nofresnel", "zolk.dif.spec.add.env.over.dif.opac",
    "zolk.dif.spec.mult.dif.spec", "zolk.dif.spec.oclu.add.env", "zolk.dif.spec.oclu",
    "zolk.dif.spec.over.dif.opac.add.env", "zolk.dif.spec.over.dif.opac", "zolk.dif.spec.weight",
    "zolk.dif.spec.weight.add.env", "zolk.dif.spec.weight.add.env.nofresnel", "zolk.dif.spec.weight.mult2",
    "zolk.dif.spec.weight.mult2.mask2", "zolk.dif.spec.weight.mult2.weight2", "zolk.dif.weight.dif",
    "zolk.grounddrops", "zolk.dif.spec.fade.dif.spec", "zolk.dif.spec.weight.weight.dif.spec.weight", nullptr};
// Each family here is also in texgen_families, so it takes its first texgen from aux[0] and its
// second from aux[1].
const char* const texgen1_families[] = {
    "zolk.dif.spec.add.env.over.dif.opac", "zolk.dif.spec.mult.dif.spec.add.env", "zolk.dif.spec.mult.dif.spec",
    "zolk.dif.spec.oclu.add.env", "zolk.dif.spec.oclu", "zolk.dif.spec.over.dif.opac.add.env",
    "zolk.dif.spec.over.dif.opac", "zolk.dif.spec.weight.mult2.mask2", "zolk.dif.spec.weight.mult2.weight2",
    "zolk.dif.weight.dif", "zolk.dif.spec.weight.weight.dif.spec.weight", nullptr};
const char* const luminance_families[] = {
    "zolk.building", "zolk.building.add.env", "zolk.building.asafew.a", "zolk.dif.lum", "zolk.dif.lum.spec",
    "zolk.light.tex", "zolk.light", "zolk.particle", "zolk.unlit.tex", "zolk.unlit.vcol.tex", "zolk.lightmap",
    "zolk.interior", "zolk.flare", nullptr};
// Shared by three aux[0] rows that differ in their flavour condition.
const char* const anim_families[] = {"zolk.dif.anim", "zolk.flare", nullptr};
const char* const transition[] = {"zolk.dif.spec.weight.weight.dif.spec.weight", nullptr};
const char* const bodypaint[] = {"zolk.bodypaint", nullptr};
const char* const showroom[] = {"zolk.showroom", nullptr};
const char* const water[] = {"zolk.water", nullptr};
const char* const interior[] = {"zolk.interior", nullptr};
const char* const lamp[] = {"zolk.lamp", nullptr};
const char* const trivision[] = {"zolk.trivision", nullptr};

// The first fitting row wins. As the table stands, rows that share a family and an aux index have
// conditions that exclude each other, so order decides nothing; a new row that overlaps an earlier
// one would be hidden by it. For zolk.water, aux[3] = {30, 0.5, 2, 4} gives water_layer_0_yaw 30,
// water_layer_0_speed 0.5 and water_layer_0_scale {2, 4}.
const legacy_row_t legacy_rows[] = {
    // aux[0]
    {0, texgen_families, any_flavors,
     {{"texgen_0_gen", kind_f2, {X, Y}, 1.0f}, {"texgen_0_rot", kind_f, {Z}, 1.0f},
      {"lod_switch_distance", kind_f, {W}, lod_distance_scale}}, 3},
    {0, ZARUN_FAMILIES("zolk.dif.spec.amod.dif.spec"), any_flavors,
     {{"amod_decal_blending_factors", kind_f2, {X, Y}, 1.0f}}, 1},
    {0, ZARUN_FAMILIES("zolk.light.tex", "zolk.lightmap"), any_flavors, {{"depth_bias", kind_f, {X}, 1.0f}}, 1},
    {0, lamp, any_flavors,
     {{"sheet_frame_size_r", kind_f2, {X, Y}, 1.0f}, {"sheet_frame_size_g", kind_f2, {Z, W}, 1.0f}}, 2},
    {0, ZARUN_FAMILIES("zolk.leaves"), any_flavors, {{"shadow_offset", kind_f, {X}, 1.0f}}, 1},
    {0, anim_families, with_tg0,
     {{"texgen_0_gen", kind_f2, {X, Y}, 1.0f}, {"texgen_0_rot", kind_f, {Z}, 1.0f}}, 2},
    {0, anim_families, sheet_without_tg0,
     {{"animsheet_cfg_fps", kind_f, {X}, 1.0f}, {"animsheet_cfg_frames_row", kind_f, {Y}, 1.0f},
      {"animsheet_cfg_frames_total", kind_f, {Z}, 1.0f}}, 3},
    {0, anim_families, without_anim_flavors, {{"animation_speed", kind_f, {X}, 1.0f}}, 1},
    {0, ZARUN_FAMILIES("zolk.unlit.vcol.tex"), any_flavors,
     {{"animsheet_cfg_fps", kind_f, {X}, 1.0f}, {"animsheet_cfg_frames_row", kind_f, {Y}, 1.0f},
      {"animsheet_cfg_frames_total", kind_f, {Z}, 1.0f}}, 3},
    {0, ZARUN_FAMILIES("zolk.distort"), any_flavors, {{"distortion_strength", kind_f2, {X, Y}, 1.0f}}, 1},
    {0, ZARUN_FAMILIES("zolk.showroom", "zolk.showroom_v2"), any_flavors,
     {{"showroom_r_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {0, ZARUN_FAMILIES("zolk.sunshaft"), any_flavors, {{"sunshaft_strength", kind_f, {X}, 1.0f}}, 1},
    {0, water, any_flavors, {{"water_distances", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {0, ZARUN_FAMILIES("zolk.none"), any_flavors, {}, 0},
    {0, interior, any_flavors, {{"interior_unit_room_dimensions", kind_f2, {X, Y}, 1.0f}}, 1},
    {0, trivision, any_flavors,
     {{"trivision_column_count", kind_f, {X}, 1.0f}, {"trivision_transition_sequentiality", kind_f, {Y}, 1.0f},
      {"trivision_seam_size", kind_f, {Z}, 1.0f}}, 3},
    // aux[1]
    {1, texgen1_families, any_flavors,
     {{"texgen_1_gen", kind_f2, {X, Y}, 1.0f}, {"texgen_1_rot", kind_f, {Z}, 1.0f}}, 2},
    {1, lamp, any_flavors,
     {{"sheet_frame_size_b", kind_f2, {X, Y}, 1.0f}, {"sheet_frame_size_a", kind_f2, {Z, W}, 1.0f}}, 2},
    {1, ZARUN_FAMILIES("zolk.leaves"), any_flavors, {{"lod_selector", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {1, ZARUN_FAMILIES("zolk.unlit.vcol.tex", "zolk.dif.anim", "zolk.flare"), any_flavors,
     {{"animsheet_frame_width", kind_f, {X}, 1.0f}, {"animsheet_frame_height", kind_f, {Y}, 1.0f}}, 2},
    {1, showroom, any_flavors, {{"showroom_g_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {1, water, any_flavors, {{"water_near_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {1, interior, any_flavors, {{"interior_atlas_dimensions", kind_f2, {X, Y}, 1.0f}}, 1},
    {1, trivision, any_flavors,
     {{"trivision_pause_length", kind_f, {X}, 1.0f}, {"trivision_transition_length", kind_f, {Y}, 1.0f}}, 2},
    // aux[2]
    {2, showroom, any_flavors, {{"showroom_b_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {2, water, any_flavors, {{"water_horizon_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {2, ZARUN_FAMILIES("zolk.dif.spec.fade.dif.spec", "zolk.dif.spec.weight"), any_flavors,
     {{"far_color", kind_f3, {X, Y, Z}, per_byte}, {"far_specular_power", kind_f, {W}, per_byte}}, 2},
    {2, interior, any_flavors, {{"interior_glass_color", kind_f4, {X, Y, Z, W}, 1.0f}}, 1},
    // aux[3]
    {3,
     ZARUN_FAMILIES("zolk.dif.spec.weight.mask.dif.spec.weight", "zolk.dif.spec.weight.mult2.mask2",
                    "zolk.dif.spec.weight.mult2.weight2", "zolk.dif.spec.weight.weight.dif.spec.weight"),
     any_flavors, {{"specular_secondary", kind_f3, {X, Y, Z}, 1.0f}, {"shininess_secondary", kind_f, {W}, 1.0f}}, 2},
    {3, showroom, any_flavors, {{"showroom_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {3, water, any_flavors,
     {{"water_layer_0_yaw", kind_f, {X}, 1.0f}, {"water_layer_0_speed", kind_f, {Y}, 1.0f},
      {"water_layer_0_scale", kind_f2, {Z, W}, 1.0f}}, 3},
    // aux[4]
    {4, ZARUN_FAMILIES("zolk.showroom", "zolk.showroom_v2"), any_flavors,
     {{"showroom_speed", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {4, water, any_flavors,
     {{"water_layer_1_yaw", kind_f, {X}, 1.0f}, {"water_layer_1_speed", kind_f, {Y}, 1.0f},
      {"water_layer_1_scale", kind_f2, {Z, W}, 1.0f}}, 3},
    {4, transition, any_flavors, {{"diffuse_secondary", kind_xmat_only, {}, 1.0f}}, 1},
    // aux[5]
    {5, luminance_families, any_flavors,
     {{"luminance_output", kind_f, {X}, 1.0f}, {"luminance_night", kind_f, {Y}, 1.0f}}, 2},
    {5, bodypaint, without_flake, {{"paintjob_r_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {5, bodypaint, with_flake,
     {{"flake_uvscale", kind_f, {X}, 1.0f}, {"flake_shininess", kind_f, {Y}, 1.0f},
      {"flake_clearcoat_rolloff", kind_f, {Z}, 1.0f}, {"flake_vratio", kind_f, {W}, 1.0f}}, 4},
    {5, ZARUN_FAMILIES("zolk.dif.spec.fade.dif.spec"), any_flavors,
     {{"detail_fadeout_from", kind_f, {X}, 1.0f}, {"detail_fadeout_range", kind_f, {Y}, 1.0f},
      {"detail_blend_bias", kind_f, {Z}, 1.0f}, {"detail_uv_scale", kind_f, {W}, 1.0f}}, 4},
    {5, ZARUN_FAMILIES("zolk.dif.spec.weight.mult2"), any_flavors, {{"mult_uvscale", kind_f2, {X, Y}, 1.0f}}, 1},
    {5, ZARUN_FAMILIES("zolk.dif.spec.weight.mult2.weight2", "zolk.dif.spec.weight.mult2.mask2"), any_flavors,
     {{"mult_uvscale", kind_f2, {X, Y}, 1.0f}, {"mult_uvscale_secondary", kind_f2, {Z, W}, 1.0f}}, 2},
    {5, water, any_flavors, {{"water_mirror", kind_f, {X}, 1.0f}}, 1},
    {5, ZARUN_FAMILIES("zolk.dif.spec", "zolk.dif.spec.add.env", "zolk.decalshadow", "zolk.shadowmap", "zolk.none"),
     any_flavors, {}, 0},
    {5, transition, any_flavors, {{"heightmap_world_to_uv_scale", kind_xmat_only, {}, 1.0f}}, 1},
    // aux[6]
    {6, bodypaint, without_flake, {{"paintjob_g_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {6, bodypaint, with_flake,
     {{"flake_color", kind_f3, {X, Y, Z}, 1.0f}, {"flake_density", kind_f, {W}, 1.0f}}, 2},
    // aux[7]
    {7, bodypaint, without_flake, {{"paintjob_b_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {7, bodypaint, with_flake, {{"flip_color", kind_f3, {X, Y, Z}, 1.0f}, {"flip_strength", kind_f, {W}, 1.0f}}, 2},
    {7, ZARUN_FAMILIES("zolk.dif.spec.weight", "zolk.dif.spec.weight.weight.dif.spec.weight"), any_flavors,
     {{"heightmap_height_range", kind_xmat_only, {}, 1.0f}}, 1},
    // aux[8]
    {8, bodypaint, any_flavors, {{"paintjob_base_color", kind_f3, {X, Y, Z}, 1.0f}}, 1},
    {8, transition, any_flavors, {{"heightmap_height_range_secondary", kind_xmat_only, {}, 1.0f}}, 1},
};

#undef ZARUN_FAMILIES

// The sheet-animation flavours, tested in this order after tg0.
const char* const sheet_flavors[] = {"flipsheet", "fadesheet", "sun.bounce", "sun.direct", "sun.lucent"};
const char* const flake_flavors[] = {"flipflake", "flipflakeuv"};

// One more than the highest aux index in legacy_rows; a row for a higher index is out of reach
// until this grows too.
constexpr uint32_t aux_count = 9;

// A flavour that is not declared counts as not held. The nil test comes first so that a nil
// handle's value is not used to index the set.
bool holds(const effect_desc_t& effect, const char* flavor) {
  const xmat_flavor_handle_t handle = xmat_flavor_by_name(flavor);
  return !handle.is_nil() && effect.flavors.test(handle.value);
}

// The array length comes from the type, so flavour lists carry no closing null, unlike the family
// lists; adding one would pass null to the name lookup.
template <size_t N>
bool holds_any(const effect_desc_t& effect, const char* const (&flavors)[N]) {
  for (const char* flavor : flavors) {
    if (holds(effect, flavor)) return true;
  }
  return false;
}

bool condition_holds(flavor_condition_t condition, const effect_desc_t& effect) {
  switch (condition) {
    case with_tg0:
      return holds(effect, "tg0");
    case sheet_without_tg0:
      return !holds(effect, "tg0") && holds_any(effect, sheet_flavors);
    case without_anim_flavors:
      return !holds(effect, "tg0") && !holds_any(effect, sheet_flavors);
    case without_flake:
      return !holds_any(effect, flake_flavors);
    case with_flake:
      return holds_any(effect, flake_flavors);
    default:
      return true;
  }
}

// The aux index is compared first, which spares the name lookups for rows of other indices. A
// listed family that is not declared gives a nil handle and is passed over, so the row can still
// match through its other names.
bool row_matches(const legacy_row_t& row, uint32_t aux_index, const effect_desc_t& effect) {
  if (row.aux_index != aux_index) return false;
  bool family_listed = false;
  for (const char* const* name = row.families; *name != nullptr && !family_listed; ++name) {
    const xmat_family_handle_t family = xmat_decl_manager()->family_by_name(*name);
    family_listed = !family.is_nil() && family.value == effect.family;
  }
  return family_listed && condition_holds(row.condition, effect);
}

}  // namespace

// Records are appended to what out already holds. False can leave records of this call in it, when
// an append fails after earlier ones succeeded.
bool legacy_material_to_xmat(array_t<legacy_input_value_t>& out, const char* effect_name, uint32_t aux_index,
                             const float aux[4]) {
  effect_desc_t effect;
  if (!decode_effect_name(effect_name, effect)) msg_error("Unable to properly decode effect %s.", effect_name);
  // A failed decode is only reported above; this test ends the call. decode_effect_name also sets
  // the family to nil when flavour text is left over, so a partly understood name stops here as
  // well.
  if (effect.family == xmat_family_handle_t{}.value) {
    msg_error("Unable to decode effect family and flavors from %s.", effect_name);
    return false;
  }
  // Refused without a message, unlike an index in range that the effect has no row for.
  if (aux_index >= aux_count) return false;

  const legacy_row_t* row = nullptr;
  for (const legacy_row_t& candidate : legacy_rows) {
    if (row_matches(candidate, aux_index, effect)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) {
    msg_error("Effect %s does not support aux[%u] input.", effect_name, aux_index);
    return false;
  }
  // Such an input has no legacy source, so the vector must be empty: {0, NaN, 0, 0} passes and
  // appends nothing, {0, 0.5, 0, 0} is an error. NaN needs its own test because it compares
  // unequal to 0.
  if (row->entry_count == 1 && row->entries[0].kind == kind_xmat_only) {
    for (int i = 0; i < 4; ++i) {
      if (aux[i] != 0.0f && !std::isnan(aux[i])) {
        msg_error("Effect %s uses XMAT-only input '%s' as aux[%u].", effect_name, row->entries[0].input, aux_index);
        return false;
      }
    }
    return true;
  }
  for (uint32_t e = 0; e < row->entry_count; ++e) {
    const legacy_entry_t& entry = row->entries[e];
    legacy_input_value_t record;
    record.input = xmat_input_by_name(entry.input).value;
    // Picks the member that belongs to the kind; a single float is treated as an array of one, so
    // one loop fills them all.
    float* field = entry.kind == kind_f    ? &record.value_f
                   : entry.kind == kind_f2 ? record.value_f2
                   : entry.kind == kind_f3 ? record.value_f3
                                           : record.value_f4;
    // For zolk.dif.spec.weight, aux[2] = {255, 0, 255, 51} is scaled by per_byte: far_color
    // becomes about {1, 0, 1} and far_specular_power, taken from W, about 0.2.
    for (uint8_t c = 0; c < entry.kind; ++c) field[c] = aux[entry.components[c]] * entry.scale;
    if (out.append(record) == nullptr) return false;
  }
  return true;
}

}  // namespace zarun
