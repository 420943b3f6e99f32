#pragma once
// The navigation graph of a compiled prefab: its navigation nodes are the
// prefab's nodes and the ends of curves where lanes branch (or where a
// connection has collected its 8 curves); each connection between two
// navigation nodes lists the curves, at most 8, that lead from one to the
// other, with their summed length.
//
// The graph is found by walking the curve graph from every input lane of
// every node. The walks in progress form a stack (the last one is walked
// next), so the graph is built depth first and the navigation nodes are
// numbered in that order. A walk notices a loop by the curves that it and
// the walks it branched from have entered: since the stack is LIFO, those
// curves are the entries of one shared path, and membership is a per-curve
// counter, incremented when a walk enters a curve and restored when the walk
// is dropped, rather than a list copied at every branch.
//
// Navigation node and curve indices are stored in 16 bits in the file, and
// 0xFFFF means "none": a graph that would need the 65,536th navigation node
// fails.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "zfb_layout.h"

namespace zarun {

// The most navigation nodes one graph holds; the next fails the graph.
inline constexpr uint32_t nav_max_nodes = 0xFFFF;

// A connection in the making: the target navigation node, the summed length
// of its curves, and the curves in walking order.
struct prefab_node_connection_t {
  uint32_t target = zfb_none;
  float length = 0;
  uint32_t curve_count = 0;
  uint32_t curves[zfb_nav_max_curves] = {};
};

// A working navigation node: at a prefab node (its index) or at the end of
// a curve (the curve's index), with at most 8 outgoing connections.
struct prefab_navigational_node_t {
  bool at_curve_end = false;
  uint32_t index = 0;
  uint32_t connection_count = 0;
  prefab_node_connection_t connections[zfb_nav_max_connections];

  // Records a connection to `target` over the `curve_count` (at most 8)
  // `curves`. When one to that target exists, its length and curves are
  // replaced only by a strictly shorter length (or when either length is
  // not a number), and the result is true either way. Otherwise a
  // connection is added; false when the node already has 8.
  bool register_connection(uint32_t target, float length, const uint32_t* curves, uint32_t curve_count);
};

// Builds the graph over `curves` from the input lanes of `nodes`: working
// navigation node i (i below the node count) is prefab node i, later ones
// are curve ends in creation order; `curve_nav_nodes` gets one entry per
// curve, the navigation node at the end of the first connection that covers
// it, or zfb_none. Each curve adds the larger of its length and its chord to
// the running length of a connection. A curve whose leads-to mask has no bit
// among bits 0 to 7 ends the walk; a final curve (no next curve) targets the
// node of the lowest mask bit among bits 0 to 5, or node 0 when only bit 6
// or 7 is set. A walk that enters a curve a second time (a loop) ends
// without a message.
//
// False after an error:
//   a curve index (input lane or next curve) not below the curve count:
//     "Encountered invalid index of nav curve %u >= %zu";
//   a final curve whose mask names several nodes: "A final curve %u leads to
//     more than one node";
//   a final curve whose target is not below the node count: "[prefab] A
//     final curve %u leads to node %u, but the prefab has %u nodes";
//   a ninth target for one navigation node: "Unable to register outgoing
//     node";
//   the 65,536th navigation node: "Out of navigation_nodes entries, too many
//     nodes".
// Only the first next-count entries (at most 4) of a next list are read.
bool generate_navigation_nodes(array_dyn_t<prefab_navigational_node_t>& nav_nodes,
                               array_dyn_t<uint32_t>& curve_nav_nodes, const array_t<zfb_node_t>& nodes,
                               const array_t<zfb_curve_t>& curves);

// Fills `out` (one record per working node, already sized) from the working
// nodes: kind 1 at a curve end, 0 at a prefab node, and the low 16 bits of
// every index. Returns true.
bool pack_navigation_nodes(array_t<zfb_nav_node_t>& out, const array_t<prefab_navigational_node_t>& nav_nodes);

}  // namespace zarun
