#pragma once
// Authoring data for an outside modelling package, which the effect
// declaration file may carry. The tools load these units with the file and
// never interpret them; the classes exist so that such a file loads.

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"

namespace zarun {

class maya_flavor_group_u : public unit_t {
  ZARUN_UNIT_CLASS(maya_flavor_group_u)
  string_dyn_t ui_name;
  array_dyn_t<link_ptr_t<unit_t>> flavors;  // material_flavor units
};

class maya_vas_modifier_u : public unit_t {
  ZARUN_UNIT_CLASS(maya_vas_modifier_u)
  link_ptr_t<unit_t> vas;                               // a material_vas unit
  array_dyn_t<link_ptr_t<unit_t>> flavor_requirements;  // material_flavor units
};

class maya_effect_render_state_u : public unit_t {
  ZARUN_UNIT_CLASS(maya_effect_render_state_u)
  string_dyn_t cgfx_ufs_path;
  array_dyn_t<link_ptr_t<unit_t>> flavor_requirements;  // material_flavor units
};

class maya_effect_render_pass_u : public unit_t {
  ZARUN_UNIT_CLASS(maya_effect_render_pass_u)
  string_dyn_t cg_ufs_path;
  string_dyn_t vs_entry_point;
  string_dyn_t fs_entry_point;
  array_dyn_t<string_dyn_t> defines;
  array_dyn_t<unit_ptr_t> render_states;  // owned maya_effect_render_state units
};

class maya_zolk_effect_data_u : public unit_t {
  ZARUN_UNIT_CLASS(maya_zolk_effect_data_u)
  array_dyn_t<link_ptr_t<unit_t>> flavor_groups;  // maya_flavor_group units
  array_dyn_t<unit_ptr_t> vas_modifiers;          // owned maya_vas_modifier units
  array_dyn_t<unit_ptr_t> render_passes;          // owned maya_effect_render_pass units
  link_ptr_t<unit_t> effect;                      // a zolk_effect unit
};

}  // namespace zarun
