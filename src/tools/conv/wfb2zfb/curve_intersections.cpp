#include "curve_intersections.h"

#include <bit>
#include <cmath>

#include "curve_geometry.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

constexpr const char* source_path = "tools/conv/wfb2zfb/curve_intersections";

constexpr uint32_t segment_count = 10;
constexpr float segment_fraction = 0.1f;
constexpr float crossing_height = 4.0f;
constexpr float crossing_min_det = 0.001f;
// A crossing this close to either end of either curve is none at all.
constexpr float crossing_near_start = 0.001f;
constexpr float crossing_near_end = 0.999f;
constexpr float separation_distance_squared = 16.0f;  // more than 4 apart
constexpr float split_link_max_length = 5.0f;
constexpr uint32_t join_link_moves = 4;
constexpr float near_parallel_dot = 0.49999997f;  // 60 degrees or less apart
// A chain holds the curve, at most 7 single successors, or at most 6 and a
// final list of up to 4.
constexpr uint32_t chain_capacity = 1 + 6 + 4;

template <typename T>
void append_or_die(array_t<T>& array, const T& value) {
  if (__builtin_expect(array.append(value) == nullptr, 0)) {
    ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  }
}

template <typename T>
void reserve_or_die(array_t<T>& array, uint64_t count) {
  if (__builtin_expect(!array.reserve(count), 0)) {
    ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  }
}

// The curve records with what the walks need of each, worked out once.
struct curve_set_t {
  const array_t<zfb_curve_t>& records;
  array_dyn_t<zfb_vec3_t> d0, d1;  // the end directions scaled by L/3
  uint32_t step_limit = 0;         // of a separation walk with steps of 0.1
  // What all the walks of one search may still take, in steps and curves
  // passed (see intersection_walk_budget).
  uint64_t budget = intersection_walk_budget;

  explicit curve_set_t(const array_t<zfb_curve_t>& curves) : records(curves) {
    reserve_or_die(d0, curves.size());
    reserve_or_die(d1, curves.size());
    for (const zfb_curve_t& curve : curves) {
      zfb_vec3_t a, b;
      curve_end_directions(curve, a, b);
      d0.append(a);
      d1.append(b);
    }
    step_limit = curve_separation_step_limit(curves, separation_step);
  }

  zfb_vec3_t point(uint32_t c, float distance) const {
    const zfb_curve_t& curve = records[c];
    return bezier_point(curve.start, d0[c], curve.end, d1[c], curve_param_at(curve, distance));
  }
  void evaluate(zfb_vec3_t& position, zfb_vec3_t& tangent, uint32_t c, float distance) const {
    const zfb_curve_t& curve = records[c];
    evaluate_curve(position, tangent, curve.start, d0[c], curve.end, d1[c], curve_param_at(curve, distance));
  }
};

// The 11 ends of a curve's 10 segments: the points at s_k / L with s_0 = 0
// and s_(k+1) = s_k + L x 0.1, accumulated in single precision.
struct curve_polyline_t {
  zfb_vec3_t points[segment_count + 1];
};

void build_polyline(curve_polyline_t& polyline, const zfb_curve_t& curve, const zfb_vec3_t& d0,
                    const zfb_vec3_t& d1) {
  const float step = curve.length * segment_fraction;
  float s = 0.0f;
  for (uint32_t k = 0; k <= segment_count; ++k) {
    polyline.points[k] = bezier_point(curve.start, d0, curve.end, d1, curve_param_at(curve, s));
    s = s + step;
  }
}

bool outside_unit_interval(float value) { return !(value >= 0.0f && value <= 1.0f); }

bool intersect_polylines(zfb_vec3_t& point, const curve_polyline_t& a, const curve_polyline_t& b) {
  for (uint32_t i = 0; i < segment_count; ++i) {
    const zfb_vec3_t& a0 = a.points[i];
    const zfb_vec3_t& a1 = a.points[i + 1];
    for (uint32_t j = 0; j < segment_count; ++j) {
      const zfb_vec3_t& b0 = b.points[j];
      const zfb_vec3_t& b1 = b.points[j + 1];
      if (std::fabs(a0.y - b0.y) > crossing_height || std::fabs(a1.y - b1.y) > crossing_height) continue;
      const float dax = a1.x - a0.x, daz = a1.z - a0.z;
      const float dbx = b1.x - b0.x, dbz = b1.z - b0.z;
      const float ex = a0.x - b0.x, ez = a0.z - b0.z;
      const float det = dbz * dax - dbx * daz;
      if (std::fabs(det) < crossing_min_det) continue;
      const float u = (dbx * ez - dbz * ex) / det;
      const float v = (dax * ez - daz * ex) / det;
      if (outside_unit_interval(u) || outside_unit_interval(v)) continue;
      const uint32_t last = segment_count - 1;
      if ((i == 0 && u < crossing_near_start) || (j == 0 && v < crossing_near_start) ||
          (i == last && u > crossing_near_end) || (j == last && v > crossing_near_end)) {
        return false;
      }
      point = {a0.x + u * dax, (a0.y + a1.y + b0.y + b1.y) / 4.0f, a0.z + u * daz};
      return true;
    }
  }
  return false;
}

// advance_along_curves, adding the number of curves it passed to `passed`.
bool advance(uint32_t& c, float& d, const array_t<zfb_curve_t>& curves, float delta, uint64_t& passed) {
  const uint64_t max_moves = curves.size();
  uint64_t moves = 0;
  struct count_t {
    uint64_t& total;
    const uint64_t& moves;
    ~count_t() { total += moves; }
  } count{passed, moves};
  d = d + delta;
  while (!(d >= 0.0f)) {
    const zfb_curve_t& curve = curves[c];
    if (curve.previous_count == 0 || moves == max_moves) {
      d = 0.0f;
      return false;
    }
    ++moves;
    c = curve.previous[0];
    d = d + curves[c].length;
  }
  while (d > curves[c].length) {
    const zfb_curve_t& curve = curves[c];
    if (curve.next_count == 0 || moves == max_moves) {
      d = curve.length;
      return false;
    }
    ++moves;
    d = d - curve.length;
    c = curve.next[0];
  }
  return true;
}

float larger(float a, float b) { return a < b ? b : a; }

// The walk of curve_pair_separation. It ends after the set's step limit, or
// when it has used up the set's budget (each step and each curve passed
// counts one); at least one step is taken.
float separation_walk(curve_set_t& set, uint32_t a, uint32_t b, float da, float db, float h) {
  const array_t<zfb_curve_t>& curves = set.records;
  uint64_t used = 0;
  struct charge_t {
    curve_set_t& set;
    const uint64_t& used;
    ~charge_t() { set.budget -= used < set.budget ? used : set.budget; }
  } charge{set, used};
  const float step = std::fabs(h);
  uint32_t ca = a, cb = b;
  float hb = h;
  float walked = 0.0f;
  for (uint32_t steps = 0;;) {
    zfb_vec3_t pa, pb;
    if (walked == 0.0f) {
      zfb_vec3_t ta, tb;
      set.evaluate(pa, ta, ca, da);
      set.evaluate(pb, tb, cb, db);
      if (vec3_dot(tb, ta) < 0.0f) hb = -hb;
    } else {
      // The tangents matter only before the first step.
      pa = set.point(ca, da);
      pb = set.point(cb, db);
    }
    if (vec3_distance_squared(pa, pb) > separation_distance_squared) return walked;
    const uint32_t was_a = ca, was_b = cb;
    const uint32_t was_da = std::bit_cast<uint32_t>(da), was_db = std::bit_cast<uint32_t>(db);
    const bool moved_a = advance(ca, da, curves, h, used);
    const bool moved_b = advance(cb, db, curves, hb, used);
    if (ca == cb) return larger(curves[a].length, curves[b].length);
    walked = walked + step;
    if (!moved_a && !moved_b) return walked;
    ++used;
    if (++steps >= set.step_limit || used >= set.budget) return walked;
    if (walked != 0.0f && ca == was_a && cb == was_b && std::bit_cast<uint32_t>(da) == was_da &&
        std::bit_cast<uint32_t>(db) == was_db) {
      // Neither position moves any more (a distance too large for the step
      // to change it): every further step repeats this one, so only the
      // count of what is walked goes on, up to the limit.
      for (; steps < set.step_limit && used < set.budget; ++steps, ++used) walked = walked + step;
      return walked;
    }
  }
}

// The curves' parameters at the place, one per slot.
void place_params(array_dyn_t<float>& params, const inter_struct_t& place, const array_t<zfb_curve_t>& curves) {
  params.clear();
  for (uint32_t curve : place.curves) append_or_die(params, curve_closest_param(curves[curve], place.position));
}

float measure_extent(curve_set_t& set, const inter_struct_t& place, const array_t<float>& params, bool forward,
                     bool backward) {
  const array_t<zfb_curve_t>& curves = set.records;
  float extent = 0.0f;
  const uint64_t n = place.curves.size();
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t ci = place.curves[i];
    const float di = params[i] * curves[ci].length;
    for (uint64_t j = i + 1; j < n; ++j) {
      const uint32_t cj = place.curves[j];
      const float dj = params[j] * curves[cj].length;
      if (forward) extent = larger(extent, separation_walk(set, ci, cj, di, dj, separation_step));
      if (backward) extent = larger(extent, separation_walk(set, ci, cj, di, dj, -separation_step));
    }
  }
  return extent;
}

struct dfs_frame_t {
  uint32_t place;
  uint32_t slot;
};

// collect_linked_intersections with its working storage: `visited` holds a
// stamp per place, and a place whose stamp is `stamp` is not entered again.
void collect_below(array_t<uint32_t>& list, const array_t<inter_struct_t>& places, uint32_t root,
                   array_t<uint32_t>& visited, uint32_t stamp, array_t<dfs_frame_t>& stack) {
  visited[root] = stamp;
  stack.clear();
  append_or_die(stack, dfs_frame_t{root, 0});
  while (!stack.empty()) {
    dfs_frame_t& frame = stack[stack.size() - 1];
    const inter_struct_t& place = places[frame.place];
    if (frame.slot == place.links.size()) {
      stack.resize(stack.size() - 1);
      continue;
    }
    const uint32_t link = place.links[frame.slot++];
    if (link == zfb_none || visited[link] == stamp) continue;
    visited[link] = stamp;
    append_or_die(list, link);
    append_or_die(stack, dfs_frame_t{link, 0});
  }
}

// A place with the given curves, no links, no parent, no flags and no class.
inter_struct_t* add_place(array_dyn_t<inter_struct_t>& places, const zfb_vec3_t& position, const uint32_t* curves,
                          uint32_t count) {
  inter_struct_t* place = places.append_move(inter_struct_t{});
  if (place == nullptr) ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  place->position = position;
  reserve_or_die(place->curves, count);
  reserve_or_die(place->links, count);
  for (uint32_t k = 0; k < count; ++k) {
    place->curves.append(curves[k]);
    place->links.append(zfb_none);
  }
  return place;
}

// Splits (next curves) or joins (previous curves): a curve with several adds
// a place unless one of them already belongs to a place of the list. The
// index tells, per curve, the place it belongs to and its first slot there
// (a curve belongs to at most one place of each list).
void find_branchings(array_dyn_t<inter_struct_t>& places, array_dyn_t<uint32_t>& place_of, array_dyn_t<uint32_t>& slot_of,
                     const array_t<zfb_curve_t>& curves, bool splits) {
  const uint32_t n = static_cast<uint32_t>(curves.size());
  place_of.clear();
  slot_of.clear();
  if (!place_of.append_n(n, zfb_none) || !slot_of.append_n(n, zfb_none)) {
    ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  }
  for (uint32_t c = 0; c < n; ++c) {
    const zfb_curve_t& curve = curves[c];
    const uint32_t count = splits ? curve.next_count : curve.previous_count;
    const uint32_t* list = splits ? curve.next : curve.previous;
    if (count <= 1) continue;
    bool taken = false;
    for (uint32_t k = 0; k < count; ++k) taken = taken || place_of[list[k]] != zfb_none;
    if (taken) continue;
    const uint32_t index = static_cast<uint32_t>(places.size());
    inter_struct_t* place = add_place(places, splits ? curve.end : curve.start, list, count);
    if (!splits) {
      const uint32_t first_class = curve_class(curves[list[0]]);
      bool same = true;
      for (uint32_t k = 1; k < count; ++k) same = same && curve_class(curves[list[k]]) == first_class;
      place->curve_class = same ? first_class : zfb_none;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (place_of[list[k]] != zfb_none) continue;  // listed twice: the first slot counts
      place_of[list[k]] = index;
      slot_of[list[k]] = k;
    }
  }
}

// A split whose first curve comes from a single short curve of another split
// hangs below that split.
void link_splits(array_t<inter_struct_t>& splits, const array_t<uint32_t>& split_of, const array_t<uint32_t>& slot_of,
                 const array_t<zfb_curve_t>& curves) {
  for (uint32_t r = 0; r < splits.size(); ++r) {
    const zfb_curve_t& first = curves[splits[r].curves[0]];
    if (first.previous_count != 1) continue;
    const uint32_t p = first.previous[0];
    if (!(curves[p].length <= split_link_max_length)) continue;
    const uint32_t s = split_of[p];
    if (s == zfb_none) continue;
    splits[s].links[slot_of[p]] = r;
    splits[r].parent = s;
  }
}

// A join whose first curve leads, through at most 4 single links, into a
// curve of another join hangs below that join.
void link_joins(array_t<inter_struct_t>& joins, const array_t<uint32_t>& join_of, const array_t<uint32_t>& slot_of,
                const array_t<zfb_curve_t>& curves) {
  const uint32_t count = static_cast<uint32_t>(joins.size());
  for (uint32_t r = 0; r < count; ++r) {
    for (uint32_t s = 0; s < count; ++s) {
      if (joins[r].curve_class != zfb_none && joins[s].curve_class != zfb_none) continue;
      uint32_t c = joins[r].curves[0];
      for (uint32_t move = 0; move < join_link_moves; ++move) {
        if (curves[c].next_count != 1) break;
        const uint32_t next = curves[c].next[0];
        if (join_of[next] == s) {
          joins[s].links[slot_of[next]] = r;
          joins[r].parent = s;
        }
        if (joins[r].parent != zfb_none) break;
        c = next;
        if (curve_class(curves[c]) == 0) break;
        if (move >= 1 && curves[c].previous_count != 1) break;
      }
    }
  }
}

// Chains of every curve, `curve_chain_levels` forward or backward, stored
// in fixed slots.
struct curve_chains_t {
  array_dyn_t<uint32_t> entries;  // chain_capacity per curve
  array_dyn_t<uint8_t> sizes;

  void build(const array_t<zfb_curve_t>& curves, int32_t steps) {
    const uint64_t n = curves.size();
    reserve_or_die(entries, n * chain_capacity);
    reserve_or_die(sizes, n);
    array_dyn_t<uint32_t> chain;
    for (uint32_t c = 0; c < n; ++c) {
      chain.clear();
      collect_curve_chain(chain, curves, c, steps);
      sizes.append(static_cast<uint8_t>(chain.size()));
      for (uint32_t k = 0; k < chain_capacity; ++k) entries.append(k < chain.size() ? chain[k] : zfb_none);
    }
  }
  const uint32_t* chain(uint32_t c) const { return entries.data() + uint64_t{c} * chain_capacity; }
  uint32_t size(uint32_t c) const { return sizes[c]; }
};

// Marks curve i's chain in `marks` with stamp i + 1.
void mark_chain(array_t<uint32_t>& marks, const curve_chains_t& chains, uint32_t i) {
  const uint32_t* chain = chains.chain(i);
  for (uint32_t k = 0; k < chains.size(i); ++k) marks[chain[k]] = i + 1;
}

bool chain_marked(const array_t<uint32_t>& marks, const curve_chains_t& chains, uint32_t j, uint32_t i) {
  const uint32_t* chain = chains.chain(j);
  for (uint32_t k = 0; k < chains.size(j); ++k) {
    if (marks[chain[k]] == i + 1) return true;
  }
  return false;
}

// Whether every height of a lies more than 4 from every height of b: then no
// segment pair of the two passes the height test. (Rounded differences keep
// the order of the exact ones, so this never skips a pair the test keeps.)
// A height that is not a number fails every comparison of the test, so a
// curve with one is always tested in full.
struct height_range_t {
  float low, high;
  bool known;
};

height_range_t polyline_heights(const curve_polyline_t& polyline) {
  height_range_t range = {polyline.points[0].y, polyline.points[0].y, true};
  for (const zfb_vec3_t& p : polyline.points) {
    if (std::isnan(p.y)) range.known = false;
    if (p.y < range.low) range.low = p.y;
    if (p.y > range.high) range.high = p.y;
  }
  return range;
}

bool heights_apart(const height_range_t& a, const height_range_t& b) {
  if (!a.known || !b.known) return false;
  return a.low - b.high > crossing_height || b.low - a.high > crossing_height;
}

void find_crossings(array_dyn_t<inter_struct_t>& crossings, const curve_set_t& set) {
  const array_t<zfb_curve_t>& curves = set.records;
  const uint32_t n = static_cast<uint32_t>(curves.size());
  curve_chains_t forward, backward;
  forward.build(curves, curve_chain_levels);
  backward.build(curves, -curve_chain_levels);
  array_dyn_t<curve_polyline_t> polylines;
  array_dyn_t<height_range_t> heights;
  reserve_or_die(polylines, n);
  reserve_or_die(heights, n);
  for (uint32_t c = 0; c < n; ++c) {
    curve_polyline_t polyline;
    build_polyline(polyline, curves[c], set.d0[c], set.d1[c]);
    polylines.append(polyline);
    heights.append(polyline_heights(polyline));
  }
  array_dyn_t<uint32_t> forward_marks, backward_marks;
  if (!forward_marks.append_n(n, 0) || !backward_marks.append_n(n, 0)) {
    ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  }
  for (uint32_t i = 0; i < n; ++i) {
    mark_chain(forward_marks, forward, i);
    mark_chain(backward_marks, backward, i);
    for (uint32_t j = i + 1; j < n; ++j) {
      if (chain_marked(backward_marks, backward, j, i) || chain_marked(forward_marks, forward, j, i)) continue;
      if (heights_apart(heights[i], heights[j])) continue;
      zfb_vec3_t point;
      if (!intersect_polylines(point, polylines[i], polylines[j])) continue;
      const uint32_t pair[2] = {i, j};
      add_place(crossings, point, pair, 2);
    }
  }
}

void flag_near_parallel(array_t<inter_struct_t>& crossings, const array_t<zfb_curve_t>& curves) {
  for (inter_struct_t& crossing : crossings) {
    zfb_vec3_t ta, tb;
    curve_closest_param(curves[crossing.curves[0]], crossing.position, &ta);
    curve_closest_param(curves[crossing.curves[1]], crossing.position, &tb);
    if (vec3_dot(ta, tb) >= near_parallel_dot) crossing.flags |= intersection_near_parallel;
  }
}

}  // namespace

bool check_curve_links(const array_t<zfb_curve_t>& curves) {
  const uint64_t n = curves.size();
  bool good = true;
  for (uint64_t c = 0; c < n; ++c) {
    const zfb_curve_t& curve = curves[c];
    struct list_t {
      const char* name;
      const uint32_t (&entries)[4];
      uint32_t count;
    };
    const list_t lists[2] = {{"next", curve.next, curve.next_count}, {"previous", curve.previous, curve.previous_count}};
    for (const list_t& list : lists) {
      // Nothing reads past a list's count; a zeroed record has 0 for it.
      if (list.count == 0) continue;
      const uint32_t used = zfb_used_count(list.entries);
      if (list.count != used) {
        msg_error("[prefab] Curve %u has %u %s curves but a count of %u.", unsigned(c), used, list.name, list.count);
        good = false;
        continue;
      }
      for (uint32_t k = 0; k < list.count; ++k) {
        if (list.entries[k] == zfb_none) {
          msg_error("[prefab] Curve %u lists an unused %s curve before a used one.", unsigned(c), list.name);
          good = false;
          break;
        }
        if (list.entries[k] >= n) {
          msg_error("[prefab] Curve %u: %s curve %u is not below the curve count %u.", unsigned(c), list.name,
                    list.entries[k], unsigned(n));
          good = false;
          break;
        }
      }
    }
  }
  return good;
}

bool intersect_curve_pair(zfb_vec3_t& point, const zfb_curve_t& a, const zfb_curve_t& b) {
  curve_polyline_t pa, pb;
  zfb_vec3_t d0, d1;
  curve_end_directions(a, d0, d1);
  build_polyline(pa, a, d0, d1);
  curve_end_directions(b, d0, d1);
  build_polyline(pb, b, d0, d1);
  return intersect_polylines(point, pa, pb);
}

void collect_curve_chain(array_dyn_t<uint32_t>& list, const array_t<zfb_curve_t>& curves, uint32_t curve,
                         int32_t steps) {
  append_or_die(list, curve);
  uint32_t n = steps < 0 ? 0u - static_cast<uint32_t>(steps) : static_cast<uint32_t>(steps);
  if (n == 0) return;
  for (;;) {
    const zfb_curve_t& record = curves[curve];
    const uint32_t count = steps > 0 ? record.next_count : record.previous_count;
    const uint32_t* entries = steps > 0 ? record.next : record.previous;
    if (count == 0) return;
    for (uint32_t k = 0; k < count; ++k) append_or_die(list, entries[k]);
    if (count >= 2) return;
    curve = entries[0];
    if (--n == 0) return;
  }
}

bool curves_share_chain(const array_t<zfb_curve_t>& curves, uint32_t a, uint32_t b, int32_t steps) {
  if (a == b) return true;
  array_dyn_t<uint32_t> chain_a, chain_b;
  collect_curve_chain(chain_a, curves, a, steps);
  collect_curve_chain(chain_b, curves, b, steps);
  for (uint32_t x : chain_a) {
    if (chain_b.find(x) != chain_b.npos) return true;
  }
  return false;
}

bool advance_along_curves(uint32_t& curve, float& distance, const array_t<zfb_curve_t>& curves, float delta) {
  uint64_t passed = 0;
  return advance(curve, distance, curves, delta, passed);
}

uint32_t curve_separation_step_limit(const array_t<zfb_curve_t>& curves, float step) {
  double total = 0.0;
  for (const zfb_curve_t& curve : curves) {
    if (std::isfinite(curve.length)) total += std::fabs(double{curve.length});
  }
  const double limit = std::ceil(total / std::fabs(double{step})) + double(curves.size()) + 1.0;
  if (!(limit < double{separation_max_steps})) return separation_max_steps;
  return static_cast<uint32_t>(limit);
}

float curve_pair_separation(const array_t<zfb_curve_t>& curves, uint32_t a, uint32_t b, float distance_a,
                            float distance_b, float step) {
  curve_set_t set(curves);
  set.step_limit = curve_separation_step_limit(curves, step);
  set.budget = UINT64_MAX;
  return separation_walk(set, a, b, distance_a, distance_b, step);
}

float measure_intersection_extent(const inter_struct_t& place, const array_t<zfb_curve_t>& curves, bool forward,
                                  bool backward) {
  curve_set_t set(curves);
  array_dyn_t<float> params;
  place_params(params, place, curves);
  return measure_extent(set, place, params, forward, backward);
}

void collect_linked_intersections(array_dyn_t<uint32_t>& list, const array_t<inter_struct_t>& places,
                                  uint32_t place) {
  array_dyn_t<uint32_t> visited;
  array_dyn_t<dfs_frame_t> stack;
  if (!visited.append_n(places.size(), 0)) {
    ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
  }
  collect_below(list, places, place, visited, 1, stack);
}

bool compute_curve_intersections(array_dyn_t<zfb_intersection_t>& out, const array_t<zfb_curve_t>& curves) {
  if (curves.empty()) return true;
  curve_set_t set(curves);

  array_dyn_t<inter_struct_t> splits, joins, crossings;
  array_dyn_t<uint32_t> split_of, split_slot, join_of, join_slot;
  find_branchings(splits, split_of, split_slot, curves, true);
  find_branchings(joins, join_of, join_slot, curves, false);
  find_crossings(crossings, set);
  link_splits(splits, split_of, split_slot, curves);
  link_joins(joins, join_of, join_slot, curves);
  flag_near_parallel(crossings, curves);

  out.clear();
  uint64_t slots = 0;
  for (const array_t<inter_struct_t>* list : {&splits, &joins, &crossings}) {
    for (const inter_struct_t& place : *list) slots += place.curves.size();
  }
  reserve_or_die(out, 2 * slots);

  struct kind_t {
    const array_t<inter_struct_t>& places;
    uint32_t kind;  // 0: the crossing's own flags
    bool forward, backward;
  };
  const kind_t kinds[3] = {
      {splits, intersection_split, true, false},
      {joins, intersection_join, false, true},
      {crossings, 0, true, true},
  };
  array_dyn_t<uint32_t> members, visited;
  array_dyn_t<dfs_frame_t> stack;
  array_dyn_t<float> params;
  uint32_t stamp = 0;
  for (const kind_t& kind : kinds) {
    visited.clear();
    if (!visited.append_n(kind.places.size(), 0)) {
      ZARUN_FATAL(source_path, "[prefab] out of memory while searching curve intersections");
    }
    for (uint32_t r = 0; r < kind.places.size(); ++r) {
      const inter_struct_t& root = kind.places[r];
      if (root.parent != zfb_none) continue;
      const uint32_t cluster_kind = kind.kind != 0 ? kind.kind : root.flags;
      members.clear();
      append_or_die(members, r);
      collect_below(members, kind.places, r, visited, ++stamp, stack);
      const uint64_t first = out.size();
      uint32_t count = 0;
      for (uint32_t m : members) {
        const inter_struct_t& member = kind.places[m];
        place_params(params, member, curves);
        const float extent = measure_extent(set, member, params, kind.forward, kind.backward);
        const float d = std::sqrt(vec3_distance_squared(member.position, root.position));
        for (uint64_t k = 0; k < member.curves.size(); ++k) {
          if (member.links[k] != zfb_none) continue;
          const uint32_t c = member.curves[k];
          zfb_intersection_t record = {c, params[k] * curves[c].length, extent, 0};
          if (d > 0.0f && kind.kind != 0) {
            if (kind.kind == intersection_split) record.distance = record.distance - d;
            if (kind.kind == intersection_join) record.distance = record.distance + d;
            record.extent = record.extent + d;
          }
          append_or_die(out, record);
          ++count;
        }
      }
      // A cluster whose places all lead on (possible only where links form
      // a cycle) has no record to carry its word.
      if (count > 0) out[first].cluster = (count << 4) | cluster_kind;
    }
  }
  return true;
}

}  // namespace zarun
