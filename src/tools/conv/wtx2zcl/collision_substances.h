#pragma once
// Collision substances: every collision shape and collision mesh names the
// physical substance of its surface (road, grass, ice ...) through a slot.
// The slots of one look are the model's material slots (0 to M-1) followed
// by the substances that locators name directly (M + j); a per-look table
// maps every slot to a substance code.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wtx_file.h"

namespace zarun {

// The substance codes are the positions in this table; names compare
// exactly, case included.
inline constexpr const char* collision_substance_names[] = {
    "static", "road",   "road_snow", "dirt",          "snow",    "grass", "road_dirt",
    "invis",  "ice",    "metal",     "rubber",        "rumble_stripe",    "plastic",
    "glass",  "wood",   "soft",      "road_smooth",   "road_coarse",      "gravel",
    "concrete",
};
inline constexpr uint32_t collision_substance_count =
    sizeof collision_substance_names / sizeof collision_substance_names[0];

// The used-substance entry of a locator with an empty alias.
inline constexpr uint32_t collision_no_substance = 0xFFFFFFFFu;

// The code of a substance name; false for any other text.
bool collision_substance_code(const char* name, uint32_t& code);

// The slots `resolve_collision_substances` hands out.
struct collision_slots_t {
  // The substance codes that locators name directly, each once, in the
  // order of first use (collision_no_substance for an empty alias).
  array_dyn_t<uint32_t> used;
  array_dyn_t<uint32_t> locators;  // the slot of each collision locator
  array_dyn_t<uint32_t> pieces;    // the slot of each collision piece
  uint32_t material_slots = 0;     // M: the model's material count

  // K: the substance slots per look.
  uint64_t slots_per_look() const { return material_slots + used.size(); }
};

// Gives every collision locator and every collision piece its slot. A
// locator's alias is a material alias of look 0 or a substance name (never
// both); a Convex locator passes its slot to its convex piece, and every
// other piece takes the slot of its material's alias in look 0. False after
// an error naming the collision model. The caller has checked the indices
// (convex pieces, piece indices and materials) against the model.
bool resolve_collision_substances(collision_slots_t& slots, const wtx_t& model, const wcl_t& collision);

// The substance table: for each of the first `look_count` looks, the code
// of each of its slots, look-major. A material slot takes its "substance"
// text: the STRING attribute of a Material paragraph, or the string input of
// an AutoMat paragraph's content read as a material file (which needs the
// material system). False after an error: a text that is no substance name,
// or AutoMat content that is no readable material file.
bool fill_substance_table(array_dyn_t<uint32_t>& table, const collision_slots_t& slots, const wtx_t& model,
                          uint32_t look_count);

}  // namespace zarun
