/*
 * Turns the in-memory records of a compiled prefab into the packed bytes of the file. From the
 * record counts alone, one function derives where each section starts, and the header writer then
 * needs that result. The record writers share no state: each puts its own cursor over the caller's
 * buffer and emits one field after another, so the order of calls inside a writer is the file
 * format itself. A last helper shortens a name in place and converts it to the token that a record
 * stores.
 */
#include "zfb_layout.h"

#include <cinttypes>

#include "qvcore/bytes/record_writer.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

constexpr const char* source_path = "tools/conv/wfb2zfb/zfb_layout";

// The largest finite float: the length of an unused navigation connection.
constexpr uint32_t unused_connection_length = 0x7F7FFFFFu;
// Longer names keep only this many bytes, taken from their end.
constexpr uint32_t token_max_chars = 12;

}  // namespace

// Lays the sections end to end behind the header. With 2 nodes and 3 curves the nodes start at 96,
// the curves at 96 + 2 * 104 = 304 and the signs at 304 + 3 * 132 = 700. The version and the
// counts are stored even when the function then fails.
bool zfb_header_init(zfb_header_t& header, const zfb_counts_t& counts) {
  header.version = zfb_version;
  header.counts = counts;
  // Each section's start, as the previous one's start plus its records.
  struct section_t {
    const char* name;
    uint32_t* offset;
    // Stays in 64 bits until the range check has passed; narrowed earlier, a start past 4 GiB
    // would wrap to a small, plausible offset.
    uint64_t start;
  };
  zfb_offsets_t& o = header.offsets;
  const uint64_t nodes = zfb_header_size;
  // The record size is widened before the multiplication, so the product cannot wrap in 32 bits.
  // One record of every kind adds up to less than 1 KiB, so even counts near 2^32 keep the sums
  // far below the 64-bit limit.
  const uint64_t curves = nodes + uint64_t{zfb_node_size} * counts.nodes;
  const uint64_t signs = curves + uint64_t{zfb_curve_size} * counts.curves;
  const uint64_t semaphores = signs + uint64_t{zfb_sign_size} * counts.signs;
  const uint64_t spawn_points = semaphores + uint64_t{zfb_semaphore_size} * counts.semaphores;
  const uint64_t terrain_positions = spawn_points + uint64_t{zfb_spawn_size} * counts.spawn_points;
  const uint64_t terrain_normals = terrain_positions + uint64_t{zfb_terrain_position_size} * counts.terrain_points;
  // One point count covers two sections of equal size, positions and then normals, so the variants
  // lie 24 bytes per point behind the positions: 10 points put the normals at +120 and the
  // variants at +240.
  const uint64_t terrain_variants = terrain_positions + uint64_t{2 * zfb_terrain_position_size} * counts.terrain_points;
  const uint64_t map_points = terrain_variants + uint64_t{zfb_terrain_variant_size} * counts.terrain_variants;
  const uint64_t trigger_points = map_points + uint64_t{zfb_map_point_size} * counts.map_points;
  const uint64_t intersections = trigger_points + uint64_t{zfb_trigger_point_size} * counts.trigger_points;
  const uint64_t nav_nodes = intersections + uint64_t{zfb_intersection_size} * counts.intersections;
  // Pairs each computed start with the header field it goes to. The rows must stay in file order,
  // because the loop reports the first start that does not fit.
  const section_t sections[] = {
      {"nodes", &o.nodes, nodes},
      {"curves", &o.curves, curves},
      {"signs", &o.signs, signs},
      {"semaphores", &o.semaphores, semaphores},
      {"spawn points", &o.spawn_points, spawn_points},
      {"terrain positions", &o.terrain_positions, terrain_positions},
      {"terrain normals", &o.terrain_normals, terrain_normals},
      {"terrain variants", &o.terrain_variants, terrain_variants},
      {"map points", &o.map_points, map_points},
      {"trigger points", &o.trigger_points, trigger_points},
      {"intersections", &o.intersections, intersections},
      {"navigation nodes", &o.nav_nodes, nav_nodes},
  };
  for (const section_t& section : sections) {
    // Starts never decrease from row to row, so the rows before the reported one already have
    // their offsets stored. A start of exactly UINT32_MAX still fits. An empty section passes like
    // any other and shares its start with the section after it.
    if (section.start > UINT32_MAX) {
      msg_error("[prefab] The compiled prefab is too large: its %s would start at byte %" PRIu64 ".", section.name,
                section.start);
      return false;
    }
    *section.offset = static_cast<uint32_t>(section.start);
  }
  return true;
}

// Writes 1 + 11 + 12 words, which fill the 96 header bytes. Both lists must follow the word order
// of the format, since nothing in the file labels a count or an offset.
void zfb_write_header(uint8_t* out, const zfb_header_t& header) {
  record_writer_t w(out);
  const zfb_counts_t& c = header.counts;
  const zfb_offsets_t& o = header.offsets;
  w.u32(header.version);
  for (uint32_t count : {c.nodes, c.curves, c.signs, c.semaphores, c.spawn_points, c.terrain_points,
                         c.terrain_variants, c.map_points, c.trigger_points, c.intersections, c.nav_nodes}) {
    w.u32(count);
  }
  for (uint32_t offset : {o.nodes, o.curves, o.signs, o.semaphores, o.spawn_points, o.terrain_positions,
                          o.terrain_normals, o.terrain_variants, o.map_points, o.trigger_points, o.intersections,
                          o.nav_nodes}) {
    w.u32(offset);
  }
}

void zfb_write_node(uint8_t* out, const zfb_node_t& node) {
  record_writer_t w(out);
  w.u32(node.first_terrain_point);
  w.u32(node.terrain_point_count);
  w.u32(node.first_terrain_variant);
  w.u32(node.terrain_variant_count);
  w.vec3(node.position);
  w.vec3(node.direction);
  w.u32s(node.input_lanes);
  w.u32s(node.output_lanes);
}

// The link counts are written as the record gives them, not recounted from the lists, so whoever
// fills the record must keep them in step with the entries that are not zfb_none.
void zfb_write_curve(uint8_t* out, const zfb_curve_t& curve) {
  record_writer_t w(out);
  w.token(curve.name);
  w.u32(curve.flags);
  w.u32(curve.leads_to_nodes);
  w.vec3(curve.start);
  w.vec3(curve.end);
  w.quat(curve.start_rotation);
  w.quat(curve.end_rotation);
  w.f32(curve.length);
  w.u32s(curve.next);
  w.u32s(curve.previous);
  w.u32(curve.next_count);
  w.u32(curve.previous_count);
  w.u32(curve.semaphore_id);
  w.token(curve.traffic_rule);
  w.u32(curve.nav_node);
}

void zfb_write_sign(uint8_t* out, const zfb_sign_t& sign) {
  record_writer_t w(out);
  w.token(sign.name);
  w.vec3(sign.position);
  w.quat(sign.rotation);
  w.token(sign.model);
  w.token(sign.part);
}

void zfb_write_semaphore(uint8_t* out, const zfb_semaphore_t& semaphore) {
  record_writer_t w(out);
  w.vec3(semaphore.position);
  w.quat(semaphore.rotation);
  w.u32(semaphore.type);
  w.u32(semaphore.id);
  w.f32s(semaphore.intervals);
  w.f32(semaphore.cycle);
  w.token(semaphore.profile);
  w.token(semaphore.model);
  w.token(semaphore.variant);
  w.u32(semaphore.flags);
}

void zfb_write_spawn(uint8_t* out, const zfb_spawn_t& spawn) {
  record_writer_t w(out);
  w.vec3(spawn.position);
  w.quat(spawn.rotation);
  w.u32(spawn.type);
  w.u32(spawn.flags);
}

void zfb_write_terrain_vector(uint8_t* out, const zfb_vec3_t& vector) { record_writer_t(out).vec3(vector); }

// A variant has no struct of its own: its record is just a range of terrain points, the first
// index and then the length.
void zfb_write_terrain_variant(uint8_t* out, uint32_t first_point, uint32_t point_count) {
  record_writer_t w(out);
  w.u32(first_point);
  w.u32(point_count);
}

void zfb_write_map_point(uint8_t* out, const zfb_map_point_t& point) {
  record_writer_t w(out);
  w.u32(point.visual_flags);
  w.u32(point.nav_flags);
  w.vec3(point.position);
  w.u32s(point.neighbours);
  w.u32(point.neighbour_count);
}

void zfb_write_trigger_point(uint8_t* out, const zfb_trigger_point_t& point) {
  record_writer_t w(out);
  w.u32(point.trigger_id);
  w.token(point.action);
  w.f32(point.range);
  w.f32(point.reset_delay);
  w.f32(point.reset_distance);
  w.u32(point.flags);
  w.vec3(point.position);
  w.u32s(point.neighbours);
}

void zfb_write_intersection(uint8_t* out, const zfb_intersection_t& intersection) {
  record_writer_t w(out);
  w.u32(intersection.curve);
  w.f32(intersection.distance);
  w.f32(intersection.extent);
  w.u32(intersection.cluster);
}

// Emits 4 bytes of node data and then 8 connection slots of 23 bytes, 188 in all, however many
// connections are in use. Readers can therefore step through the section by a fixed size.
void zfb_write_nav_node(uint8_t* out, const zfb_nav_node_t& node) {
  // A larger count would go into the file while only 8 slots follow it, so it is stopped before a
  // byte is written.
  ZARUN_CHECK(node.connection_count <= zfb_nav_max_connections, source_path,
              "[prefab] a navigation node has %u connections", unsigned{node.connection_count});
  record_writer_t w(out);
  w.u8(node.kind);
  w.u16(node.index);
  w.u8(node.connection_count);
  for (uint32_t j = 0; j < zfb_nav_max_connections; ++j) {
    const zfb_nav_connection_t& connection = node.connections[j];
    // An unused slot gets the same 2 + 4 + 1 + 16 bytes as a used one. With 3 connections, slots 3
    // to 7 take this branch and nothing is read from their records.
    if (j >= node.connection_count) {
      w.u16(0xFFFF);
      w.u32(unused_connection_length);
      w.u8(0);
      for (uint32_t k = 0; k < zfb_nav_max_curves; ++k) w.u16(0xFFFF);
      continue;
    }
    // Checked for used connections only, as the curve count of an unused one is never written.
    ZARUN_CHECK(connection.curve_count <= zfb_nav_max_curves, source_path,
                "[prefab] a navigation connection has %u curves", unsigned{connection.curve_count});
    w.u16(connection.target);
    w.f32(connection.length);
    w.u8(connection.curve_count);
    for (uint32_t k = 0; k < zfb_nav_max_curves; ++k) w.u16(k < connection.curve_count ? connection.curves[k] : 0xFFFF);
  }
}

// A 15-character name loses its first 3 characters, while one of exactly 12 stays whole. Names
// that agree in their last 12 characters therefore end up with the same token. The cut remains in
// the caller's string even when the conversion fails.
bool zfb_cut_name_token(token_t& out, mstring_t& name) {
  if (name.length() > token_max_chars) name.assign_substring(name, name.length() - token_max_chars, string_npos);
  return text_to_token(out, name.c_str());
}

}  // namespace zarun
