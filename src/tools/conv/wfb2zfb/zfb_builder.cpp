/*
 * Turns a parsed prefab into the bytes of a compiled one in two passes. The checker first compares
 * the counts of the global record with the lists and tests the indices that place records, so that
 * the builder can index by them without looking again. The builder then fills one array of records
 * per section, derives further map points, intersections and navigation nodes from those arrays,
 * and writes the header and the sections through one buffer. Both classes keep a good_ flag that
 * is only ever lowered, so one run can report several problems before it fails.
 */
#include "zfb_builder.h"

#include <bit>
#include <cmath>
#include <cstdarg>

#include "curve_geometry.h"
#include "curve_intersections.h"
#include "map_points.h"
#include "navigation_graph.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/messages/messages.h"
#include "zfb_layout.h"

namespace zarun {
namespace {

// One step above the nearest float to 0.01: the squared distance below which
// two spawn points overlap.
constexpr uint32_t spawn_overlap_bits = 0x3C23D70Bu;

zfb_vec3_t vec3_of(const float (&v)[3]) { return {v[0], v[1], v[2]}; }
quat_t quat_of(const float (&q)[4]) { return {q[0], q[1], q[2], q[3]}; }

// Both arrays must have the same length N or the call does not compile, so a list in the file's
// form and its record cannot differ in size.
template <size_t N>
void copy_values(uint32_t (&to)[N], const uint32_t (&from)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

// A token of a text used whole; 0 when the text has none.
token_t whole_token(const mstring_t& text, bool& converted) {
  token_t token;
  converted = text_to_token(token, text.c_str());
  // On failure a default token replaces whatever the conversion left, so callers that ignore
  // `converted` still store a defined value.
  return converted ? token : token_t();
}

// The record arrays of one build.
struct sections_t {
  // Records of nodes, curves, map points and trigger points sit at the index the file gives them;
  // signs, semaphores and spawn points keep the order of the file's lists.
  array_dyn_t<zfb_node_t> nodes;
  array_dyn_t<zfb_curve_t> curves;
  array_dyn_t<zfb_sign_t> signs;
  array_dyn_t<zfb_semaphore_t> semaphores;
  array_dyn_t<zfb_spawn_t> spawn_points;
  array_dyn_t<zfb_map_point_t> map_points;
  array_dyn_t<zfb_trigger_point_t> trigger_points;
  array_dyn_t<zfb_intersection_t> intersections;
  array_dyn_t<prefab_navigational_node_t> nav_nodes;
  // Entry i belongs to curve record i; build() copies it into that record's nav_node.
  array_dyn_t<uint32_t> curve_nav_nodes;
  array_dyn_t<zfb_nav_node_t> packed_nav_nodes;
};

// Checks what the builder relies on: lists at least as long as their counts, and placing indices
// below them. Only a missing header or global record ends the run early, since the other checks
// read the global record; later problems are reported together.
class prefab_checker_t {
 public:
  prefab_checker_t(const wfb_t& prefab, const char* input_name) : prefab_(prefab), input_(input_name) {}

  bool run() {
    const wfb_global_t* g = prefab_.global;
    if (g == nullptr || prefab_.header == nullptr) {
      msg_error("[prefab] %s: the prefab has no header or no global record.", input_);
      return false;
    }
    if (g->node_count > map_max_nodes) {
      fail("the prefab has %u nodes; at most %u fit.", g->node_count, map_max_nodes);
    }
    if (g->nav_curve_count > prefab_max_curves) {
      fail("the prefab has %u curves; at most %u fit.", g->nav_curve_count, prefab_max_curves);
    }
    // The results kept here guard the loops below, which run to the count and not to the list's
    // size, so a short list must not be walked. Signs, semaphores and spawn points have no loop
    // here, but a short list of them still clears good_.
    const bool nodes = list_holds("nodes", prefab_.nodes.size(), g->node_count);
    const bool curves = list_holds("curves", prefab_.curves.size(), g->nav_curve_count);
    list_holds("signs", prefab_.signs.size(), g->sign_count);
    list_holds("semaphores", prefab_.semaphores.size(), g->semaphore_count);
    list_holds("spawn points", prefab_.spawn_points.size(), g->spawn_point_count);
    const bool map_points = list_holds("map points", prefab_.map_points.size(), g->map_point_count);
    const bool triggers = list_holds("trigger points", prefab_.trigger_points.size(), g->trigger_point_count);
    if (nodes) check_nodes(g->node_count, g->terrain_point_count, g->terrain_point_variant_count);
    if (curves) {
      for (uint32_t i = 0; i < g->nav_curve_count; ++i) index_below("curve", prefab_.curves[i]->index, g->nav_curve_count);
    }
    if (map_points) check_map_points(g->map_point_count);
    if (triggers) {
      for (uint32_t i = 0; i < g->trigger_point_count; ++i) {
        index_below("trigger point", prefab_.trigger_points[i]->index, g->trigger_point_count);
      }
    }
    return good_;
  }

 private:
  __attribute__((format(printf, 2, 3))) void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    string_dyn_t text(format, args);
    va_end(args);
    msg_error("[prefab] %s: %s", input_, text.c_str());
    good_ = false;
  }

  // A list longer than its count passes, and the build ignores the surplus: with a count of 3 and
  // 5 entries, the last two are left out.
  bool list_holds(const char* what, uint64_t size, uint32_t count) {
    if (size >= count) return true;
    fail("the global record counts %u %s, but the file has %u.", count, what, static_cast<uint32_t>(size));
    return false;
  }

  // The builder uses these indices as positions in arrays of exactly `count` records, so with a
  // count of 4 the index 3 passes and 4 fails.
  void index_below(const char* what, uint32_t index, uint32_t count) {
    if (index >= count) fail("%s index %u is not below the count %u.", what, index, count);
  }

  // The totals must match the global counts exactly, because the header is made from those counts
  // while write() puts out what the nodes really hold: nodes with 3 and 5 points need a count of
  // 8. They are summed in 64 bits so that a wrapped total cannot match by chance.
  void check_nodes(uint32_t count, uint32_t terrain_points, uint32_t terrain_variants) {
    uint64_t points = 0, variants = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const wfb_node_t& node = *prefab_.nodes[i];
      index_below("node", node.index, count);
      // A node record has one terrain point count for both positions and normals, so a differing
      // number of normals would shift everything written after them.
      if (node.terrain_normals.size() != node.terrain_positions.size()) {
        fail("node %u has %u terrain positions but %u normals.", node.index,
             static_cast<uint32_t>(node.terrain_positions.size()), static_cast<uint32_t>(node.terrain_normals.size()));
      }
      points += node.terrain_positions.size();
      variants += node.terrain_variants.size();
    }
    if (points != terrain_points) {
      fail("the global record counts %u terrain points, but the nodes have %llu.", terrain_points,
           static_cast<unsigned long long>(points));
    }
    if (variants != terrain_variants) {
      fail("the global record counts %u terrain point variants, but the nodes have %llu.", terrain_variants,
           static_cast<unsigned long long>(variants));
    }
  }

  // Used neighbours must come first. With a count of 5, a list starting 1, 4, none passes; 1,
  // none, 4 fails at the 4 because `ended` is already set; 1, 5 fails because 5 is not below the
  // count. The first bad entry ends the look at that point, but later points are still checked.
  void check_map_points(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const wfb_map_point_t& point = *prefab_.map_points[i];
      index_below("map point", point.index, count);
      bool ended = false;
      for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t neighbour = point.neighbours[k];
        if (neighbour == zfb_none) {
          ended = true;
        } else if (ended) {
          fail("map point %u lists neighbour %u after an unused one.", point.index, neighbour);
          break;
        } else if (neighbour >= count) {
          fail("map point %u names neighbour %u, not below the map point count %u.", point.index, neighbour, count);
          break;
        }
      }
    }
  }

  const wfb_t& prefab_;
  const char* input_;
  bool good_ = true;
};

// Needs a prefab that check_prefab accepted: the constructor dereferences the global record, and
// the build methods index by its counts. The arrays are appended to and never reset at the start,
// so one object serves one build.
class prefab_builder_t {
 public:
  prefab_builder_t(wfb_t& prefab, const char* input_name)
      : prefab_(prefab), global_(*prefab.global), input_(input_name) {}

  // The order matters: the map points are finished from the built nodes, and the navigation graph
  // reads both nodes and curves. A failing step clears good_ but does not stop the independent
  // steps after it, so their errors are reported too.
  bool build(file_t* out) {
    build_nodes();
    build_curves();
    build_signs();
    build_semaphores();
    check_spawn_points();
    build_spawn_points();
    build_map_points();
    // A prefab without its node points would pass for a complete one.
    if (!finish_map_points(s_.map_points, s_.nodes)) {
      msg_error("Failed to add the node map points! (%s)", input_);
      good_ = false;
    }
    build_trigger_points();
    // When the links are refused, intersections and navigation nodes stay empty and the curves
    // keep the zfb_none that build_curves gave them.
    if (check_curve_links(s_.curves)) {
      (void)compute_curve_intersections(s_.intersections, s_.curves);
      if (!generate_navigation_nodes(s_.nav_nodes, s_.curve_nav_nodes, s_.nodes, s_.curves)) {
        msg_error("Failed to generate navigational nodes! (%s)", input_);
        good_ = false;
      }
      for (uint64_t i = 0; i < s_.curves.size() && i < s_.curve_nav_nodes.size(); ++i) {
        s_.curves[i].nav_node = s_.curve_nav_nodes[i];
      }
    } else {
      good_ = false;
    }
    // Packing fills records that already exist, so the array is sized first. After an earlier
    // failure it is skipped, since the result is false anyway.
    if (good_ && !s_.nav_nodes.empty()) {
      if (!s_.packed_nav_nodes.append_default(s_.nav_nodes.size()) ||
          !pack_navigation_nodes(s_.packed_nav_nodes, s_.nav_nodes)) {
        msg_error("Failed to initialize zfb nav nodes! (%s)", input_);
        s_.packed_nav_nodes.clear();
        good_ = false;
      }
    }
    // write() runs before good_ is looked at, so `out` can receive bytes even from a failed build;
    // the caller must go by the result.
    return write(out) && good_;
  }

 private:
  // Terrain ranges are handed out in list order, while each record goes to its node's index. If
  // the list holds node 1 with 3 points and then node 0 with 5, record 1 starts at point 0 and
  // record 0 at point 3. write() must walk the nodes in the same list order.
  void build_nodes() {
    s_.nodes.append_default(global_.node_count);
    uint32_t first_point = 0, first_variant = 0;
    for (uint32_t i = 0; i < global_.node_count; ++i) {
      const wfb_node_t& node = *prefab_.nodes[i];
      zfb_node_t& r = s_.nodes[node.index];
      r.first_terrain_point = first_point;
      r.terrain_point_count = static_cast<uint32_t>(node.terrain_positions.size());
      r.first_terrain_variant = first_variant;
      r.terrain_variant_count = static_cast<uint32_t>(node.terrain_variants.size());
      first_point += r.terrain_point_count;
      first_variant += r.terrain_variant_count;
      r.position = vec3_of(node.position);
      const zfb_vec3_t d = vec3_of(node.direction);
      const float length = std::sqrt(vec3_dot(d, d));
      // The direction is stored at unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
      r.direction = {d.x / length, d.y / length, d.z / length};
      copy_values(r.input_lanes, node.input_lanes);
      copy_values(r.output_lanes, node.output_lanes);
    }
  }

  void build_curves() {
    s_.curves.append_default(global_.nav_curve_count);
    for (uint32_t i = 0; i < global_.nav_curve_count; ++i) {
      wfb_curve_t& curve = *prefab_.curves[i];
      zfb_curve_t& r = s_.curves[curve.index];
      (void)zfb_cut_name_token(r.name, curve.name);
      r.flags = curve.flags;
      r.leads_to_nodes = curve.leads_to_nodes;
      r.start = vec3_of(curve.start_position);
      r.end = vec3_of(curve.end_position);
      r.start_rotation = quat_of(curve.start_rotation);
      r.end_rotation = quat_of(curve.end_rotation);
      r.length = curve.length;
      copy_values(r.next, curve.next_curves);
      copy_values(r.previous, curve.prev_curves);
      // Counted on the record's own copy, so the lists must be copied first.
      r.next_count = zfb_used_count(r.next);
      r.previous_count = zfb_used_count(r.previous);
      r.semaphore_id = curve.semaphore_id;
      bool converted;
      // The flag is ignored here: a traffic rule that does not convert is stored as 0 and does not
      // fail the build, unlike the texts that go through checked_token.
      r.traffic_rule = whole_token(curve.traffic_rule, converted);
      r.nav_node = zfb_none;
    }
  }

  // The token of a text used whole; false (the build fails) when it has none.
  bool checked_token(token_t& token, const mstring_t& text) {
    bool converted;
    token = whole_token(text, converted);
    // Combined with the old value, so a later success cannot hide an earlier failure.
    good_ = good_ && converted;
    return converted;
  }

  // A model or part that does not convert fails the build, while the result of cutting the name is
  // dropped.
  void build_signs() {
    s_.signs.append_default(global_.sign_count);
    for (uint32_t i = 0; i < global_.sign_count; ++i) {
      wfb_sign_t& sign = *prefab_.signs[i];
      zfb_sign_t& r = s_.signs[i];
      (void)zfb_cut_name_token(r.name, sign.name);
      r.position = vec3_of(sign.position);
      r.rotation = quat_of(sign.rotation);
      if (!checked_token(r.model, sign.model)) msg_error("Wrong model name (%s)", sign.model.c_str());
      if (!checked_token(r.part, sign.part)) msg_error("Wrong part name (%s)", sign.part.c_str());
    }
  }

  void build_semaphores() {
    s_.semaphores.append_default(global_.semaphore_count);
    for (uint32_t i = 0; i < global_.semaphore_count; ++i) {
      wfb_semaphore_t& semaphore = *prefab_.semaphores[i];
      zfb_semaphore_t& r = s_.semaphores[i];
      r.position = vec3_of(semaphore.position);
      r.rotation = quat_of(semaphore.rotation);
      r.type = semaphore.type;
      r.id = semaphore.id;
      for (uint32_t k = 0; k < 4; ++k) r.intervals[k] = semaphore.intervals[k];
      r.cycle = semaphore.cycle;
      // The record's profile comes from the file's `model`, and its model from `model_override`.
      // Here a failed cut does fail the build, unlike for the names of curves and signs.
      if (!zfb_cut_name_token(r.profile, semaphore.model)) {
        msg_error("Wrong traffic semaphore profile name (%s)", semaphore.model.c_str());
        good_ = false;
      }
      if (!checked_token(r.model, semaphore.model_override)) {
        msg_error("Wrong traffic semaphore model name (%s)", semaphore.model_override.c_str());
      }
      if (!checked_token(r.variant, semaphore.semaphore_variant)) {
        msg_error("Wrong traffic semaphore variant name (%s)", semaphore.semaphore_variant.c_str());
      }
      r.flags = semaphore.flags;
    }
  }

  // The limit applies to the squared distance, so points closer than about 0.1 overlap: 0.09 apart
  // gives 0.0081 and fails, 0.11 apart gives 0.0121 and passes. Each pair is met in both orders,
  // so one overlap is reported twice.
  void check_spawn_points() {
    const float limit = std::bit_cast<float>(spawn_overlap_bits);
    for (uint32_t i = 0; i < global_.spawn_point_count; ++i) {
      for (uint32_t j = 0; j < global_.spawn_point_count; ++j) {
        if (i == j) continue;
        const zfb_vec3_t a = vec3_of(prefab_.spawn_points[i]->position);
        const zfb_vec3_t b = vec3_of(prefab_.spawn_points[j]->position);
        if (vec3_distance_squared(a, b) < limit) {
          msg_error("Spawn points overlapping detected! (%s)", input_);
          good_ = false;
        }
      }
    }
  }

  void build_spawn_points() {
    s_.spawn_points.append_default(global_.spawn_point_count);
    for (uint32_t i = 0; i < global_.spawn_point_count; ++i) {
      const wfb_spawn_t& spawn = *prefab_.spawn_points[i];
      zfb_spawn_t& r = s_.spawn_points[i];
      r.position = vec3_of(spawn.position);
      r.rotation = quat_of(spawn.rotation);
      r.type = spawn.type;
      r.flags = spawn.flags;
    }
  }

  void build_map_points() {
    s_.map_points.append_default(global_.map_point_count);
    for (uint32_t i = 0; i < global_.map_point_count; ++i) {
      const wfb_map_point_t& point = *prefab_.map_points[i];
      // Placed by index and not by list position, because neighbours name map points by index.
      zfb_map_point_t& r = s_.map_points[point.index];
      r.visual_flags = point.visual_flags;
      r.nav_flags = point.nav_flags;
      r.position = vec3_of(point.position);
      copy_values(r.neighbours, point.neighbours);
      r.neighbour_count = zfb_used_count(r.neighbours);
    }
  }

  void build_trigger_points() {
    s_.trigger_points.append_default(global_.trigger_point_count);
    for (uint32_t i = 0; i < global_.trigger_point_count; ++i) {
      wfb_trigger_point_t& point = *prefab_.trigger_points[i];
      zfb_trigger_point_t& r = s_.trigger_points[point.index];
      r.trigger_id = point.trigger_id;
      (void)zfb_cut_name_token(r.action, point.action);
      r.range = point.range;
      r.reset_delay = point.reset_delay;
      r.reset_distance = point.reset_dist;
      r.flags = point.flags;
      r.position = vec3_of(point.position);
      // The whole list is copied as it stands; no count of used entries is derived, as it is for
      // map points.
      copy_values(r.neighbours, point.neighbours);
    }
  }

  // The header, then every section in the order of its offsets.
  bool write(file_t* out) {
    zfb_counts_t counts;
    counts.nodes = global_.node_count;
    counts.curves = global_.nav_curve_count;
    counts.signs = global_.sign_count;
    counts.semaphores = global_.semaphore_count;
    counts.spawn_points = global_.spawn_point_count;
    counts.terrain_points = global_.terrain_point_count;
    counts.terrain_variants = global_.terrain_point_variant_count;
    // Taken from the array and not from the global record, because finish_map_points works on the
    // array after it was filled from the file.
    counts.map_points = static_cast<uint32_t>(s_.map_points.size());
    counts.trigger_points = global_.trigger_point_count;
    counts.intersections = static_cast<uint32_t>(s_.intersections.size());
    counts.nav_nodes = static_cast<uint32_t>(s_.nav_nodes.size());
    zfb_header_t header;
    if (!zfb_header_init(header, counts)) return false;
    // The navigation nodes are the last section, so their offset plus their records is the size of
    // the whole output.
    const uint64_t size = uint64_t{header.offsets.nav_nodes} + uint64_t{zfb_nav_node_size} * s_.packed_nav_nodes.size();
    array_dyn_t<uint8_t> bytes;
    if (!bytes.append_n(size, 0)) {
      msg_error("[prefab] %s: no memory for the %llu bytes of the compiled prefab.", input_,
                static_cast<unsigned long long>(size));
      return false;
    }
    // `at` only moves forward by record sizes and is never compared with the header's offsets. A
    // new or moved section must therefore change here and in the header's layout together.
    uint8_t* at = bytes.data();
    zfb_write_header(at, header);
    at += zfb_header_size;
    for (const zfb_node_t& r : s_.nodes) at += put(zfb_write_node, at, r, zfb_node_size);
    for (const zfb_curve_t& r : s_.curves) at += put(zfb_write_curve, at, r, zfb_curve_size);
    for (const zfb_sign_t& r : s_.signs) at += put(zfb_write_sign, at, r, zfb_sign_size);
    for (const zfb_semaphore_t& r : s_.semaphores) at += put(zfb_write_semaphore, at, r, zfb_semaphore_size);
    for (const zfb_spawn_t& r : s_.spawn_points) at += put(zfb_write_spawn, at, r, zfb_spawn_size);
    const wfb_node_t* const* nodes = prefab_.nodes.data();
    // Positions, normals and variants are separate sections, so each gets its own pass over the
    // nodes, in the list order in which build_nodes gave out the ranges.
    for (uint32_t i = 0; i < global_.node_count; ++i) {
      for (const vec_t<float, 3>& p : nodes[i]->terrain_positions) {
        at += put(zfb_write_terrain_vector, at, p, zfb_terrain_position_size);
      }
    }
    for (uint32_t i = 0; i < global_.node_count; ++i) {
      for (const vec_t<float, 3>& n : nodes[i]->terrain_normals) {
        at += put(zfb_write_terrain_vector, at, n, zfb_terrain_position_size);
      }
    }
    for (uint32_t i = 0; i < global_.node_count; ++i) {
      for (const wfb_terrain_variant_t& v : nodes[i]->terrain_variants) {
        // The first point is written as the file has it, counted from the node's own first point
        // and not from the start of the section.
        zfb_write_terrain_variant(at, v.first_point, v.point_count);
        at += zfb_terrain_variant_size;
      }
    }
    for (const zfb_map_point_t& r : s_.map_points) at += put(zfb_write_map_point, at, r, zfb_map_point_size);
    for (const zfb_trigger_point_t& r : s_.trigger_points) {
      at += put(zfb_write_trigger_point, at, r, zfb_trigger_point_size);
    }
    for (const zfb_intersection_t& r : s_.intersections) at += put(zfb_write_intersection, at, r, zfb_intersection_size);
    for (const zfb_nav_node_t& r : s_.packed_nav_nodes) at += put(zfb_write_nav_node, at, r, zfb_nav_node_size);
    if (!out->write(bytes.data(), size)) {
      msg_error("[prefab] %s: the compiled prefab could not be written.", input_);
      return false;
    }
    return true;
  }

  // Writes one record and returns its size, so the caller can advance in the same statement. The
  // compiler matches the record type to the writer, but not `size`, which must be the size
  // constant of that same record.
  template <typename R>
  static uint32_t put(void (*writer)(uint8_t*, const R&), uint8_t* at, const R& record, uint32_t size) {
    writer(at, record);
    return size;
  }

  wfb_t& prefab_;
  const wfb_global_t& global_;
  const char* input_;
  sections_t s_;
  bool good_ = true;
};

}  // namespace

bool check_prefab(const wfb_t& prefab, const char* input_name) { return prefab_checker_t(prefab, input_name).run(); }

// The check comes first because even constructing the builder dereferences the global record.
// False can mean a refused prefab, with `out` untouched, or a failed build, after which `out` may
// hold bytes that must not be used.
bool build_compiled_prefab(file_t* out, wfb_t& prefab, const char* input_name) {
  if (!check_prefab(prefab, input_name)) return false;
  return prefab_builder_t(prefab, input_name).build(out);
}

}  // namespace zarun
