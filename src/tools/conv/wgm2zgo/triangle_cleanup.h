#pragma once
// Removal of zero-area triangles from a parsed geometry, for data exported
// without a degenerate-triangle check (option -discard_bad_triangles).

#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun {

// For each piece in order: a piece whose material effect begins with
// "zolk.leaves." or "zolk.dif.billb." is left alone (foliage and billboard
// cards are drawn from such triangles on purpose). Otherwise every triangle
// whose corners (single precision) give a half perimeter s with |s - a|,
// |s - b| or |s - c| below 1e-5 (or NaN) is removed, the rest kept in
// order, and the info "[wgm2zgo] %s: removed %zu degenerated triangles from
// piece %u" is reported. A piece without a FLOAT3 "_POSITION" stream or a
// triangle stream gets an error and is skipped; the conversion goes on.
// Corners must be below the piece's vertex count (check_geometry).
void discard_degenerated_triangles(wgm_t& geometry);

// Whether the triangle with these corners counts as degenerate.
bool triangle_is_degenerate(const float a[3], const float b[3], const float c[3]);

}  // namespace zarun
