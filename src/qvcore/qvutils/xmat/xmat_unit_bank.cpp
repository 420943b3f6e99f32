/*
 * Defines a constant table holding the address of the static descriptor of every unit class in the
 * material unit system. xmat_unit_bank() pairs the table with its count, and xmat_init_in_sysfs
 * passes that pair to the unit system it creates before the declaration manager builds on it.
 */
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"

#include "qvcore/qvutils/xmat/xmat_authoring_units.h"
#include "qvcore/qvutils/xmat/xmat_decl_units.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"

namespace zarun {

// The bound comes from the header, so an extra entry fails to compile, but a missing one leaves a
// null pointer at the end without complaint. Change xmat_unit_class_count together with this list.
const unit_descriptor_t* const xmat_unit_classes[xmat_unit_class_count] = {
    &zolk_effect_names_u::descriptor,
    &zolk_effect_interface_u::descriptor,
    &xmat_auto_header_u::descriptor,
    &xmat_user_header_u::descriptor,
    &xmat_input_u::descriptor,
    &xmat_input_str_u::descriptor,
    &xmat_input_f_u::descriptor,
    &xmat_input_f2_u::descriptor,
    &xmat_input_f3_u::descriptor,
    &xmat_input_f4_u::descriptor,
    &xmat_input_int_u::descriptor,
    &xmat_sampler_u::descriptor,
    &material_flavor_u::descriptor,
    &material_input_u::descriptor,
    &material_input_f_u::descriptor,
    &material_input_f2_u::descriptor,
    &material_input_f3_u::descriptor,
    &material_input_f4_u::descriptor,
    &material_input_int_u::descriptor,
    &material_input_str_u::descriptor,
    &material_input_rgb_u::descriptor,
    &material_input_rgba_u::descriptor,
    &material_sampler_u::descriptor,
    &material_uniform_u::descriptor,
    &maya_vas_modifier_u::descriptor,
    &material_vas_u::descriptor,
    &maya_flavor_group_u::descriptor,
    &zolk_effect_u::descriptor,
    &zolk_effect_input_u::descriptor,
    &zolk_effect_sampler_u::descriptor,
    &maya_effect_render_state_u::descriptor,
    &maya_effect_render_pass_u::descriptor,
    &maya_zolk_effect_data_u::descriptor,
    &zolk_effect_alias_u::descriptor,
    &zolk_heightmap_transition_config_u::descriptor,
};

}  // namespace zarun
