#pragma once
// Materials in memory: an effect (a family and a flavour set) with values
// for the declared inputs and textures for the declared samplers. An xmat_t
// holds one input slot per input declaration, indexed by the input handle,
// and one sampler per sampler declaration, indexed by the sampler index, so
// it must be created while the material system runs and destroyed before it
// stops.
//
// An input slot holds null (the material does not set the input) or an
// owned value object laid out by the type of the setter that made it; the
// caller picks the setter that matches the declaration's type
// (xmat_input_decl_type). A handle or index outside the arrays is the
// array's fatal "Index outside array boundaries".

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/collections/effect_desc.h"
#include "qvcore/math/vec.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// The value object of one input slot.
struct xmat_input_t {
  virtual ~xmat_input_t() = default;
  // The xmat_input_type_t of the setter that made it.
  virtual uint8_t value_type() const = 0;
  // An auto material may not override a locked value.
  bool is_locked = false;
};

struct xmat_input_str_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_string; }
  string_dyn_t value;
};
struct xmat_input_f_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_float; }
  float value = 0.0f;
};
struct xmat_input_f2_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_float2; }
  vec_t<float, 2> value{};
};
struct xmat_input_f3_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_float3; }
  vec_t<float, 3> value{};
  bool palette_only = false;
  array_dyn_t<string_dyn_t> palette_ufs_paths;
};
struct xmat_input_f4_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_float4; }
  vec_t<float, 4> value{};
  bool palette_only = false;
  array_dyn_t<string_dyn_t> palette_ufs_paths;
};
struct xmat_input_int_t final : xmat_input_t {
  uint8_t value_type() const override { return xmat_input_type_int; }
  int32_t value = 0;
};

// Filter codes of texture objects.
inline constexpr uint32_t xmat_filter_not_given = 3;
// The anisotropy of a texture object that gives none.
inline constexpr uint8_t xmat_aniso_not_given = 255;

// One sampler of a material: the texture object it uses and what texture
// resolution takes from that object.
struct xmat_sampler_t {
  bool is_locked = false;
  string_dyn_t value;     // resource path of the texture object; empty: none set
  string_dyn_t map_path;  // image path of the resolved texture object; empty until resolved
  uint32_t min_filter = xmat_filter_not_given;  // 0 nearest, 1 linear, 3 not given
  uint32_t mag_filter = xmat_filter_not_given;
  uint32_t mip_filter = xmat_filter_not_given;  // 1 trilinear, 2 no mipmaps, 3 not given
  uint32_t u_address = 0;  // 0 repeat, 1 clamp, 2 clamp_to_edge, 3 clamp_to_border, 4 mirror, ...
  uint32_t v_address = 0;
  uint32_t w_address = 0;
  uint8_t aniso = xmat_aniso_not_given;  // 0 off, otherwise the level
};

class xmat_t {
 public:
  // No effect (family nil, no flavour), every input slot null, every
  // sampler at its defaults; sized from the running manager.
  xmat_t();
  xmat_t(const xmat_t&) = delete;
  xmat_t& operator=(const xmat_t&) = delete;

  // Each setter makes a new value object, frees the one the slot held
  // (whatever its type) and stores the new one; lists are copied.
  void set_input_str(xmat_input_handle_t input, bool is_locked, const char* value);
  void set_input_f(xmat_input_handle_t input, bool is_locked, float value);
  void set_input_f2(xmat_input_handle_t input, bool is_locked, vec_t<float, 2> value);
  void set_input_f3(xmat_input_handle_t input, bool is_locked, vec_t<float, 3> value, bool palette_only,
                    const array_t<string_dyn_t>& palette_ufs_paths);
  void set_input_f4(xmat_input_handle_t input, bool is_locked, vec_t<float, 4> value, bool palette_only,
                    const array_t<string_dyn_t>& palette_ufs_paths);
  void set_input_int(xmat_input_handle_t input, bool is_locked, int32_t value);
  // Sets the lock and the texture path; the sampler's other fields stay.
  void set_sampler(uint8_t sampler, bool is_locked, const char* value);

  bool has_input(xmat_input_handle_t input) const;
  bool sampler_has_value(uint8_t sampler) const;
  // The value of a slot set by the matching setter; any other slot is a
  // fatal assertion.
  float get_input_f(xmat_input_handle_t input) const;
  vec_t<float, 3> get_input_f3(xmat_input_handle_t input) const;
  const mstring_t& get_input_str(xmat_input_handle_t input) const;

  effect_desc_t effect;  // the family handle and the flavour set
  array_dyn_t<auto_ptr_t<xmat_input_t>> inputs;
  array_dyn_t<xmat_sampler_t> samplers;
  string_dyn_t swatch_mesh_override_ufs_path;  // from a user material's header

 private:
  // The slot's object when it was made by the setter of `type`, else fatal.
  const xmat_input_t& typed_input(xmat_input_handle_t input, uint8_t type) const;
};

// Lookups in the running manager: the flavour or input of that name, or nil.
xmat_flavor_handle_t xmat_flavor_by_name(const char* name);
xmat_input_handle_t xmat_input_by_name(const char* name);
// Whether the input was declared as a colour (material_input_rgb or _rgba).
bool xmat_input_is_color(xmat_input_handle_t input);

}  // namespace zarun
