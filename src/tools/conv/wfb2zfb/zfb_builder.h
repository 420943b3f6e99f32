#pragma once
// The compiled prefab builder: every section of the .zfb file from a parsed
// prefab, with the map point completion, the curve intersections and the
// navigation graph, written into a file (the converter's memory file).

#include "qvcore/ufs/fs_file.h"

namespace zarun {

struct wfb_t;

// The most curves a prefab may have: the navigation records hold curve
// indices in 16 bits, 0xFFFF meaning none.
inline constexpr uint32_t prefab_max_curves = 0xFFFF;

// What the builder relies on and the reader does not check. Each problem is
// an error "[prefab] <input_name>: ..." and all of them are reported in one
// run; false when there was one:
//   a global record or header missing;
//   more than 6 nodes (the centre map point has 6 neighbour entries and
//     only bits 0 to 5 of a curve's mask name nodes);
//   more than prefab_max_curves curves;
//   a list (nodes, curves, signs, semaphores, spawn points, map points,
//     trigger points) shorter than its count in the global record;
//   a node, curve, map point or trigger point index (among the first count
//     objects) not below its count;
//   a node whose terrain normals are not as many as its positions, and global
//     terrain point or variant counts other than the sums over the first
//     node-count nodes;
//   a map point whose neighbours in use (those before the first 0xFFFFFFFF)
//     name no map point of the file's count, or a used one after a
//     0xFFFFFFFF.
bool check_prefab(const wfb_t& prefab, const char* input_name);

// Runs check_prefab and, when it passes, builds the whole file into `out`
// from its position: the records of every section, map points completed
// (finish_map_points), intersections (compute_curve_intersections) and the
// navigation graph (generate_navigation_nodes, pack_navigation_nodes). The
// names of curves, signs, trigger points and semaphore profiles are cut in
// the prefab itself to their last 12 characters before they become tokens.
// Every problem is reported and the build goes on, so one run reports all of
// them, and the whole file is written even then; false when there was one:
//   "Wrong model name (%s)", "Wrong part name (%s)" (signs);
//   "Wrong traffic semaphore profile name (%s)", "... model name (%s)",
//     "... variant name (%s)";
//   "Spawn points overlapping detected! (%s)" with the input name, once per
//     order of each pair of spawn points closer than 0.1;
//   the curve link errors of check_curve_links (the intersections and the
//     graph are then skipped);
//   "Failed to generate navigational nodes! (%s)" after the graph's own error;
//   "Failed to initialize zfb nav nodes! (%s)";
//   the header's own error when the file would pass 4 GiB, or a failed write.
// A prefab refused by check_prefab writes nothing.
bool build_compiled_prefab(file_t* out, wfb_t& prefab, const char* input_name);

}  // namespace zarun
