/*
 * Turns small descriptions of pieces, parts, locators, bones and skins into source text, so that a
 * test runs the same parsing, checking and conversion steps on input it controls. to_text and
 * skeleton_text write the paragraphs, parsed_t feeds them to the parser and keeps the resulting
 * roots, and build passes those roots to check_geometry and then convert_to_zgo. The built_t that
 * comes back holds the output bytes and messages, so tests can compare values at byte offsets.
 * Descriptions are written as given, without validation, which lets a test produce inconsistent
 * input on purpose.
 */
#pragma once
// Test support for the compiled geometry builder: geometry and skeleton
// texts generated from small descriptions, parsed from memory, checked and
// built into a memory file, with the messages captured.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "geometry_checks.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "support/memory_device.h"
#include "support/message_capture.h"
#include "zgo_builder.h"

namespace zarun::test {

// Nine significant digits are enough for a float to survive the trip through text unchanged. A
// value such as 1 prints as "1" and becomes "1.0", while 1e+10 is left alone because it has an
// 'e'; the 'n' in the search set keeps "inf" and "nan" from getting a suffix.
inline std::string real(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // a REAL, never an INTEGER
  return s;
}

// One vertex stream of a piece. The length of each inner vector should match the format, for
// example three floats for FLOAT3, because to_text writes whatever is there.
struct stream_desc_t {
  std::string format;  // FLOAT2, FLOAT3, FLOAT4, ...
  std::string tag;
  std::vector<std::vector<float>> values;  // one per vertex
  std::vector<std::string> aliases;
  bool with_aliases = false;  // write AliasCount/Aliases even when empty
};

// The index and vertex_count are written as set and are not derived from the position in the list
// or from the streams, so a test can make them disagree. Triangle and stream counts do come from
// the vectors.
struct piece_desc_t {
  uint32_t index = 0;
  uint32_t material = 0;
  uint32_t vertex_count = 0;
  std::vector<stream_desc_t> streams;
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct part_desc_t {
  std::string name = "body";
  std::vector<uint32_t> pieces;
  std::vector<uint32_t> locators;
  // Any value of 0 or more replaces the real length in the text, so 0 declares an empty list even
  // when entries follow it.
  int64_t declared_pieces = -1;  // -1: the list's length
  int64_t declared_locators = -1;
};

struct locator_desc_t {
  std::string name;
  std::string hookup;  // none when empty
  std::array<float, 3> position = {0, 0, 0};
  std::array<float, 4> rotation = {1, 0, 0, 0};
  std::array<float, 3> scale = {1, 1, 1};
};

// One skinned position, shared by the geometry-wide Skin and the per-piece PieceSkin paragraphs;
// the clones pair changes meaning between the two.
struct skin_item_desc_t {
  std::vector<std::pair<uint32_t, float>> weights;   // (bone, weight)
  std::vector<std::pair<uint32_t, uint32_t>> clones;  // (piece, vertex) or, in a piece skin, (vertex, unused)
};

struct geometry_desc_t {
  std::vector<piece_desc_t> pieces;
  std::vector<part_desc_t> parts;
  std::vector<locator_desc_t> locators;
  std::vector<std::string> bones;
  std::vector<skin_item_desc_t> skin;                     // a Skin paragraph when not empty
  std::vector<std::vector<skin_item_desc_t>> piece_skins;  // one per piece when not empty
  std::string skin_tag = "_POSITION";
};

// Position, normal and colour streams for `n` vertices along X.
inline std::vector<stream_desc_t> basic_streams(uint32_t n) {
  stream_desc_t position{"FLOAT3", "_POSITION", {}, {}};
  stream_desc_t normal{"FLOAT3", "_NORMAL", {}, {}};
  stream_desc_t colour{"FLOAT4", "_RGBA", {}, {}};
  for (uint32_t i = 0; i < n; ++i) {
    // The y value alternates between 0 and 1, so four vertices get (0,0), (1,1), (2,0) and (3,1).
    // The zigzag keeps the triangles of basic_piece's fan from collapsing into a line while the
    // fan stays below n - 1 triangles.
    position.values.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0.0f});
    normal.values.push_back({0, 1, 0});
    colour.values.push_back({1, 1, 1, 1});
  }
  return {position, normal, colour};
}

// Gives all n vertices the same value, for tests where the stream's format or tag matters more
// than its contents.
inline stream_desc_t uniform_stream(const std::string& format, const std::string& tag, uint32_t n,
                                    std::vector<float> value) {
  stream_desc_t s{format, tag, {}, {}};
  for (uint32_t i = 0; i < n; ++i) s.values.push_back(value);
  return s;
}

// A piece of `n` vertices with the basic streams and a fan of triangles.
inline piece_desc_t basic_piece(uint32_t index, uint32_t n, uint32_t triangles = 1) {
  piece_desc_t p;
  p.index = index;
  p.vertex_count = n;
  p.streams = basic_streams(n);
  // With n = 4 and two triangles this gives (0,1,2) and (0,2,3). The modulo keeps indices in range
  // for larger counts, but from triangle n - 2 on a corner repeats: n = 3 and t = 1 gives (0,2,0).
  // n must not be zero when triangles are requested.
  for (uint32_t t = 0; t < triangles; ++t) p.triangles.push_back({0, (t + 1) % n, (t + 2) % n});
  return p;
}

// Writes the paragraphs in a fixed order: header, global counts, material, pieces, parts,
// locators, bones, then skins. Optional paragraphs are left out when their list is empty.
inline std::string to_text(const geometry_desc_t& g) {
  // Global totals are summed over the pieces first because the Global paragraph precedes them in
  // the text. Pieces of 3 and 4 vertices give VertexCount 7.
  uint64_t vertices = 0, triangles = 0;
  for (const auto& p : g.pieces) {
    vertices += p.vertex_count;
    triangles += p.triangles.size();
  }
  std::string t = "Header { FormatVersion: 5 Source: \"s\" Type: \"geometry\" Name: \"g\" }\n";
  t += "Global { VertexCount: " + std::to_string(vertices) + " TriangleCount: " + std::to_string(triangles) +
       " MaterialCount: 1 PieceCount: " + std::to_string(g.pieces.size()) +
       " PartCount: " + std::to_string(g.parts.size()) + " BoneCount: " + std::to_string(g.bones.size()) +
       " LocatorCount: " + std::to_string(g.locators.size()) + " Skeleton: \"g.wsk\"";
  if (!g.piece_skins.empty()) t += " PieceSkinCount: " + std::to_string(g.piece_skins.size());
  t += " }\n";
  if (!g.pieces.empty()) t += "Material { Alias: \"m\" Effect: \"zolk.dif\" }\n";
  for (const auto& p : g.pieces) {
    t += "Piece { Index: " + std::to_string(p.index) + " Material: " + std::to_string(p.material) +
         " VertexCount: " + std::to_string(p.vertex_count) + " TriangleCount: " + std::to_string(p.triangles.size()) +
         " StreamCount: " + std::to_string(p.streams.size()) + "\n";
    for (const auto& s : p.streams) {
      t += "  Stream { Format: " + s.format + " Tag: \"" + s.tag + "\"";
      // with_aliases makes an explicit "AliasCount: 0 Aliases:" possible, which differs from
      // leaving both fields out.
      if (s.with_aliases || !s.aliases.empty()) {
        t += " AliasCount: " + std::to_string(s.aliases.size()) + " Aliases:";
        for (const auto& a : s.aliases) t += " \"" + a + "\"";
      }
      // Each value is preceded by its vertex number, taken from its place in the list; the number
      // of values is not compared with vertex_count.
      for (size_t i = 0; i < s.values.size(); ++i) {
        t += " " + std::to_string(i) + " (";
        for (float v : s.values[i]) t += " " + real(v);
        t += " )";
      }
      t += " }\n";
    }
    t += "  Triangles {";
    for (size_t i = 0; i < p.triangles.size(); ++i) {
      t += " " + std::to_string(i) + " ( " + std::to_string(p.triangles[i][0]) + " " +
           std::to_string(p.triangles[i][1]) + " " + std::to_string(p.triangles[i][2]) + " )";
    }
    t += " }\n}\n";
  }
  for (const auto& part : g.parts) {
    const int64_t pieces = part.declared_pieces >= 0 ? part.declared_pieces : int64_t(part.pieces.size());
    const int64_t locators = part.declared_locators >= 0 ? part.declared_locators : int64_t(part.locators.size());
    t += "Part { Name: \"" + part.name + "\" PieceCount: " + std::to_string(pieces) +
         " LocatorCount: " + std::to_string(locators) + " Pieces:";
    for (uint32_t i : part.pieces) t += " " + std::to_string(i);
    t += " Locators:";
    for (uint32_t i : part.locators) t += " " + std::to_string(i);
    t += " }\n";
  }
  for (size_t i = 0; i < g.locators.size(); ++i) {
    const auto& l = g.locators[i];
    t += "Locator { Name: \"" + l.name + "\"";
    if (!l.hookup.empty()) t += " Hookup: \"" + l.hookup + "\"";
    // The locator's index is its place in the list, which is the number a part's locators entries
    // use.
    t += " Index: " + std::to_string(i) + " Position: ( " + real(l.position[0]) + " " + real(l.position[1]) + " " +
         real(l.position[2]) + " ) Rotation: ( " + real(l.rotation[0]) + " " + real(l.rotation[1]) + " " +
         real(l.rotation[2]) + " " + real(l.rotation[3]) + " ) Scale: ( " + real(l.scale[0]) + " " +
         real(l.scale[1]) + " " + real(l.scale[2]) + " ) }\n";
  }
  if (!g.bones.empty()) {
    t += "Bones {";
    for (size_t i = 0; i < g.bones.size(); ++i) t += " " + std::to_string(i) + " ( \"" + g.bones[i] + "\" )";
    t += " }\n";
  }
  // Shared by both skin forms: the number of pairs, then each bone index followed by its weight.
  // Weights are not normalised, so sums other than 1 reach the checker as given.
  const auto weights = [](const skin_item_desc_t& item) {
    std::string w = " Weights: " + std::to_string(item.weights.size());
    for (const auto& [bone, weight] : item.weights) w += " " + std::to_string(bone) + " " + real(weight);
    return w;
  };
  if (!g.skin.empty()) {
    // Totals go ahead of the items, so they are counted in a separate pass. Two items with 2 and 1
    // weights give TotalWeightCount 3.
    uint64_t total_weights = 0, total_clones = 0;
    for (const auto& item : g.skin) {
      total_weights += item.weights.size();
      total_clones += item.clones.size();
    }
    t += "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"" + g.skin_tag +
         "\" ItemCount: " + std::to_string(g.skin.size()) + " TotalWeightCount: " + std::to_string(total_weights) +
         " TotalCloneCount: " + std::to_string(total_clones) + "\n";
    for (size_t u = 0; u < g.skin.size(); ++u) {
      const auto& item = g.skin[u];
      // The item's own position is always the origin, whatever the vertices it refers to hold;
      // only its weights and clones vary.
      t += "  " + std::to_string(u) + " ( ( 0.0 0.0 0.0 )" + weights(item) +
           " Clones: " + std::to_string(item.clones.size());
      for (const auto& [piece, vertex] : item.clones) t += " " + std::to_string(piece) + " " + std::to_string(vertex);
      t += " )\n";
    }
    t += "} }\n";
  }
  // The piece number written here is the place in piece_skins, not the index field of a
  // piece_desc_t, so an entry without items still needs its slot to keep later ones aligned.
  for (size_t p = 0; p < g.piece_skins.size(); ++p) {
    const auto& items = g.piece_skins[p];
    uint64_t total_weights = 0, total_indices = 0;
    for (const auto& item : items) {
      total_weights += item.weights.size();
      total_indices += item.clones.size();
    }
    // The tag is fixed here; skin_tag affects only the Skin paragraph.
    t += "PieceSkin { Piece: " + std::to_string(p) + " StreamCount: 1 PieceSkinStream { Format: FLOAT3 Tag: " +
         "\"_POSITION\" ItemCount: " + std::to_string(items.size()) +
         " TotalWeightCount: " + std::to_string(total_weights) +
         " TotalVertexIndexCount: " + std::to_string(total_indices) + "\n";
    for (size_t u = 0; u < items.size(); ++u) {
      t += "  " + std::to_string(u) + " ( ( 0.0 0.0 0.0 )" + weights(items[u]) +
           " VertexIndices: " + std::to_string(items[u].clones.size());
      for (const auto& [vertex, unused] : items[u].clones) t += " " + std::to_string(vertex);
      t += " )\n";
    }
    t += "} }\n";
  }
  return t;
}

struct bone_desc_t {
  std::string name;
  std::string parent;
  std::array<float, 3> translation = {0, 0, 0};  // model space
};

// Each bone gets an identity rotation with its translation in the last row of the matrix, elements
// 12 to 14 of 16. The translation is in model space, so a child's value is not relative to its
// parent.
inline std::string skeleton_text(const std::vector<bone_desc_t>& bones) {
  std::string t = "Header { FormatVersion: 1 Source: \"s\" Type: \"skeleton\" Name: \"g\" }\nGlobal { BoneCount: " +
                  std::to_string(bones.size()) + " }\nBones {\n";
  for (size_t i = 0; i < bones.size(); ++i) {
    const auto& b = bones[i];
    t += "  " + std::to_string(i) + " ( Name: \"" + b.name + "\" Parent: \"" + b.parent +
         "\" Matrix: ( 1.0 0.0 0.0 0.0  0.0 1.0 0.0 0.0  0.0 0.0 1.0 0.0  " + real(b.translation[0]) + " " +
         real(b.translation[1]) + " " + real(b.translation[2]) + " 1.0 ) )\n";
  }
  return t + "}\n";
}

// `count` root bones named b0, b1, ...
inline std::vector<bone_desc_t> flat_bones(uint32_t count) {
  std::vector<bone_desc_t> bones;
  for (uint32_t i = 0; i < count; ++i) bones.push_back({"b" + std::to_string(i), "", {0, 0, 0}});
  return bones;
}
inline std::vector<std::string> bone_names(uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) names.push_back("b" + std::to_string(i));
  return names;
}

// A geometry (and skeleton) parsed from texts; the roots live as long as
// this object. File names "g.wgm" and "g.wsk".
class parsed_t {
 public:
  // Parses the geometry first and the skeleton only when its text is not empty, so a null skeleton
  // with parsed_ok true means none was requested. Parser messages are kept only on failure. After
  // a failed skeleton parse geometry is still set, so test parsed_ok and not the pointers.
  explicit parsed_t(const std::string& geometry_text, const std::string& skeleton_text = "") {
    message_capture_t capture;
    memory_file_t wgm_file("/g.wgm", geometry_text);
    parsed_ok = wyn_parse_file(&wgm_file, owners_, wyn_token_start_geometry);
    // The root is fetched right after its own parse, before the skeleton parse runs.
    geometry = wyn_current_roots().wgm;
    if (!parsed_ok || geometry == nullptr) {
      for (const auto& m : capture.messages) parse_messages.push_back(m.text);
      parsed_ok = false;
      return;
    }
    geometry->file_name.assign_cstr("g.wgm");
    if (skeleton_text.empty()) return;
    memory_file_t wsk_file("/g.wsk", skeleton_text);
    parsed_ok = wyn_parse_file(&wsk_file, owners_, wyn_token_start_skeleton);
    skeleton = wyn_current_roots().wsk;
    if (!parsed_ok || skeleton == nullptr) {
      for (const auto& m : capture.messages) parse_messages.push_back(m.text);
      parsed_ok = false;
      return;
    }
    skeleton->file_name.assign_cstr("g.wsk");
  }
  // Ends the life of everything registered in owners_, so geometry and skeleton must not be used
  // after this object is gone.
  ~parsed_t() { owners_.destroy_all(); }

  bool parsed_ok = false;
  std::vector<std::string> parse_messages;
  wgm_t* geometry = nullptr;
  wsk_t* skeleton = nullptr;

 private:
  wyn_owner_list_t owners_;
};

struct built_t {
  bool checked = false;  // check_geometry passed
  bool ok = false;       // and convert_to_zgo succeeded
  std::string bytes;
  std::vector<captured_message_t> messages;
  // Messages of level 3 (errors) and 2 (warnings), texts only.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
  // Reads four little-endian bytes whatever the host's byte order. The caller must keep offset + 4
  // within bytes.size(); only u8 checks its offset, through at().
  uint32_t u32(uint64_t offset) const { return load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset); }
  float f32(uint64_t offset) const {
    float f;
    const uint32_t bits = u32(offset);
    // Copies the bit pattern instead of casting pointers, which would break the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
  }
  uint8_t u8(uint64_t offset) const { return static_cast<uint8_t>(bytes.at(offset)); }
};

// Runs the check and, only if it passes, the conversion, under one capture so that messages from
// both steps end up in the result. A failed check leaves checked and ok false.
inline built_t build(parsed_t& parsed, const zgo_build_options_t& options = {}) {
  built_t r;
  EXPECT_TRUE(parsed.parsed_ok) << (parsed.parse_messages.empty() ? "" : parsed.parse_messages[0]);
  // EXPECT_TRUE records a failure but lets the function go on, so this return is what keeps a null
  // geometry from being dereferenced below.
  if (!parsed.parsed_ok) return r;
  message_capture_t capture;
  memory_file_t out("/out.zgo", "");
  r.checked = check_geometry(*parsed.geometry, parsed.skeleton);
  if (r.checked) r.ok = convert_to_zgo(*parsed.geometry, parsed.skeleton, out, options);
  r.bytes = out.contents;
  r.messages = capture.messages;
  return r;
}

// Does the whole run from descriptions. The parsed roots are destroyed on return; use the other
// overload when a test needs to inspect or alter them before building.
inline built_t build(const geometry_desc_t& g, const std::vector<bone_desc_t>* skeleton = nullptr,
                     const zgo_build_options_t& options = {}) {
  parsed_t parsed(to_text(g), skeleton != nullptr ? skeleton_text(*skeleton) : "");
  return build(parsed, options);
}

}  // namespace zarun::test
