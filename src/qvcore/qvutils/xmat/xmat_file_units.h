#pragma once
// The unit classes of user and auto material files: one header unit and one
// record per input value (the subclasses of xmat_input) or texture
// (xmat_sampler).
//
// A record is tied to its declaration by name when it is loaded: the
// post-load hooks look the name up in the running declaration manager
// (xmat_decl_manager.h) and keep the input handle or sampler index, or
// leave it unresolved (0xFFFFFFFF, 255) when nothing of that name is
// declared. These fields are never written to a file, and a clone starts
// unresolved. Material files are therefore loaded only while the material
// system runs.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/units/simple_unit_impl.h"

namespace zarun {

inline constexpr uint32_t xmat_unresolved_input = 0xFFFFFFFFu;
inline constexpr uint8_t xmat_unresolved_sampler = 255;

class xmat_user_header_u : public unit_t {
  ZARUN_UNIT_CLASS(xmat_user_header_u)
  string_dyn_t effect;
  string_dyn_t swatch_mesh_override_ufs_path;
};

class xmat_auto_header_u : public unit_t {
  ZARUN_UNIT_CLASS(xmat_auto_header_u)
  string_dyn_t effect;
  string_dyn_t ref_umat_ufs_path;
  string_dyn_t ref_umat_ufs_path_secondary;

  // Rewrites `effect` into its current form (normalize_effect_name). True.
  bool post_load() override;
};

// One input value of a material file.
class xmat_input_u : public unit_t {
 public:
  using unit_self_t = xmat_input_u;
  static const unit_descriptor_t descriptor;
  static const unit_attribute_t attribute_table[];
  void dispose() override { unit_dispose_levels(this, &descriptor); }
  // Fatal: "Can not clone instance of abstract class xmat_input_u.".
  unit_t* clone() const override;
  const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
  // Resolves `input` from `name` through the declaration manager's input
  // map (unresolved when the name is not declared). True.
  bool post_load() override;

  uint32_t input = xmat_unresolved_input;  // the input handle; not an attribute
  string_dyn_t name;
  bool is_locked = false;
};

// The largest finite float: "no value given".
inline constexpr float xmat_no_float_value = 3.40282346638528859812e+38f;

class xmat_input_str_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_str_u)
  string_dyn_t value;
};
class xmat_input_f_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_f_u)
  float value = xmat_no_float_value;
};
class xmat_input_f2_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_f2_u)
  vec_t<float, 2> value{xmat_no_float_value, xmat_no_float_value};
};
class xmat_input_f3_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_f3_u)
  vec_t<float, 3> value{xmat_no_float_value, xmat_no_float_value, xmat_no_float_value};
  bool palette_only = false;
  array_dyn_t<string_dyn_t> palette_ufs_paths;
};
class xmat_input_f4_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_f4_u)
  vec_t<float, 4> value{xmat_no_float_value, xmat_no_float_value, xmat_no_float_value, xmat_no_float_value};
  bool palette_only = false;
  array_dyn_t<string_dyn_t> palette_ufs_paths;
};
class xmat_input_int_u : public xmat_input_u {
  ZARUN_UNIT_CLASS(xmat_input_int_u)
  int32_t value = INT32_MIN;
};

// One texture of a material file. Its fields lie name, value, is_locked,
// index; its attributes are written name, is_locked, value.
class xmat_sampler_u : public unit_t {
  ZARUN_UNIT_CLASS(xmat_sampler_u)
  string_dyn_t name;
  string_dyn_t value;
  bool is_locked = false;
  uint8_t sampler = xmat_unresolved_sampler;  // the sampler index; not an attribute

  // Resolves `sampler` from `name` through the declaration manager's
  // sampler map (255 when the name is not declared). True.
  bool post_load() override;
};

}  // namespace zarun
