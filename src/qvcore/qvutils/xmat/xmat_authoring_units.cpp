/*
 * Describes the attributes of the authoring units to the unit system, so that files holding them
 * can be loaded. Each table names the members of its class, their kind and, for pointers, the unit
 * class they point to. Groups, flavours, vertex attributes and effects are linked, while
 * modifiers, render passes and render states are owned by the unit that lists them.
 */
#include "qvcore/qvutils/xmat/xmat_authoring_units.h"

#include "qvcore/qvutils/xmat/xmat_decl_units.h"

namespace zarun {

namespace {

// The attribute tables below take the addresses of these constants, so they stand at namespace
// scope and not inside a function.
const pointer_attribute_extra_t any_flavor{&material_flavor_u::descriptor, 0};
const pointer_attribute_extra_t any_vas{&material_vas_u::descriptor, 0};
const pointer_attribute_extra_t any_effect{&zolk_effect_u::descriptor, 0};
const pointer_attribute_extra_t any_flavor_group{&maya_flavor_group_u::descriptor, 0};
const pointer_attribute_extra_t any_vas_modifier{&maya_vas_modifier_u::descriptor, 0};
const pointer_attribute_extra_t any_render_state{&maya_effect_render_state_u::descriptor, 0};
const pointer_attribute_extra_t any_render_pass{&maya_effect_render_pass_u::descriptor, 0};

}  // namespace

// The attribute names repeat the member names of the class; a member renamed in the header needs
// the same change here.
ZARUN_UNIT_DEFINE(maya_flavor_group, unit_t,
                  ZARUN_UNIT_ATTR(ui_name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(flavors, unit_attr_link_array, &any_flavor))

ZARUN_UNIT_DEFINE(maya_vas_modifier, unit_t,
                  ZARUN_UNIT_ATTR(vas, unit_attr_link, &any_vas),
                  ZARUN_UNIT_ATTR(flavor_requirements, unit_attr_link_array, &any_flavor))

ZARUN_UNIT_DEFINE(maya_effect_render_state, unit_t,
                  ZARUN_UNIT_ATTR(cgfx_ufs_path, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(flavor_requirements, unit_attr_link_array, &any_flavor))

ZARUN_UNIT_DEFINE(maya_effect_render_pass, unit_t,
                  ZARUN_UNIT_ATTR(cg_ufs_path, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(vs_entry_point, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(fs_entry_point, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(defines, unit_attr_string_array, nullptr),
                  ZARUN_UNIT_ATTR(render_states, unit_attr_owner_array, &any_render_state))

ZARUN_UNIT_DEFINE(maya_zolk_effect_data, unit_t,
                  ZARUN_UNIT_ATTR(flavor_groups, unit_attr_link_array, &any_flavor_group),
                  ZARUN_UNIT_ATTR(vas_modifiers, unit_attr_owner_array, &any_vas_modifier),
                  ZARUN_UNIT_ATTR(render_passes, unit_attr_owner_array, &any_render_pass),
                  ZARUN_UNIT_ATTR(effect, unit_attr_link, &any_effect))

}  // namespace zarun
