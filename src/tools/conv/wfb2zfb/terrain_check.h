#pragma once
// The terrain point check of the prefab converter, run before the output is
// touched: within one node (or, when the node has terrain variants, within
// one variant) no two terrain points may lie closer together than 0.01.

#include "qvcore/collections/array.h"

namespace zarun {

struct wfb_node_t;

// Checks every node of the list in order. A node without variants has each
// pair of its terrain positions compared; a node with variants has the pairs
// within each variant of non-zero count compared, never positions of
// different variants nor positions outside every variant. A distance below
// the single-precision 0.01, or one that does not compare (a coordinate that
// is not a number), is an overlap. False at the first problem, after the
// error naming `input_name`:
//   "%s: detected overlapping terrain points";
//   "[prefab] %s: terrain variant %u of node %u takes the points %u to %u,
//     but the node has %u" (a range that reaches past the node's positions).
bool check_terrain_points(const array_t<wfb_node_t*>& nodes, const char* input_name);

}  // namespace zarun
