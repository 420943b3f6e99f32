/*
 * Completes the map point graph in two passes, first adding points for the prefab nodes, then
 * writing turn values into the visual flags. The second pass needs the first, because the new
 * centre gets a turn value from its node points. Links are indices into the shared array, so new
 * points go at its end and existing links keep their meaning. The second pass reads positions and
 * changes only flags, so the order of points does not affect it.
 */
#include "map_points.h"

#include <cmath>

#include "curve_geometry.h"

namespace zarun {
namespace {

// The point where two node points' X count as one.
constexpr float centre_snap_distance = 0.01f;

// A zero vector gives components that are not numbers, which turn_value passes on to its caller.
zfb_vec3_t unit(const zfb_vec3_t& v) { return vec3_scale(1.0f / std::sqrt(vec3_dot(v, v)), v); }

// The turn value of one pair of neighbours of a point at `at`, or a value
// that is not a number.
float turn_value(const zfb_vec3_t& at, const zfb_vec3_t& a, const zfb_vec3_t& b) {
  // The path runs from b through the point to a, and s halves its change of direction, so c is the
  // cosine of half that change. A bend of 45 degrees gives tan(22.5) = 0.414, hence 105 once
  // truncated.
  const zfb_vec3_t u = unit(vec3_sub(a, at));
  const zfb_vec3_t w = unit(vec3_sub(at, b));
  const zfb_vec3_t s = unit(vec3_add(w, u));
  float c = vec3_dot(s, u);
  // Rounding can push c just past 1 on a straight pass, where acos would return no number and the
  // pair would be lost.
  if (c < -1.0f) c = -1.0f;
  if (c > 1.0f) c = 1.0f;
  float v = std::tan(std::acos(c));
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v * 255.0f;
}

uint32_t larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

bool add_node_map_points(array_dyn_t<zfb_map_point_t>& points, const array_t<zfb_node_t>& nodes) {
  for (const zfb_map_point_t& point : points) {
    if ((point.nav_flags & map_nav_node_point) != 0) return true;
  }
  const uint32_t node_count = static_cast<uint32_t>(nodes.size());
  // Six nodes fill the centre's neighbour list, and their bits stay below 0x100.
  if (nodes.size() < 2 || nodes.size() > map_max_nodes) return true;
  const uint32_t base = static_cast<uint32_t>(points.size());
  const bool has_centre = node_count > 2;
  if (!points.append_default(node_count + (has_centre ? 1 : 0))) return false;
  const uint32_t centre_index = base + node_count;
  zfb_vec3_t sum = {0, 0, 0};
  for (uint32_t i = 0; i < node_count; ++i) {
    zfb_map_point_t& point = points[base + i];
    point.position = {nodes[i].position.x, 0.0f, nodes[i].position.z};
    point.neighbour_count = 1;
    // With two nodes, i = 0 wraps around and gives 1, and i = 1 gives 0.
    point.neighbours[0] = node_count == 2 ? base + ((i - 1) & 1) : centre_index;
    point.visual_flags = map_visual_new;
    point.nav_flags = (1u << i) | map_nav_keep_visual | map_nav_node_point;
    for (uint32_t k = 0; k < base; ++k) {
      const uint32_t wanted = map_nav_keep_visual | (1u << i);
      if ((points[k].nav_flags & wanted) == wanted) {
        point.visual_flags = points[k].visual_flags & 0xFF00;
        break;
      }
    }
    if (!has_centre) continue;
    zfb_map_point_t& centre = points[centre_index];
    sum = vec3_add(sum, point.position);
    centre.neighbours[i] = base + i;
    centre.nav_flags |= (1u << i) | map_nav_node_point;
    // Node points still at 0xE00 are left out here; the two 4-bit values are maximised separately,
    // so 0x1200 and 0x2100 give 0x2200.
    if ((point.visual_flags & 0xF00) < 0xD00) {
      const uint32_t high = larger(point.visual_flags & 0xF000, centre.visual_flags & 0xF000);
      const uint32_t low = larger(point.visual_flags & 0xF00, centre.visual_flags & 0xF00);
      centre.visual_flags = (centre.visual_flags & ~0xFF00u) | high | low;
    }
  }
  if (!has_centre) return true;
  zfb_map_point_t& centre = points[centre_index];
  centre.position = vec3_scale(1.0f / static_cast<float>(node_count), sum);
  centre.neighbour_count = node_count;
  if (centre.visual_flags == 0) centre.visual_flags = map_visual_new;
  if (node_count == 3) {
    for (uint32_t k = 1; k <= 3; ++k) {
      const float x = points[base + k - 1].position.x;
      if (std::fabs(x - points[base + k % 3].position.x) < centre_snap_distance) {
        centre.position.x = x;
        break;
      }
    }
  }
  return true;
}

bool finish_map_points(array_dyn_t<zfb_map_point_t>& points, const array_t<zfb_node_t>& nodes) {
  if (!add_node_map_points(points, nodes)) return false;
  const uint64_t count = points.size();
  for (zfb_map_point_t& m : points) {
    if (m.neighbour_count <= 1 || (m.nav_flags & map_nav_keep_visual) != 0) continue;
    const uint32_t used = m.neighbour_count < 6 ? m.neighbour_count : 6;
    for (uint32_t a = 0; a < used; ++a) {
      for (uint32_t b = a + 1; b < used; ++b) {
        if (m.neighbours[a] >= count || m.neighbours[b] >= count) continue;
        const float value = turn_value(m.position, points[m.neighbours[a]].position, points[m.neighbours[b]].position);
        // This must come before the cast, since converting such a value to an integer is
        // undefined.
        if (std::isnan(value)) continue;
        const uint32_t turn = static_cast<uint32_t>(value);
        const uint32_t current = m.visual_flags & map_visual_turn_mask;
        // Zero counts as unset, so OR either stores the first value or changes nothing: 105, 0, 40
        // ends as 40.
        if (turn == 0 || current == 0) {
          m.visual_flags |= turn;
        } else {
          m.visual_flags = (m.visual_flags & ~map_visual_turn_mask) | (turn < current ? turn : current);
        }
      }
    }
  }
  return true;
}

}  // namespace zarun
