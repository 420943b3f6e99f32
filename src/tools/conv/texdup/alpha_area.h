#pragma once
// The area alpha method: for cut-out textures whose texels are either opaque
// or transparent, keeps the covered area of the silhouette the same from one
// mipmap level to the next. The area is estimated from 2x2 patterns of
// opaque texels; on every new level the best-placed candidate texels are
// turned opaque until its area reaches the area of the level above. The
// texture tiles: every neighbourhood wraps around the level's edges.

#include <cstdint>

#include "qvcore/collections/array.h"

namespace zarun {

// The covered area of one quarter of texel t from the block at that corner:
// t, its vertical neighbour v, its horizontal neighbour h and the diagonal d
// (kind 0: a table of the pattern; kind 1: curves of the values).
float area_corner(uint32_t kind, float t, float v, float h, float d);

// The covered area of a 2x2 block from its texels in raster order.
float area_block(uint32_t kind, float a, float b, float c, float e);

// Kind 0 ("alpha area", threshold 1.0) and kind 1 ("alphaspec area",
// threshold 32/255): change the alpha of levels 1 to n - 1 in place; colour
// is not touched. Both sides of level 0 are powers of two (other sizes are
// left alone). False when memory runs out, the alphas of the levels then
// partly changed.
bool mipgen_alpha_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height);
bool mipgen_alphaspec_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height);

}  // namespace zarun
