#pragma once
// effect_desc_t: the material system's description of an effect, an effect
// family handle followed by the set of its flavours (16 bytes, bit i for the
// flavour of handle i). A default one names no family (0xFFFFFFFF) and no
// flavour. It is a plain value: arrays and maps copy it byte for byte, and
// maps hash and compare it with the overloads in map/map_key.h.

#include <cstdint>

#include "qvcore/collections/bitmap.h"

namespace zarun {

struct effect_desc_t {
  uint32_t family = 0xFFFFFFFFu;
  bitmap_t<128> flavors;

  bool operator==(const effect_desc_t&) const = default;
};

}  // namespace zarun
