#pragma once
// Where the lanes of a prefab split (a curve with several next curves), join
// (a curve with several previous curves) and cross (two unconnected curves
// over the same ground), and over what length the curves through each place
// stay close together. Neighbouring splits and neighbouring joins are grouped
// into clusters; each cluster gives one intersection record per curve that
// does not lead to another place of the cluster.
//
// Every function here expects curve records that passed check_curve_links:
// the first next-count entries of a curve's next list (and likewise of its
// previous list) are its next curves, all below the curve count. A bad index
// is a fatal assertion, never a read outside the records.
//
// The walks along the curve graph are bounded, so that prefabs with curve
// cycles (roundabouts, cycles of zero-length curves), with lengths that are
// huge or not numbers, or with links that form cycles, still finish; on
// prefabs without such things the bounds are never reached.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "zfb_layout.h"

namespace zarun {

// Flags and kinds of a place; the kind is the low part of a cluster word.
inline constexpr uint32_t intersection_split = 0x10000;
inline constexpr uint32_t intersection_join = 0x20000;
inline constexpr uint32_t intersection_near_parallel = 0x40000;

// How far the chains that keep two curves from being tested for a crossing
// reach, in single links.
inline constexpr int32_t curve_chain_levels = 7;
// The step of the walks that measure how long the curves of a place stay
// within 4 of each other.
inline constexpr float separation_step = 0.1f;
// The most steps one such walk takes, whatever the prefab.
inline constexpr uint32_t separation_max_steps = 10'000'000;
// The most steps (and curves passed) that all the walks of one search take
// together. A walk that would go past it ends there, and the walks after it
// take one step each. A generated prefab of a thousand lanes uses less than
// a tenth of it (78,000); the budget is there for records whose lengths or
// links no prefab has (walks of millions of steps along curves a billion
// long, many times over), which would otherwise keep the search busy for
// minutes.
inline constexpr uint64_t intersection_walk_budget = 1'000'000;

// The curve class compared by joins: bits 16 to 19 of the flags.
inline uint32_t curve_class(const zfb_curve_t& curve) { return (curve.flags >> 16) & 0xF; }

// One candidate place.
struct inter_struct_t {
  zfb_vec3_t position = {};
  array_dyn_t<uint32_t> curves;  // the curves through the place
  // Per curve: zfb_none, or the place (in the same list) this curve leads to
  // within the cluster.
  array_dyn_t<uint32_t> links;
  uint32_t parent = zfb_none;  // the place that links to this one
  uint32_t flags = 0;          // intersection_near_parallel for such a crossing
  uint32_t curve_class = zfb_none;  // a join's common class of its curves
};

// True when every curve's next and previous lists are usable: the count
// equals the number of entries that are not 0xFFFFFFFF, those entries come
// first, and each is below the curve count. A list with a count of 0 is never
// followed and passes whatever it holds: the record of a curve index that no
// curve of the file uses stays zeroed, its lists all 0. Otherwise false,
// after one error "[prefab] ..." per faulty list.
bool check_curve_links(const array_t<zfb_curve_t>& curves);

// Finds the places, clusters them and replaces the contents of `out` by their
// records; with no curves `out` is left as it is. All its separation walks
// share one budget of intersection_walk_budget. Returns true (running out
// of memory is a fatal assertion).
bool compute_curve_intersections(array_dyn_t<zfb_intersection_t>& out, const array_t<zfb_curve_t>& curves);

// True, with the crossing point, when the two curves cross: each is cut into
// 10 straight segments, and the first pair of segments (A's outer, B's inner)
// that crosses in the ground plane (X, Z), at heights within 4 of each other,
// decides; a crossing at the very start or end of either curve means none.
bool intersect_curve_pair(zfb_vec3_t& point, const zfb_curve_t& a, const zfb_curve_t& b);

// Appends the curve, then up to |steps| levels of single successors (steps >
// 0) or predecessors (steps <= 0), ending with the whole list at the first
// curve that has several.
void collect_curve_chain(array_dyn_t<uint32_t>& list, const array_t<zfb_curve_t>& curves, uint32_t curve,
                         int32_t steps);

// True when a and b are the same curve or their chains of `steps` share one.
bool curves_share_chain(const array_t<zfb_curve_t>& curves, uint32_t a, uint32_t b, int32_t steps);

// Moves the position `distance` along `curve` by `delta` through first next
// or first previous curves. False when it ran off the graph: the distance is
// then clamped to 0 at a start or to the length at an end. Passing more
// curves in one call than there are curves counts as running off.
bool advance_along_curves(uint32_t& curve, float& distance, const array_t<zfb_curve_t>& curves, float delta);

// How far two curves, from the given distances along them, can be walked in
// steps of `step` (the second one reversed when they start in opposite
// directions) before their points are more than 4 apart; the larger of the
// two curves' lengths when the walks meet on one curve; what was walked when
// both ran off. A walk ends after curve_separation_step_limit steps.
float curve_pair_separation(const array_t<zfb_curve_t>& curves, uint32_t a, uint32_t b, float distance_a,
                            float distance_b, float step);

// The step limit of a separation walk: ceil(total / |step|) + curve count + 1,
// where total is the sum of the finite curve lengths (their magnitudes), and
// at most separation_max_steps.
uint32_t curve_separation_step_limit(const array_t<zfb_curve_t>& curves, float step);

// The largest separation over the pairs of curves through the place, walked
// forward, backward or both, within one budget of intersection_walk_budget.
float measure_intersection_extent(const inter_struct_t& place, const array_t<zfb_curve_t>& curves, bool forward,
                                  bool backward);

// Appends the places linked below `place`, depth first in slot order
// (pre-order), each at most once and never `place` itself, so that links that
// form a cycle end too.
void collect_linked_intersections(array_dyn_t<uint32_t>& list, const array_t<inter_struct_t>& places,
                                  uint32_t place);

}  // namespace zarun
