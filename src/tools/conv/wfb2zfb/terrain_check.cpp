/*
 * Walks the nodes in list order and hands points_apart one run of positions at a time: the whole
 * node when it has no variants, otherwise the run of each variant. A variant's range is compared
 * with the node's position count first, because points_apart indexes without a test of its own.
 * The first problem ends the whole check with one error.
 */
#include "terrain_check.h"

#include <cmath>
#include <cstdint>

#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

constexpr float overlap_distance = 0.01f;

// True when no two of the `count` positions from `first` lie too close.
bool points_apart(const array_t<vec_t<float, 3>>& positions, uint64_t first, uint64_t count) {
  for (uint64_t j = first; j < first + count; ++j) {
    for (uint64_t k = j + 1; k < first + count; ++k) {
      const vec_t<float, 3>& a = positions[j];
      const vec_t<float, 3>& b = positions[k];
      const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      // The negated >= also catches a distance that is not a number; written as a plain < it would
      // let such points pass.
      if (!(std::sqrt(dx * dx + dy * dy + dz * dz) >= overlap_distance)) return false;
    }
  }
  return true;
}

}  // namespace

bool check_terrain_points(const array_t<wfb_node_t*>& nodes, const char* input_name) {
  for (uint64_t n = 0; n < nodes.size(); ++n) {
    const wfb_node_t& node = *nodes[n];
    const uint64_t point_count = node.terrain_positions.size();
    bool apart = true;
    if (node.terrain_variants.empty()) {
      apart = points_apart(node.terrain_positions, 0, point_count);
    }
    for (uint64_t v = 0; apart && v < node.terrain_variants.size(); ++v) {
      const wfb_terrain_variant_t& variant = node.terrain_variants[v];
      if (variant.point_count == 0) continue;
      // The sum is taken in 64 bits: a first point of 4294967295 and a count of 2 would wrap to 1
      // in 32 bits and pass.
      if (uint64_t{variant.first_point} + variant.point_count > point_count) {
        msg_error("[prefab] %s: terrain variant %u of node %u takes the points %u to %u, but the node has %u",
                  input_name, static_cast<uint32_t>(v), static_cast<uint32_t>(n), variant.first_point,
                  static_cast<uint32_t>(uint64_t{variant.first_point} + variant.point_count - 1),
                  static_cast<uint32_t>(point_count));
        return false;
      }
      apart = points_apart(node.terrain_positions, variant.first_point, variant.point_count);
    }
    if (!apart) {
      msg_error("%s: detected overlapping terrain points", input_name);
      return false;
    }
  }
  return true;
}

}  // namespace zarun
