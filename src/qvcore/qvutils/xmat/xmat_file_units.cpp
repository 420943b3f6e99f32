/*
 * Defines the attribute tables of the material file units and the hooks that run after a unit is
 * loaded. The auto header's hook rewrites its effect name, while the record hooks turn a name into
 * an input handle or sampler index through the running declaration manager. A failed lookup is not
 * an error at this stage: the hook stores the unresolved value and load_xmat_file refuses the
 * record later.
 */
#include "qvcore/qvutils/xmat/xmat_file_units.h"

#include "qvcore/fatal/fatal.h"
#include "qvcore/qvutils/xmat/effect_name_normalize.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

namespace zarun {

// No return statement follows, so the macro must not come back.
unit_t* xmat_input_u::clone() const {
  ZARUN_FATAL("qvcore/qvutils/xmat/xmat_units", "Can not clone instance of abstract class xmat_input_u.");
}

// Runs before load_xmat_file copies `effect` out of the header, so an auto material in memory
// already carries the normalised name.
bool xmat_auto_header_u::post_load() {
  normalize_effect_name(effect);
  return true;
}

// True does not mean that the name was found. A misspelt name leaves 0xFFFFFFFF in `input`, as
// does a missing manager.
bool xmat_input_u::post_load() {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  input = manager != nullptr ? manager->input_by_name(name.c_str()).value : xmat_unresolved_input;
  return true;
}

// Any previous index is overwritten, and without a manager it becomes 255, which load_xmat_file
// rejects.
bool xmat_sampler_u::post_load() {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  sampler = manager != nullptr ? manager->sampler_by_name(name.c_str()) : xmat_unresolved_sampler;
  return true;
}

// The tables below name the fields that are read and written. The resolved `input` and `sampler`
// fields are left out on purpose, since handles are only meaningful to the manager that gave them
// out.
ZARUN_UNIT_DEFINE(xmat_user_header, unit_t,
                  ZARUN_UNIT_ATTR(effect, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(swatch_mesh_override_ufs_path, unit_attr_string, nullptr))

ZARUN_UNIT_DEFINE(xmat_auto_header, unit_t,
                  ZARUN_UNIT_ATTR(effect, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(ref_umat_ufs_path, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(ref_umat_ufs_path_secondary, unit_attr_string, nullptr))

ZARUN_UNIT_DEFINE_ABSTRACT(xmat_input, unit_t,
                           ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                           ZARUN_UNIT_ATTR(is_locked, unit_attr_bool, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_str, xmat_input_u, ZARUN_UNIT_ATTR(value, unit_attr_string, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_f, xmat_input_u, ZARUN_UNIT_ATTR(value, unit_attr_float, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_f2, xmat_input_u, ZARUN_UNIT_ATTR(value, unit_attr_float2, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_f3, xmat_input_u,
                  ZARUN_UNIT_ATTR(value, unit_attr_float3, nullptr),
                  ZARUN_UNIT_ATTR(palette_only, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(palette_ufs_paths, unit_attr_string_array, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_f4, xmat_input_u,
                  ZARUN_UNIT_ATTR(value, unit_attr_float4, nullptr),
                  ZARUN_UNIT_ATTR(palette_only, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(palette_ufs_paths, unit_attr_string_array, nullptr))
ZARUN_UNIT_DEFINE(xmat_input_int, xmat_input_u, ZARUN_UNIT_ATTR(value, unit_attr_int32, nullptr))

ZARUN_UNIT_DEFINE(xmat_sampler, unit_t,
                  ZARUN_UNIT_ATTR(name, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(is_locked, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(value, unit_attr_string, nullptr))

}  // namespace zarun
