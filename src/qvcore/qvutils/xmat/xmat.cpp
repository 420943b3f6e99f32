/*
 * Holds the values of one material and hands them out by declaration handle. The constructor sizes
 * both arrays from the running manager, so handles and sampler indexes serve directly as
 * positions. Input setters go through replace_slot, which swaps in a new object of the setter's
 * type, and getters go through typed_input, which checks that type before the cast. The lookups at
 * the end pass straight to the running manager and need one to exist.
 */
#include "qvcore/qvutils/xmat/xmat.h"

#include "qvcore/fatal/fatal.h"

namespace zarun {

namespace {

constexpr const char* xmat_source = "qvcore/qvutils/xmat/xmat";

// The new value object, stored in place of whatever the slot held.
template <typename T>
T& replace_slot(array_dyn_t<auto_ptr_t<xmat_input_t>>& inputs, xmat_input_handle_t input, bool is_locked) {
  auto_ptr_t<xmat_input_t>& slot = inputs[input.value];
  T* value = new T();
  value->is_locked = is_locked;
  // Frees the previous object through its virtual destructor, so its type need not match T. The
  // slot owns the new one, and the returned reference lasts until the slot is set again.
  slot.reset(value);
  return *value;
}

}  // namespace

xmat_t::xmat_t() {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  // Must come before the manager's arrays are read for their sizes.
  ZARUN_CHECK(manager != nullptr, xmat_source, "A material needs a running material system.");
  // Exactly one slot per declaration.
  if (inputs.reserve(manager->inputs.size())) (void)inputs.append_default(manager->inputs.size());
  if (samplers.reserve(manager->samplers.size())) (void)samplers.append_default(manager->samplers.size());
}

void xmat_t::set_input_str(xmat_input_handle_t input, bool is_locked, const char* value) {
  (void)replace_slot<xmat_input_str_t>(inputs, input, is_locked).value.assign_cstr(value);
}

void xmat_t::set_input_f(xmat_input_handle_t input, bool is_locked, float value) {
  replace_slot<xmat_input_f_t>(inputs, input, is_locked).value = value;
}

void xmat_t::set_input_f2(xmat_input_handle_t input, bool is_locked, vec_t<float, 2> value) {
  replace_slot<xmat_input_f2_t>(inputs, input, is_locked).value = value;
}

namespace {

// The fields of a colour input (three or four channels); the palette list is
// copied.
template <typename T, typename V>
void set_colour(T& slot, V value, bool palette_only, const array_t<string_dyn_t>& palette_ufs_paths) {
  slot.value = value;
  slot.palette_only = palette_only;
  slot.palette_ufs_paths.release();
  (void)slot.palette_ufs_paths.append_block_copy(palette_ufs_paths);
}

}  // namespace

// The slot's previous object is already freed when the list is copied, so the list passed in must
// not be the one held by this same slot.
void xmat_t::set_input_f3(xmat_input_handle_t input, bool is_locked, vec_t<float, 3> value, bool palette_only,
                          const array_t<string_dyn_t>& palette_ufs_paths) {
  set_colour(replace_slot<xmat_input_f3_t>(inputs, input, is_locked), value, palette_only, palette_ufs_paths);
}

void xmat_t::set_input_f4(xmat_input_handle_t input, bool is_locked, vec_t<float, 4> value, bool palette_only,
                          const array_t<string_dyn_t>& palette_ufs_paths) {
  set_colour(replace_slot<xmat_input_f4_t>(inputs, input, is_locked), value, palette_only, palette_ufs_paths);
}

void xmat_t::set_input_int(xmat_input_handle_t input, bool is_locked, int32_t value) {
  replace_slot<xmat_input_int_t>(inputs, input, is_locked).value = value;
}

void xmat_t::set_sampler(uint8_t sampler, bool is_locked, const char* value) {
  // Unlike an input, a sampler is changed in place: the image path, filters and addresses taken
  // from an earlier texture object stay until something else sets them.
  xmat_sampler_t& slot = samplers[sampler];
  slot.is_locked = is_locked;
  (void)slot.value.assign_cstr(value);
}

bool xmat_t::has_input(xmat_input_handle_t input) const { return static_cast<bool>(inputs[input.value]); }

// Setting an empty path therefore counts as having no value.
bool xmat_t::sampler_has_value(uint8_t sampler) const { return samplers[sampler].value.length() != 0; }

const xmat_input_t& xmat_t::typed_input(xmat_input_handle_t input, uint8_t type) const {
  const xmat_input_t* slot = inputs[input.value].get();
  // Makes the casts in the getters valid: a null slot or an object of another setter stops here.
  ZARUN_CHECK(slot != nullptr && slot->value_type() == type, xmat_source,
              "Input %u of the material holds no value of type %u.", input.value, type);
  return *slot;
}

float xmat_t::get_input_f(xmat_input_handle_t input) const {
  return static_cast<const xmat_input_f_t&>(typed_input(input, xmat_input_type_float)).value;
}

vec_t<float, 3> xmat_t::get_input_f3(xmat_input_handle_t input) const {
  return static_cast<const xmat_input_f3_t&>(typed_input(input, xmat_input_type_float3)).value;
}

// The reference points into the slot's object and ends with the next set of that input.
const mstring_t& xmat_t::get_input_str(xmat_input_handle_t input) const {
  return static_cast<const xmat_input_str_t&>(typed_input(input, xmat_input_type_string)).value;
}

xmat_flavor_handle_t xmat_flavor_by_name(const char* name) { return xmat_decl_manager()->flavor_by_name(name); }

xmat_input_handle_t xmat_input_by_name(const char* name) { return xmat_decl_manager()->input_by_name(name); }

bool xmat_input_is_color(xmat_input_handle_t input) { return xmat_decl_manager()->inputs[input.value].is_color; }

}  // namespace zarun
