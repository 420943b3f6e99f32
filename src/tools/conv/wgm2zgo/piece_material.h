#pragma once
// The material a piece names. The geometry reader stores a piece's material
// index as written; a piece whose index is outside the material list has the
// empty alias and effect, so every pass treats it alike and nothing reads
// past the list.

#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun {

// The piece's material, or null when its index is outside the list.
inline const wyn_material_t* piece_material(const wgm_t& geometry, const wyn_piece_t& piece) {
  return piece.material < geometry.materials.size() ? geometry.materials.data()[piece.material] : nullptr;
}

inline const char* piece_material_alias(const wgm_t& geometry, const wyn_piece_t& piece) {
  const wyn_material_t* material = piece_material(geometry, piece);
  return material != nullptr ? material->alias.c_str() : "";
}

inline const char* piece_material_effect(const wgm_t& geometry, const wyn_piece_t& piece) {
  const wyn_material_t* material = piece_material(geometry, piece);
  return material != nullptr ? material->effect.c_str() : "";
}

}  // namespace zarun
