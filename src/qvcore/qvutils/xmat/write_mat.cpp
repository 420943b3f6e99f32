/*
 * Turns a material in memory into the text of a runtime material file. write_mat composes the
 * effect name, asks the declaration manager which inputs and samplers the effect's flavours admit,
 * then walks the declarations by index, sending inputs through write_input and writing the sampler
 * blocks itself. A value that cannot be written ends the work with false and leaves the text so
 * far in the output, while a failed append in a sampler block is remembered and writing goes on.
 * The running manager must be the one the material was sized from, since both are read with the
 * same indexes.
 */
#include "qvcore/qvutils/xmat/write_mat.h"

#include <cfloat>
#include <cmath>

#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/srgb.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

namespace zarun {

namespace {

// Filter codes 0 to 2; other codes (3: not given) write no line.
const char* const filter_names[] = {"nearest", "linear", "none"};

// Address codes 0 to 5; repeat (0) is the runtime's default and writes no line.
const char* const address_names[] = {"", "clamp", "clamp", "clamp_to_border", "mirror", "mirror_once"};
constexpr uint32_t address_mirror_clamp_to_edge = 6;

// Gives an empty text rather than null for a code outside the table, so callers can look at the
// first character without a null test.
const char* filter_name(uint32_t code) { return code < std::size(filter_names) ? filter_names[code] : ""; }

// A quoted value of the runtime text ends at a double quote and its items
// at line ends, so such texts would not read back as they were.
bool text_is_writable(const mstring_t& text) {
  for (uint32_t i = 0; i < text.length(); ++i) {
    // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 text, do not count as
    // negative numbers below 0x20: 0xC3 is 195 and passes.
    const auto c = static_cast<unsigned char>(text.c_str()[i]);
    if (c == '"' || c < 0x20 || c == 0x7F) {
      msg_error("Material text '%s' holds a double quote or a control character.", text.c_str());
      return false;
    }
  }
  return true;
}

// Looks at the first count values alone, since the ones after them are not written.
bool all_finite(const float* values, uint32_t count, const mstring_t& name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      msg_error("Material input %s has a value that is not a finite number.", name.c_str());
      return false;
    }
  }
  return true;
}

// Brighter colours keep their intensity: scaled into [0, 1] for the
// decoding and back after it. A component that is not a number is never
// the largest.
void linearize_color(float* rgb) {
  float largest = -FLT_MAX;
  for (int i = 0; i < 3; ++i) {
    if (rgb[i] > largest) largest = rgb[i];
  }
  // A colour within range is divided by 1 and so decoded as it stands. For (2, 1, 0) the largest
  // is 2, the decoder sees (1, 0.5, 0) and its results are doubled, so red comes out as 2 again.
  if (largest < 1.0f) largest = 1.0f;
  const vec_t<float, 3> linear = srgb_to_linear({rgb[0] / largest, rgb[1] / largest, rgb[2] / largest});
  rgb[0] = largest * linear.x;
  rgb[1] = largest * linear.y;
  rgb[2] = largest * linear.z;
}

// The input's float components: the slot's when it holds the declared
// type, else the declaration's default. False for a slot of another type.
bool float_components(const xmat_decl_manager_t::xmat_input_decl_t& decl, const xmat_input_t* slot, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = decl.default_value[i];
  if (slot == nullptr) return true;
  if (slot->value_type() != decl.type) return false;
  switch (decl.type) {
    case xmat_input_type_float:
      out[0] = static_cast<const xmat_input_f_t*>(slot)->value;
      return true;
    case xmat_input_type_float2: {
      const vec_t<float, 2>& v = static_cast<const xmat_input_f2_t*>(slot)->value;
      out[0] = v.x;
      out[1] = v.y;
      return true;
    }
    case xmat_input_type_float3: {
      const vec_t<float, 3>& v = static_cast<const xmat_input_f3_t*>(slot)->value;
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      return true;
    }
    // Reached for float4. Strings and integers must not come here, as the cast would then read an
    // object of another layout; write_input handles both before it calls.
    default: {
      const vec_t<float, 4>& v = static_cast<const xmat_input_f4_t*>(slot)->value;
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      out[3] = v.w;
      return true;
    }
  }
}

bool write_input(const xmat_decl_manager_t::xmat_input_decl_t& decl, const xmat_input_t* slot, mstring_t& out) {
  const char* name = decl.name.c_str();
  // The casts below trust the type of the declaration, so a slot made by the setter of another
  // type is refused before any of them runs.
  if (slot != nullptr && slot->value_type() != decl.type) return false;
  switch (decl.type) {
    case xmat_input_type_string: {
      const mstring_t& text = slot != nullptr ? static_cast<const xmat_input_str_t*>(slot)->value : decl.default_text;
      // An empty substance is left out and still counts as written; any other empty text gets its
      // line with an empty pair of quotes.
      if (text.length() == 0 && string_equals(decl.name, "substance")) return true;
      if (!text_is_writable(text)) return false;
      return out.append_format("\t%s : \"%s\"\n", name, text.c_str());
    }
    case xmat_input_type_int: {
      const int32_t value = slot != nullptr ? static_cast<const xmat_input_int_t*>(slot)->value : decl.default_int;
      return out.append_format("\t%s : %d\n", name, value);
    }
    default:
      break;
  }
  float v[4];
  if (!float_components(decl, slot, v)) return false;
  // Relies on the four float types having consecutive codes: float gives 1 and float3 gives 3.
  const uint32_t count = decl.type - xmat_input_type_float + 1;
  // Only the first three components are decoded, so the fourth value of a float4 colour is written
  // as it is. The finite test comes after this and therefore covers the decoded numbers too.
  if (count >= 3 && decl.is_color) linearize_color(v);
  if (!all_finite(v, count, decl.name)) return false;
  switch (count) {
    case 1:
      return out.append_format("\t%s : %f\n", name, v[0]);
    case 2:
      return out.append_format("\t%s : { %f , %f }\n", name, v[0], v[1]);
    case 3:
      return out.append_format("\t%s : { %f , %f , %f }\n", name, v[0], v[1], v[2]);
    default:
      return out.append_format("\t%s : { %f , %f , %f , %f }\n", name, v[0], v[1], v[2], v[3]);
  }
}

bool contains(const array_t<uint8_t>& list, uint8_t value) {
  for (const uint8_t item : list) {
    if (item == value) return true;
  }
  return false;
}

}  // namespace

const char* sampler_address_name(uint32_t code) {
  if (code < std::size(address_names)) return address_names[code];
  if (code == address_mirror_clamp_to_edge) msg_warning("A_MIRROR_CLAMP_TO_EDGE is not supported.");
  return "";
}

bool write_mat(const xmat_t& material, mstring_t& out) {
  const xmat_decl_manager_t& manager = *xmat_decl_manager();
  (void)out.assign_cstr("");
  string_dyn_t effect_name;
  if (!compose_effect_name(material.effect, effect_name)) return false;
  bool ok = out.append_format("effect : \"%s.rfx\" {\n", effect_name.c_str());

  array_dyn_t<xmat_input_handle_t> used_inputs;
  manager.collect_effect_inputs(used_inputs, material.effect);
  array_dyn_t<uint8_t> used_samplers;
  manager.collect_effect_samplers(used_samplers, material.effect);
  // One flag per declaration, so an input that several entries of the family admit is still
  // written once, and in handle order rather than in the family's order.
  array_dyn_t<bool> input_used;
  if (!input_used.append_n(manager.inputs.size(), false)) return false;
  for (const xmat_input_handle_t input : used_inputs) input_used[input.value] = true;

  for (uint64_t i = 0; i < manager.inputs.size(); ++i) {
    const xmat_input_t* slot = material.inputs[i].get();
    // An input the effect uses but the material does not set is written with its declared default;
    // one the material sets is written even if the effect does not use it.
    if (!input_used[i] && slot == nullptr) continue;
    const xmat_decl_manager_t::xmat_input_decl_t& decl = manager.inputs[i];
    if (decl.type < xmat_input_type_string || decl.type > xmat_input_type_int) return false;
    if (!write_input(decl, slot, out)) return false;
  }

  // The bound keeps the index within the 8 bits that sampler lists store.
  for (uint64_t i = 0; i < manager.samplers.size() && i < xmat_max_indexed; ++i) {
    const auto index = static_cast<uint8_t>(i);
    const xmat_sampler_t& sampler = material.samplers[i];
    const mstring_t& name = manager.samplers[i].name;
    if (!contains(used_samplers, index)) {
      if (sampler.value.length() != 0)
        msg_warning("Material effect %s defines sampler %s, that is not used by the shader.", effect_name.c_str(),
                    name.c_str());
      continue;
    }
    const mstring_t& source = sampler.value.length() != 0 ? sampler.value : manager.samplers[i].default_path;
    if (!text_is_writable(source)) return false;
    ok = out.append_format("\ttexture : \"%s\" {\n\t\tsource : \"%s\"\n", name.c_str(), source.c_str()) && ok;
    // The settings describe the material's own texture object after it was resolved. With the
    // declared default in use, or no image path yet, the block ends after its source line.
    if (sampler.value.length() == 0 || sampler.map_path.length() == 0) {
      ok = out.append_format("\t}\n") && ok;
      continue;
    }
    // The address names are asked for one after the other, so that an
    // unsupported mode warns as soon as the test reaches it.
    const bool is_default = filter_name(sampler.min_filter)[0] == '\0' &&
                            filter_name(sampler.mag_filter)[0] == '\0' &&
                            filter_name(sampler.mip_filter)[0] == '\0' &&
                            sampler_address_name(sampler.u_address)[0] == '\0' &&
                            sampler_address_name(sampler.v_address)[0] == '\0' &&
                            sampler_address_name(sampler.w_address)[0] == '\0' &&
                            sampler.aniso == xmat_aniso_not_given;
    // Holds for filters at 3, addresses at 0 and anisotropy at 255, for instance; one short line
    // then stands for all the settings.
    if (is_default) {
      ok = out.append_format("\t\tsampler : default\n\t}\n") && ok;
      continue;
    }
    const struct {
      const char* key;
      const char* value;
    } settings[] = {
        {"min_filter", filter_name(sampler.min_filter)},       {"mag_filter", filter_name(sampler.mag_filter)},
        {"mip_filter", filter_name(sampler.mip_filter)},       {"u_address", sampler_address_name(sampler.u_address)},
        {"v_address", sampler_address_name(sampler.v_address)}, {"w_address", sampler_address_name(sampler.w_address)},
    };
    // Empty names write no line: with min_filter 1, v_address 3 and the rest not given, the block
    // gets "min_filter : linear" and "v_address : clamp_to_border".
    for (const auto& setting : settings) {
      if (setting.value[0] != '\0') ok = out.append_format("\t\t%s : %s\n", setting.key, setting.value) && ok;
    }
    if (sampler.aniso == 0) {
      ok = out.append_format("\t\taniso : disabled\n") && ok;
    } else if (sampler.aniso != xmat_aniso_not_given) {
      ok = out.append_format("\t\taniso : %u\n", static_cast<unsigned>(sampler.aniso)) && ok;
    }
    ok = out.append_format("\t}\n") && ok;
  }
  // The append stands before the test of ok, here and above, so that it runs even after an earlier
  // one failed.
  return out.append_format("}") && ok;
}

}  // namespace zarun
