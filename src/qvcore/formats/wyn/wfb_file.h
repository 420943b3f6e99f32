#pragma once
// The prefab file (.wfb, start token 267): navigation nodes with lanes and
// terrain points, navigation curves with their Bezier ends, signs, spawn
// points, traffic semaphores, map points and trigger points. Every array
// holds its paragraphs in written order; indices are stored unchecked.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// Stored as written (an absent optional count is 0), compared with nothing.
struct wfb_global_t : wyn_node_t {
  uint32_t node_count = 0;
  uint32_t terrain_point_count = 0;
  uint32_t terrain_point_variant_count = 0;
  uint32_t nav_curve_count = 0;
  uint32_t sign_count = 0;
  uint32_t spawn_point_count = 0;
  uint32_t semaphore_count = 0;
  uint32_t map_point_count = 0;
  uint32_t trigger_point_count = 0;
};

// One item of a node's "_VARIANT_BLOCK" stream: a range of terrain points.
struct wfb_terrain_variant_t {
  uint32_t first_point = 0;
  uint32_t point_count = 0;
};

struct wfb_node_t : wyn_node_t {
  uint32_t index = 0;
  float position[3] = {};
  float direction[3] = {};
  uint32_t input_lanes[8] = {};
  uint32_t output_lanes[8] = {};
  array_dyn_t<vec_t<float, 3>> terrain_positions;
  array_dyn_t<vec_t<float, 3>> terrain_normals;
  array_dyn_t<wfb_terrain_variant_t> terrain_variants;
};

struct wfb_curve_t : wyn_node_t {
  static constexpr uint32_t no_semaphore = 0xFFFFFFFFu;

  uint32_t index = 0;
  wyn_text_t name;
  uint32_t flags = 0;
  uint32_t leads_to_nodes = 0;
  uint32_t semaphore_id = no_semaphore;  // when absent
  wyn_text_t traffic_rule;               // empty when absent
  uint32_t next_curves[4] = {};
  uint32_t prev_curves[4] = {};
  float length = 0.0f;
  // Rotations (w, x, y, z): as written, or built from a direction and a roll.
  float start_position[3] = {};
  float start_rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  float end_position[3] = {};
  float end_rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

struct wfb_sign_t : wyn_node_t {
  wyn_text_t name;
  float position[3] = {};
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  wyn_text_t model;
  wyn_text_t part;  // empty when absent
};

struct wfb_spawn_t : wyn_node_t {
  wyn_text_t name;
  float position[3] = {};
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  uint32_t type = 0;
  uint32_t flags = 0;  // 0 when absent
};

struct wfb_semaphore_t : wyn_node_t {
  static constexpr uint32_t no_id = 0xFFFFFFFFu;

  float position[3] = {};
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  uint32_t type = 0;
  uint32_t id = no_id;
  float intervals[4] = {};  // three written intervals (a, b, c) are stored as (a, b, c, b)
  float cycle = 0.0f;
  wyn_text_t model;  // from `Model:` or `Profile:`
  wyn_text_t semaphore_variant;
  wyn_text_t model_override;
  uint32_t flags = 0;
};

struct wfb_map_point_t : wyn_node_t {
  uint32_t index = 0;  // without `Index:`, the number of map points before it
  uint32_t visual_flags = 0;
  uint32_t nav_flags = 0;
  float position[3] = {};
  uint32_t neighbours[6] = {};
};

struct wfb_trigger_point_t : wyn_node_t {
  uint32_t index = 0;  // without `Index:`, the number of trigger points before it
  uint32_t trigger_id = 0;
  wyn_text_t action;
  float range = 0.0f;
  float reset_delay = 0.0f;
  float reset_dist = 0.0f;
  uint32_t flags = 0;
  float position[3] = {};
  uint32_t neighbours[2] = {};
};

struct wfb_t : wyn_node_t {
  ~wfb_t() override;
  wyn_header_t* header = nullptr;
  wfb_global_t* global = nullptr;
  string_dyn_t file_name;  // left empty by the parse; the caller's to set
  array_dyn_t<wfb_node_t*> nodes;
  array_dyn_t<wfb_curve_t*> curves;
  array_dyn_t<wfb_sign_t*> signs;
  array_dyn_t<wfb_spawn_t*> spawn_points;
  array_dyn_t<wfb_semaphore_t*> semaphores;
  array_dyn_t<wfb_map_point_t*> map_points;
  array_dyn_t<wfb_trigger_point_t*> trigger_points;
};

// The rotation (w, x, y, z) of a Bezier end written as a direction and a
// roll: the direction's heading and pitch with the roll as third angle.
void wfb_rotation_from_direction(const float (&direction)[3], float roll, float (&rotation)[4]);

// The prefab file after its start token into `root`. False after the first
// error (reported).
bool wfb_read_file(wyn_reader_t& reader, wfb_t& root);

}  // namespace zarun
