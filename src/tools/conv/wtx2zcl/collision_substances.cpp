/*
 * Turns the aliases of a collision model into slot numbers, and those slots into substance codes
 * for each look. resolve_collision_substances indexes the aliases of look 0 and settles the
 * locators first, because a Convex locator decides its piece's slot through a shared map; the
 * pieces then fill what the map leaves open. fill_substance_table has to run afterwards, since it
 * reads the material count and the directly named codes left in collision_slots_t. Either one
 * stops with false at the first name it cannot resolve.
 */
#include "collision_substances.h"

#include <cstring>

#include "name_index.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_file.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"
#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

// Look 0's material list: the aliases a locator or a piece may name. A
// model without looks has none.
struct look_aliases_t {
  // Keeps pointers into the model, which must therefore outlive this object and the index built on
  // it. AutoMats win when the look has any, the same choice material_slot_code makes, so a
  // position found by alias is the position whose text is read later.
  explicit look_aliases_t(const wtx_t& model) {
    if (model.looks.empty()) return;
    const wtx_look_t& look = *model.looks[0];
    if (!look.auto_mats.empty()) {
      auto_mats = &look.auto_mats;
    } else {
      materials = &look.materials;
    }
  }

  uint64_t size() const {
    if (auto_mats != nullptr) return auto_mats->size();
    return materials != nullptr ? materials->size() : 0;
  }
  const char* operator()(uint64_t i) const {
    return auto_mats != nullptr ? (*auto_mats)[i]->alias.c_str() : (*materials)[i]->alias.c_str();
  }

  const array_dyn_t<wtx_material_t*>* materials = nullptr;
  const array_dyn_t<wtx_auto_mat_t*>* auto_mats = nullptr;
};

// Every locator and every piece looks its alias up.
using look_materials_t = name_index_t<look_aliases_t>;

// `piece_map` is indexed by piece index and arrives filled with collision_no_substance; a Convex
// locator overwrites the entry of its piece.
bool resolve_locators(collision_slots_t& slots, const look_materials_t& look, const wcl_t& collision,
                      array_dyn_t<uint32_t>& piece_map) {
  for (const wcl_locator_t* locator : collision.locators) {
    const char* alias = locator->alias.c_str();
    uint32_t code = collision_no_substance;
    // An empty alias counts as a substance without a lookup, so `code` keeps
    // collision_no_substance and gets its own entry in `used`.
    const bool substance = alias[0] == '\0' || collision_substance_code(alias, code);
    uint32_t material = 0;
    // Looked up even for a substance name, so that a name with both meanings is refused instead of
    // silently taking one.
    const bool is_material = look.find(alias, material);
    uint32_t slot = 0;
    if (!substance) {
      if (!is_material) {
        msg_error(
            "%s: Unable to find WTX material '%s' for locator '%s'. Collision locators must use materials that are "
            "assigned to exported (!) visual geometry!",
            collision.file_name.c_str(), alias, locator->name.c_str());
        return false;
      }
      slot = material;
    } else {
      if (is_material) {
        msg_error(
            "%s: locator '%s' alias '%s' is ambiguous - either substance or material. Make sure that your material "
            "names do not clash with substance names!",
            collision.file_name.c_str(), locator->name.c_str(), alias);
        return false;
      }
      // A code has one entry in `used`, and locators that share the code share the slot. With 3
      // material slots and the aliases "road", "" and "road", `used` becomes {1,
      // collision_no_substance} and the slots are 3, 4 and 3.
      uint64_t position = slots.used.find(code);
      if (position == slots.used.npos) {
        position = slots.used.size();
        if (slots.used.append(code) == nullptr) return false;
      }
      slot = static_cast<uint32_t>(slots.material_slots + position);
    }
    // Appended once per locator in list order, so a locator's index also finds its slot.
    if (slots.locators.append(slot) == nullptr) return false;
    // When two Convex locators name one piece, the later one decides.
    if (locator->shape == wcl_shape_convex) piece_map[locator->convex_piece()] = slot;
  }
  return true;
}

bool resolve_pieces(collision_slots_t& slots, const look_materials_t& look, const wcl_t& collision,
                    const array_dyn_t<uint32_t>& piece_map) {
  for (const wyn_piece_t* piece : collision.pieces) {
    uint32_t slot = piece_map[piece->index];
    // No Convex locator has claimed this piece, so the alias of its own material decides. It is
    // searched only among look 0's materials, not among the substance names.
    if (slot == collision_no_substance) {
      const char* alias = collision.materials[piece->material]->alias.c_str();
      if (!look.find(alias, slot)) {
        msg_error(
            "%s: Unable to find WTX material '%s' for piece %u. Collision meshes must use materials that are "
            "assigned to exported (!) visual geometry!",
            collision.file_name.c_str(), alias, piece->index);
        return false;
      }
    }
    if (slots.pieces.append(slot) == nullptr) return false;
  }
  return true;
}

// The "substance" text of a Material paragraph: its first attribute of that
// exact name when it holds a STRING; null otherwise.
const char* material_substance_text(const wtx_material_t& material) {
  for (const wyn_attribute_t* attribute : material.attributes) {
    if (std::strcmp(attribute->tag.c_str(), "substance") != 0) continue;
    if (attribute->value_type != wyn_value_string) return nullptr;
    return reinterpret_cast<const char*>(attribute->value.data);
  }
  return nullptr;
}

// The "substance" text of an AutoMat paragraph's content read as a material
// file, into `text` (left empty when the material sets none). False after an
// error: content that is no readable material file must not pass for a
// material without substance.
bool auto_mat_substance_text(const wtx_t& model, const wtx_look_t& look, uint32_t slot, string_dyn_t& text) {
  const string_dyn_t& content = look.auto_mats[slot]->content;
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, content.c_str(), content.length(), "<mem-file>")) return false;
  auto_ptr_t<xmat_file_t> material;
  // Without a declaration manager nothing is loaded; `material` stays null and takes the same
  // error as unreadable content.
  if (xmat_decl_manager() != nullptr) material = load_xmat_file(*file);
  if (!material) {
    msg_error("%s: look '%s' slot %u: the AutoMat content is no readable material file", model.file_name.c_str(),
              look.name.c_str(), slot);
    return false;
  }
  const xmat_input_handle_t substance = xmat_input_by_name("substance");
  for (const unit_ptr_t& record : material->inputs) {
    const xmat_input_u& input = *static_cast<const xmat_input_u*>(record.get());
    // A nil handle matches no input, which leaves `text` empty and still counts as success.
    if (substance.is_nil() || input.input != substance.value) continue;
    // The first input of that name ends the search; one that is no string leaves `text` empty.
    if (input.get_descriptor() == &xmat_input_str_u::descriptor) {
      text.assign_cstr(static_cast<const xmat_input_str_u&>(input).value.c_str());
    }
    break;
  }
  return true;
}

// The code of a material slot's substance text; 0 for no text or an empty
// one.
bool text_code(const wtx_t& model, const char* text, uint32_t& code) {
  code = 0;
  if (text == nullptr || text[0] == '\0') return true;
  if (collision_substance_code(text, code)) return true;
  msg_error("%s: invalid substance name '%s' (can't be found in /material/material.db)", model.file_name.c_str(),
            text);
  return false;
}

bool material_slot_code(const wtx_t& model, const wtx_look_t& look, uint32_t slot, uint32_t& code) {
  if (look.auto_mats.empty()) return text_code(model, material_substance_text(*look.materials[slot]), code);
  string_dyn_t text;
  return auto_mat_substance_text(model, look, slot, text) && text_code(model, text.c_str(), code);
}

}  // namespace

bool collision_substance_code(const char* name, uint32_t& code) {
  for (uint32_t i = 0; i < collision_substance_count; ++i) {
    if (std::strcmp(name, collision_substance_names[i]) == 0) {
      code = i;
      return true;
    }
  }
  return false;
}

bool resolve_collision_substances(collision_slots_t& slots, const wtx_t& model, const wcl_t& collision) {
  slots.material_slots = model.global->material_count;
  slots.used.clear();
  slots.locators.clear();
  slots.pieces.clear();
  array_dyn_t<uint32_t> piece_map;
  if (!piece_map.append_n(collision.global->piece_count, collision_no_substance)) return false;
  const look_aliases_t aliases(model);
  const look_materials_t look(aliases.size(), aliases);
  return resolve_locators(slots, look, collision, piece_map) && resolve_pieces(slots, look, collision, piece_map);
}

bool fill_substance_table(array_dyn_t<uint32_t>& table, const collision_slots_t& slots, const wtx_t& model,
                          uint32_t look_count) {
  table.clear();
  const uint64_t per_look = slots.slots_per_look();
  // Room for the whole table is reserved here, so the appends below go unchecked.
  if (!table.reserve(look_count * per_look)) return false;
  for (uint32_t l = 0; l < look_count; ++l) {
    const wtx_look_t& look = *model.looks[l];
    for (uint64_t k = 0; k < per_look; ++k) {
      uint32_t code = 0;
      // Slots past the materials have the same code in every look, and the entry of an empty alias
      // becomes 0, as for a material without text. With 3 materials and `used` = {1,
      // collision_no_substance}, a row has 5 entries ending in 1, 0, and slot 4 of look 2 lands at
      // 2 * 5 + 4 = 14.
      if (k >= slots.material_slots) {
        const uint32_t used = slots.used[k - slots.material_slots];
        code = used == collision_no_substance ? 0 : used;
      } else if (!material_slot_code(model, look, static_cast<uint32_t>(k), code)) {
        return false;
      }
      (void)table.append(code);
    }
  }
  return true;
}

}  // namespace zarun
