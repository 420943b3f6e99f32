#pragma once
// Map points: a small graph of points of the prefab, each with a position,
// visual flags, navigation flags and up to 6 neighbour map points. Unless one
// of the file's map points is already a centre or node point, the prefab gets
// one node point per prefab node and, for three or more nodes, a centre point
// joined to all of them; then every point with several neighbours stores in
// the low byte of its visual flags a value that grows with the sharpness of
// the turn there.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "zfb_layout.h"

namespace zarun {

// Visual flags: bits 0 to 7 the turn value, bits 8 to 15 two 4-bit values the
// centre takes over from the node points; a new point starts at 0xE00.
inline constexpr uint32_t map_visual_turn_mask = 0xFF;
inline constexpr uint32_t map_visual_new = 0xE00;
// Navigation flags: bit i (below 6) names prefab node i; 0x100 keeps the turn
// value away from a point (and such a point lends its visual flags to the
// node points of its nodes); 0x200 marks centre and node points.
inline constexpr uint32_t map_nav_keep_visual = 0x100;
inline constexpr uint32_t map_nav_node_point = 0x200;
// A centre point holds one neighbour per node.
inline constexpr uint32_t map_max_nodes = 6;

// Appends the node points (and the centre point) when no map point has
// navigation flag 0x200 and there are 2 to 6 nodes; otherwise adds nothing
// (a prefab of more than 6 nodes is refused before it gets here). Node points
// stand at their node's X and Z with Y 0; with exactly 2 nodes each is the
// other's neighbour, otherwise each has the centre as neighbour. The centre
// is the mean of the node points; with exactly 3 nodes its X snaps to the X
// of the first pair of node points (0-1, 1-2, 2-0) whose X differ by less
// than 0.01. False when memory runs out (nothing is added then).
bool add_node_map_points(array_dyn_t<zfb_map_point_t>& points, const array_t<zfb_node_t>& nodes);

// add_node_map_points, then the turn values: for each point with more than
// one neighbour and without navigation flag 0x100, each pair of its
// neighbours gives 255 x min(1, cot(theta / 2)), theta the angle at the point
// between the directions to the two neighbours (0 for a straight pass, 255
// from a right angle on), and the low byte ends as the smallest non-zero
// value among its content and all pairs (0 when all are 0). A pair whose
// value is not a number (a neighbour at the point's position, a reversal, a
// coordinate that is not a number) is skipped, as is a neighbour entry that
// names no map point. False only when add_node_map_points runs out of
// memory (no turn value is set then).
bool finish_map_points(array_dyn_t<zfb_map_point_t>& points, const array_t<zfb_node_t>& nodes);

}  // namespace zarun
