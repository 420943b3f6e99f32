#pragma once
// The compiled prefab descriptor (.zfb): the runtime form of one road-network
// prefab. The file is little-endian and packed: a 96-byte header of 24 u32
// words (the version, eleven counts, twelve absolute section offsets), then
// the sections in the order of the offsets, each a run of fixed-size records
// without padding. Multi-byte fields may lie at any byte offset, so every
// record is written field by field by its writer below, never copied as a
// struct. Rotations are quaternions stored w, x, y, z; names are tokens.
//
// The structs are the records in memory; a default-constructed one is the
// zeroed record a section starts from.

#include <cstddef>
#include <cstdint>

#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/token.h"

namespace zarun {

class mstring_t;

using zfb_vec3_t = vec_t<float, 3>;

inline constexpr uint32_t zfb_version = 25;
// An unused lane, link, neighbour or index.
inline constexpr uint32_t zfb_none = 0xFFFFFFFFu;

// Record sizes in the file.
inline constexpr uint32_t zfb_header_size = 96;
inline constexpr uint32_t zfb_node_size = 104;
inline constexpr uint32_t zfb_curve_size = 132;
inline constexpr uint32_t zfb_sign_size = 52;
inline constexpr uint32_t zfb_semaphore_size = 84;
inline constexpr uint32_t zfb_spawn_size = 36;
inline constexpr uint32_t zfb_terrain_position_size = 12;  // also a terrain normal
inline constexpr uint32_t zfb_terrain_variant_size = 8;
inline constexpr uint32_t zfb_map_point_size = 48;
inline constexpr uint32_t zfb_trigger_point_size = 48;
inline constexpr uint32_t zfb_intersection_size = 16;
inline constexpr uint32_t zfb_nav_connection_size = 23;
inline constexpr uint32_t zfb_nav_node_size = 188;

inline constexpr uint32_t zfb_nav_max_connections = 8;
inline constexpr uint32_t zfb_nav_max_curves = 8;

// How many records each section holds (header words 1 to 11).
struct zfb_counts_t {
  uint32_t nodes = 0;
  uint32_t curves = 0;
  uint32_t signs = 0;
  uint32_t semaphores = 0;
  uint32_t spawn_points = 0;
  uint32_t terrain_points = 0;
  uint32_t terrain_variants = 0;
  uint32_t map_points = 0;
  uint32_t trigger_points = 0;
  uint32_t intersections = 0;
  uint32_t nav_nodes = 0;
};

// Where each section starts (header words 12 to 23), in bytes from the start
// of the file. The terrain normals and variants follow the terrain positions.
struct zfb_offsets_t {
  uint32_t nodes = 0;
  uint32_t curves = 0;
  uint32_t signs = 0;
  uint32_t semaphores = 0;
  uint32_t spawn_points = 0;
  uint32_t terrain_positions = 0;
  uint32_t terrain_normals = 0;
  uint32_t terrain_variants = 0;
  uint32_t map_points = 0;
  uint32_t trigger_points = 0;
  uint32_t intersections = 0;
  uint32_t nav_nodes = 0;
};

struct zfb_header_t {
  uint32_t version = zfb_version;
  zfb_counts_t counts;
  zfb_offsets_t offsets;
};

// Sets the version, the counts and the offsets of the sections that follow
// the header, computed in 64 bits. False, with the error "[prefab] ..." naming
// the first section whose offset does not fit 32 bits, when the file would be
// too large to address; the header's offsets are then unspecified.
bool zfb_header_init(zfb_header_t& header, const zfb_counts_t& counts);

// One entry or exit point of the prefab's lanes.
struct zfb_node_t {
  uint32_t first_terrain_point = 0;  // index into the terrain sections
  uint32_t terrain_point_count = 0;
  uint32_t first_terrain_variant = 0;
  uint32_t terrain_variant_count = 0;
  zfb_vec3_t position = {};
  zfb_vec3_t direction = {};  // unit length
  uint32_t input_lanes[8] = {};
  uint32_t output_lanes[8] = {};
};

// One lane of the prefab: a cubic Bezier segment given by its ends.
struct zfb_curve_t {
  token_t name;              // the last 12 characters of the curve's name
  uint32_t flags = 0;        // bits 16 to 19: the curve class
  uint32_t leads_to_nodes = 0;  // bit n: the curve leads to node n
  zfb_vec3_t start = {};
  zfb_vec3_t end = {};
  quat_t start_rotation = {0, 0, 0, 0};
  quat_t end_rotation = {0, 0, 0, 0};
  float length = 0;
  // The used entries come first; zfb_none fills the rest.
  uint32_t next[4] = {};
  uint32_t previous[4] = {};
  uint32_t next_count = 0;      // entries of `next` that are not zfb_none
  uint32_t previous_count = 0;  // the same for `previous`
  uint32_t semaphore_id = 0;    // zfb_none: the curve names no semaphore
  token_t traffic_rule;
  uint32_t nav_node = 0;        // zfb_none: no navigation node
};

struct zfb_sign_t {
  token_t name;  // cut to its last 12 characters
  zfb_vec3_t position = {};
  quat_t rotation = {0, 0, 0, 0};
  token_t model;
  token_t part;  // 0: no part
};

struct zfb_semaphore_t {
  zfb_vec3_t position = {};
  quat_t rotation = {0, 0, 0, 0};
  uint32_t type = 0;
  uint32_t id = 0;  // zfb_none for the short form
  float intervals[4] = {};
  float cycle = 0;
  token_t profile;  // cut to its last 12 characters
  token_t model;
  token_t variant;
  uint32_t flags = 0;
};

struct zfb_spawn_t {
  zfb_vec3_t position = {};
  quat_t rotation = {0, 0, 0, 0};
  uint32_t type = 0;
  uint32_t flags = 0;
};

struct zfb_map_point_t {
  uint32_t visual_flags = 0;
  uint32_t nav_flags = 0;
  zfb_vec3_t position = {};
  uint32_t neighbours[6] = {};  // map point indices, zfb_none where unused
  uint32_t neighbour_count = 0;
};

struct zfb_trigger_point_t {
  uint32_t trigger_id = 0;
  token_t action;  // cut to its last 12 characters
  float range = 0;
  float reset_delay = 0;
  float reset_distance = 0;
  uint32_t flags = 0;
  zfb_vec3_t position = {};
  uint32_t neighbours[2] = {};
};

// Where along one curve a split, join or crossing lies, and over what length
// the curves through it stay close. The first record of a cluster carries
// (record count << 4) | kind in its cluster word, the others 0.
struct zfb_intersection_t {
  uint32_t curve = 0;
  float distance = 0;
  float extent = 0;
  uint32_t cluster = 0;
};

// A connection of the navigation graph. The file holds only the low 16 bits
// of indices.
struct zfb_nav_connection_t {
  uint16_t target = 0;
  float length = 0;
  uint8_t curve_count = 0;  // at most 8
  uint16_t curves[8] = {};
};

struct zfb_nav_node_t {
  uint8_t kind = 0;    // 0: at a prefab node, 1: at the end of a curve
  uint16_t index = 0;  // the prefab node or the curve
  uint8_t connection_count = 0;  // at most 8
  zfb_nav_connection_t connections[8];
};

// The record writers: each writes exactly its record's size at `out`.
void zfb_write_header(uint8_t* out, const zfb_header_t& header);
void zfb_write_node(uint8_t* out, const zfb_node_t& node);
void zfb_write_curve(uint8_t* out, const zfb_curve_t& curve);
void zfb_write_sign(uint8_t* out, const zfb_sign_t& sign);
void zfb_write_semaphore(uint8_t* out, const zfb_semaphore_t& semaphore);
void zfb_write_spawn(uint8_t* out, const zfb_spawn_t& spawn);
void zfb_write_terrain_vector(uint8_t* out, const zfb_vec3_t& vector);  // a position or a normal
void zfb_write_terrain_variant(uint8_t* out, uint32_t first_point, uint32_t point_count);
void zfb_write_map_point(uint8_t* out, const zfb_map_point_t& point);
void zfb_write_trigger_point(uint8_t* out, const zfb_trigger_point_t& point);
void zfb_write_intersection(uint8_t* out, const zfb_intersection_t& intersection);
// Connections at or beyond the connection count are written as unused
// (target 0xFFFF, length FLT_MAX, no curves, eight curve slots of 0xFFFF), and
// a used connection's curve slots from its curve count on as 0xFFFF, whatever
// the record holds there. A count above 8 is a fatal assertion.
void zfb_write_nav_node(uint8_t* out, const zfb_nav_node_t& node);

// The number of entries that are not zfb_none: the count stored beside a
// list of next or previous curves or of map point neighbours.
template <size_t N>
constexpr uint32_t zfb_used_count(const uint32_t (&values)[N]) {
  uint32_t count = 0;
  for (uint32_t value : values) count += value != zfb_none ? 1 : 0;
  return count;
}

// The token of a name that is kept by its end: a text longer than 12 bytes is
// first cut, in place, to its last 12 bytes (so later messages quote what was
// converted), then converted by the token rule. False, `out` untouched, when
// the (cut) text holds a character that no token has.
bool zfb_cut_name_token(token_t& out, mstring_t& name);

}  // namespace zarun
