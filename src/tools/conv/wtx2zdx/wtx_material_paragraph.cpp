/*
 * Translates a legacy Material paragraph into runtime material text. wtx_material_to_amat fills an
 * xmat_file_t with the effect family, the samplers and the inputs; convert_wtx_material saves that
 * as text, loads it back as an auto material, resolves its textures and writes the result. Names
 * are checked against the running material declarations, which must be set up before a conversion,
 * as otherwise samplers and inputs count as unknown. A failure travels up as false, and the output
 * is written only in the last step.
 */
#include "wtx_material_paragraph.h"

#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/material_textures.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/legacy_material.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat.h"

namespace zarun {

// Rows are found by exact name, so "reflection" and "reflection2" are separate, while "substance"
// and "matter" set the same input. The value kind has to suit the declared type of the input,
// because convert_attribute picks the setter from this column and does not ask the declarations
// for the type.
const wtx_attribute_rule_t wtx_attribute_rules[] = {
    {"diffuse", "diffuse", wtx_attribute_value_t::f3},
    {"add_ambient", "additional_ambient", wtx_attribute_value_t::f},
    {"specular", "specular", wtx_attribute_value_t::f3},
    {"shininess", "shininess", wtx_attribute_value_t::f},
    {"tint", "glass_tint_color", wtx_attribute_value_t::f3},
    {"tint_opacity", "glass_tint_opacity", wtx_attribute_value_t::f},
    {"env_factor", "env_factor", wtx_attribute_value_t::f3},
    {"reflection", "reflection", wtx_attribute_value_t::f},
    {"reflection2", "reflection_secondary", wtx_attribute_value_t::f},
    {"fresnel", "fresnel", wtx_attribute_value_t::f2},
    {"shadow_bias", "shadowmap_bias", wtx_attribute_value_t::f},
    {"queue_bias", "queue_bias", wtx_attribute_value_t::queue_bias},
    {"substance", "substance", wtx_attribute_value_t::text},
    {"matter", "substance", wtx_attribute_value_t::text},
    {"s_paint_color", nullptr, wtx_attribute_value_t::ignored},
    {"maya_visualization_mode", nullptr, wtx_attribute_value_t::ignored},
};
// Counted here because the header declares the array without a size; sizeof needs the initializer
// in view.
const uint32_t wtx_attribute_rule_count = sizeof(wtx_attribute_rules) / sizeof(wtx_attribute_rules[0]);

void xmat_file_set_input_f3_from_vector(xmat_file_t& file, xmat_input_handle_t input, const float value[3]) {
  const array_dyn_t<string_dyn_t> no_palette;
  file.set_input_f3(input, false, vec_t<float, 3>{value[0], value[1], value[2]}, false, no_palette);
}

namespace {

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The length test comes first: for a text shorter than the suffix, the comparison would begin
// before the start of the text.
bool ends_with(const char* text, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

// The declared input of that name, or nil when the declarations lack it.
xmat_input_handle_t declared_input(const char* name) {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  // Without declarations the answer is nil, which is_declared turns down, so the attribute is
  // reported as unconvertible.
  if (manager == nullptr) return xmat_input_handle_t{};
  return manager->input_by_name(name);
}

// Whether `input` is a handle of the running declarations (a translation
// may answer nil, which the engine arrays would refuse fatally).
bool is_declared(xmat_input_handle_t input) {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  // The order matters: manager must be known to be non-null before its inputs are read. With 10
  // declared inputs, a value of 9 passes and 10 does not.
  return manager != nullptr && !input.is_nil() && input.value < manager->inputs.size();
}

const wtx_attribute_rule_t* find_rule(const char* name) {
  for (uint32_t i = 0; i < wtx_attribute_rule_count; ++i) {
    if (std::strcmp(wtx_attribute_rules[i].attribute, name) == 0) return &wtx_attribute_rules[i];
  }
  return nullptr;
}

// The effect file name (ending ".rfx") and the family name (without it).
void effect_names(string_dyn_t& effect_file, string_dyn_t& family, const mstring_t& effect) {
  const char* text = effect.c_str();
  const size_t length = effect.length();
  // The two suffix tests exclude each other: "x.rfx" ends in "rfx" and not in ".fx", so their
  // order is free.
  if (ends_with(text, length, ".rfx")) {
    effect_file.assign(effect);
  } else if (ends_with(text, length, ".fx")) {
    // "dif.spec.fx" has 11 characters; the first 8 are kept, which gives "dif.spec.rfx". The
    // family below then takes 12 - 4 = 8 characters, "dif.spec".
    effect_file.format("%.*s.rfx", static_cast<int>(length - 3), text);
  } else {
    effect_file.format("%s.rfx", text);
  }
  // Relies on the branches above leaving a name that ends in ".rfx" and so has at least 4
  // characters.
  family.format("%.*s", static_cast<int>(effect_file.length() - 4), effect_file.c_str());
}

// The translation of one "aux" attribute; false when it failed (reported).
bool convert_aux(xmat_file_t& file, const wyn_attribute_t& attribute, const string_dyn_t& family,
                 const string_dyn_t& effect_file, const char* input_path) {
  const char* name = attribute.tag.c_str();
  uint32_t slot = 0;
  // "aux[5]" gives slot 5, read from the one character after the bracket; plain "aux" keeps slot
  // 0.
  if (starts_with(name, "aux[")) slot = static_cast<uint32_t>(static_cast<unsigned char>(name[4])) - '0';
  float aux[4];
  attribute.value_as_float4(aux);
  array_local_t<legacy_input_value_t, 4> records;
  // One attribute may become several inputs. The loop leaves at once when the translation failed,
  // so its records are not applied.
  bool translated = legacy_material_to_xmat(records, family.c_str(), slot, aux);
  for (const legacy_input_value_t& record : records) {
    if (!translated) break;
    const xmat_input_handle_t input{record.input};
    // Inputs set by earlier records stay in the file, but the false result fails the whole
    // paragraph, so they do not reach a written material.
    if (!is_declared(input)) {
      translated = false;
      break;
    }
    const array_dyn_t<string_dyn_t> no_palette;
    // The declared type of the input decides which member of the record is read and which setter
    // is called.
    switch (xmat_input_decl_type(input)) {
      case xmat_input_type_float:
        file.set_input_f(input, false, record.value_f);
        break;
      case xmat_input_type_float2:
        file.set_input_f2(input, false, vec_t<float, 2>{record.value_f2[0], record.value_f2[1]});
        break;
      case xmat_input_type_float3:
        xmat_file_set_input_f3_from_vector(file, input, record.value_f3);
        break;
      case xmat_input_type_float4:
        file.set_input_f4(input, false,
                          vec_t<float, 4>{record.value_f4[0], record.value_f4[1], record.value_f4[2],
                                          record.value_f4[3]},
                          false, no_palette);
        break;
      default:
        break;
    }
  }
  if (translated) return true;
  msg_error("[material] unable to convert attribute %s to new input id for effect %s in %s.", name,
            effect_file.c_str(), input_path);
  return false;
}

// After set the walk goes on, also for ignored names. After failed it goes on too, but the
// paragraph fails at its end; fatal ends the walk at once.
enum class attribute_result_t { set, failed, fatal };

attribute_result_t convert_attribute(xmat_file_t& file, const wyn_attribute_t& attribute, const file_t& output,
                                     const wtx_material_t& paragraph) {
  const char* name = attribute.tag.c_str();
  // Tested before the table so that these names get a message of their own; the table has no row
  // for them.
  if (starts_with(name, "color[")) {
    msg_error("[material] unexpected attribute %s.", name);
    return attribute_result_t::failed;
  }
  const wtx_attribute_rule_t* rule = find_rule(name);
  // Has to return before declared_input is called, because an ignored rule has a null input name.
  if (rule != nullptr && rule->value == wtx_attribute_value_t::ignored) return attribute_result_t::set;
  // A name without a rule gets the nil handle, so the one test below covers both an unknown name
  // and an undeclared input. Past that test rule is not null, which the switch relies on.
  const xmat_input_handle_t input = rule == nullptr ? xmat_input_handle_t{} : declared_input(rule->input);
  if (!is_declared(input)) {
    msg_error("[material] unable to convert attribute %s to new input id.", name);
    return attribute_result_t::failed;
  }
  float value[4];
  attribute.value_as_float4(value);
  switch (rule->value) {
    case wtx_attribute_value_t::f:
      file.set_input_f(input, false, value[0]);
      break;
    case wtx_attribute_value_t::f2:
      file.set_input_f2(input, false, vec_t<float, 2>{value[0], value[1]});
      break;
    case wtx_attribute_value_t::f3:
      xmat_file_set_input_f3_from_vector(file, input, value);
      break;
    case wtx_attribute_value_t::queue_bias: {
      int32_t bias = 0;
      // Takes the first four raw bytes instead of value[0], since this value is stored as an
      // integer and not as a float. Copying them avoids reading the buffer through an int32_t
      // pointer.
      std::memcpy(&bias, attribute.value.data, sizeof(bias));
      if (bias != 0 && bias != 2 && bias != 3 && bias != 5) {
        msg_error("%s: unexpected %s value %d in material '%s'.", fs_file_location(&output).c_str(), name, bias,
                  paragraph.alias.c_str());
        return attribute_result_t::fatal;
      }
      file.set_input_int(input, false, bias);
      break;
    }
    case wtx_attribute_value_t::text: {
      const char* data = reinterpret_cast<const char*>(attribute.value.data);
      // The text may fill the whole field without a NUL, so the search is bounded by the field
      // size and the length found is passed on as the precision.
      const size_t length = strnlen(data, wyn_value_t::data_size);
      if (length != 0) {
        string_dyn_t text;
        text.format("%.*s", static_cast<int>(length), data);
        file.set_input_str(input, false, text.c_str());
      }
      break;
    }
    // Already returned above; listed so that the switch names every value of the enum.
    case wtx_attribute_value_t::ignored:
      break;
  }
  return attribute_result_t::set;
}

// The samplers of the Texture entries; false when one cannot be named
// (reported).
bool convert_textures(xmat_file_t& file, const wtx_material_t& paragraph, const file_t& output) {
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  // The smaller of the stated count and the entries present, so that the index stays inside the
  // array: a count of 3 with 2 entries walks 2, a count of 1 with 2 entries walks 1.
  const uint64_t count =
      paragraph.texture_count < paragraph.textures.size() ? paragraph.texture_count : paragraph.textures.size();
  for (uint64_t i = 0; i < count; ++i) {
    const wtx_texture_t& texture = *paragraph.textures[i];
    // The sampler name is what follows the first colon: "texture[0]:texture_base" gives
    // "texture_base".
    const char* colon = std::strchr(texture.tag.c_str(), ':');
    if (colon == nullptr) {
      msg_error("%s: failed to extract sampler name from tag '%s'", fs_file_location(&output).c_str(),
                texture.tag.c_str());
      return false;
    }
    // A missing manager is carried on to the test below, where it gets the same message as an
    // index outside the sampler list.
    const uint8_t sampler = manager == nullptr ? xmat_no_index : manager->sampler_by_name(colon + 1);
    if (manager == nullptr || sampler >= manager->samplers.size()) {
      msg_error("%s: unknown sampler '%s' in tag '%s'", fs_file_location(&output).c_str(), colon + 1,
                texture.tag.c_str());
      return false;
    }
    string_dyn_t object_path("%s.tobj", texture.value.c_str());
    file.set_sampler(sampler, object_path.c_str());
  }
  return true;
}

}  // namespace

bool wtx_material_to_amat(xmat_file_t& file, const file_t& output, const wtx_material_t& paragraph,
                          const char* input_path) {
  string_dyn_t effect_file;
  string_dyn_t family;
  effect_names(effect_file, family, paragraph.effect);
  file.kind = xmat_file_kind_auto;
  file.effect.assign(family);
  // Textures come first, so a bad sampler ends the conversion before an attribute is looked at.
  if (!convert_textures(file, paragraph, output)) return false;
  bool failed = false;
  for (const wyn_attribute_t* attribute : paragraph.attributes) {
    // Matched by prefix and kept away from the table, because the translation of these names
    // depends on the effect family as well as on the name.
    if (starts_with(attribute->tag.c_str(), "aux")) {
      if (!convert_aux(file, *attribute, family, effect_file, input_path)) failed = true;
      continue;
    }
    const attribute_result_t result = convert_attribute(file, *attribute, output, paragraph);
    if (result == attribute_result_t::fatal) return false;
    if (result == attribute_result_t::failed) failed = true;
  }
  return !failed;
}

bool convert_wtx_material(array_t<string_dyn_t>* further_sources, file_t& output, const wtx_material_t& paragraph,
                          const char* input_path, const texture_lookup_list_t& lookup) {
  xmat_file_t file;
  // Up to the last line output serves just to name its location in messages, so an earlier failure
  // leaves its content as it was.
  if (!wtx_material_to_amat(file, output, paragraph, input_path)) return false;
  string_dyn_t amat_text;
  if (!file.save_text(amat_text)) return false;
  string_dyn_t amat_name("%s (Alias '%s' Effect '%s')", input_path, paragraph.alias.c_str(), paragraph.effect.c_str());
  auto_ptr_t<mem_file_t> amat;
  // load_amat reads from a file, so the saved text is wrapped in a memory file. From here the
  // steps are those that end auto_material_text as well: load, resolve the textures, write.
  if (!mem_file_create_over(amat, amat_text.c_str(), amat_text.length(), amat_name.c_str())) return false;

  xmat_t material;
  string_dyn_t error;
  if (!load_amat(material, error, *amat)) {
    msg_error("[material]: failed to load amat: %s.", error.c_str());
    return false;
  }
  // Comes before write_mat so that the text, and with it the hash in the material's path, is made
  // from the resolved textures.
  if (!resolve_material_textures(further_sources, material, lookup, input_path)) return false;
  string_dyn_t text;
  if (!write_mat(material, text)) return false;
  return output.write(text.c_str(), text.length());
}

}  // namespace zarun
