/*
 * Refuses a parsed geometry whose stored counts and indices disagree with the data they refer to,
 * so that later passes can use them as array indices. The main check goes from the parts to the
 * pieces and then to the skin, and stops at the first fault, which is reported with the file name.
 * Skin vertices are compared with a sorted table of vertex counts, built from the pieces only when
 * there is skin data. A second, independent check compares the order of piece skins with that of
 * the pieces.
 */
#include "geometry_checks.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/array.h"
#include "qvcore/messages/messages.h"
#include "zgo_builder.h"

namespace zarun {
namespace {

// The smallest vertex count among the pieces whose index field is `index`:
// a clone on that index must fit every one of them.
class piece_vertex_limits_t {
 public:
  // Collects one entry per piece and sorts by index, then by vertex count. Pieces (2, 50), (1, 30)
  // and (2, 40) become (1, 30), (2, 40), (2, 50), so the first entry of an index holds its
  // smallest count. Returns false only when the memory for the table cannot be reserved.
  bool build(const array_dyn_t<wyn_piece_t*>& pieces) {
    if (!limits_.reserve(pieces.size())) return false;
    for (const wyn_piece_t* piece : pieces) limits_.append(limit_t{piece->index, piece->vertex_count});
    std::sort(limits_.begin(), limits_.end(), [](const limit_t& a, const limit_t& b) {
      return a.index != b.index ? a.index < b.index : a.vertices < b.vertices;
    });
    return true;
  }
  // False when no piece has the index (the clone then maps nothing).
  bool find(uint32_t index, uint32_t& vertices) const {
    // Finds the first entry whose index is not below the wanted one. For index 2 in the example
    // above that is (2, 40), so the limit is 40.
    const limit_t* at = std::lower_bound(limits_.begin(), limits_.end(), index,
                                         [](const limit_t& l, uint32_t value) { return l.index < value; });
    // The search may stop at a larger index or at the end, and both mean that no piece has this
    // one; `vertices` then keeps its old value.
    if (at == limits_.end() || at->index != index) return false;
    vertices = at->vertices;
    return true;
  }

 private:
  struct limit_t {
    uint32_t index;
    uint32_t vertices;
  };
  array_dyn_t<limit_t> limits_;
};

bool check_parts(const wgm_t& g, const char* name) {
  // Summed over all parts in 64 bits, so many long lists cannot wrap the total.
  uint64_t locator_entries = 0;
  for (const wyn_part_t* part : g.parts) {
    // The declared counts must equal the list lengths exactly; a longer list is refused as well as
    // a shorter one.
    if (part->piece_count != part->pieces.size() || part->locator_count != part->locators.size()) {
      msg_error("[wgm2zgo] %s: part '%s' declares PieceCount %u and LocatorCount %u but lists %zu pieces and %zu "
                "locators",
                name, part->name.c_str(), part->piece_count, part->locator_count,
                static_cast<size_t>(part->pieces.size()), static_cast<size_t>(part->locators.size()));
      return false;
    }
    for (uint32_t piece : part->pieces) {
      if (piece >= g.pieces.size()) {
        msg_error("[wgm2zgo] %s: part '%s' names piece %u, the geometry has %zu pieces", name, part->name.c_str(),
                  piece, static_cast<size_t>(g.pieces.size()));
        return false;
      }
    }
    for (uint32_t locator : part->locators) {
      if (locator >= g.locators.size()) {
        msg_error("[wgm2zgo] %s: part '%s' names locator %u, the geometry has %zu locators", name,
                  part->name.c_str(), locator, static_cast<size_t>(g.locators.size()));
        return false;
      }
    }
    locator_entries += part->locators.size();
  }
  // Each entry can be valid by itself and the total still too large: with 3 locators, two parts
  // that list 2 each give 4 entries and are refused. Piece lists have no such limit, so parts may
  // share pieces.
  if (locator_entries > g.locators.size()) {
    msg_error("[wgm2zgo] %s: the parts list %" PRIu64 " locator entries, the geometry has %zu locators", name,
              locator_entries, static_cast<size_t>(g.locators.size()));
    return false;
  }
  return true;
}

bool check_piece(const wyn_piece_t& piece, const char* name) {
  for (const wyn_stream_t* stream : piece.streams) {
    // A stream may hold more elements than the piece has vertices, but not fewer.
    if (stream->item_count() < piece.vertex_count) {
      msg_error("[wgm2zgo] %s: piece %u: stream %s holds %u elements for %u vertices", name, piece.index,
                stream->tag.c_str(), stream->item_count(), piece.vertex_count);
      return false;
    }
  }
  // A missing triangle stream counts as empty, which is accepted only for a piece that declares no
  // triangles. This test also has to come before the loop, which reads the stream without further
  // bounds checks.
  const uint32_t stored = piece.triangles != nullptr ? piece.triangles->item_count() : 0;
  if (stored < piece.triangle_count) {
    msg_error("[wgm2zgo] %s: piece %u holds %u of its %u triangles", name, piece.index, stored, piece.triangle_count);
    return false;
  }
  for (uint32_t t = 0; t < piece.triangle_count; ++t) {
    // A triangle is three little-endian 32-bit corners, 12 bytes, so triangle 5 starts at byte 60.
    // The 64-bit product keeps the offset from wrapping for very large triangle numbers.
    const unsigned char* corners = piece.triangles->data() + 12 * uint64_t{t};
    for (int k = 0; k < 3; ++k) {
      const uint32_t corner = load_le32(corners + 4 * k);
      if (corner >= piece.vertex_count) {
        msg_error("[wgm2zgo] %s: piece %u: triangle %u has corner %u, the piece has %u vertices", name, piece.index,
                  t, corner, piece.vertex_count);
        return false;
      }
    }
  }
  return true;
}

// Checks the bones and the clone targets of every skin item. Bones are tested against the
// geometry's own bone count; the skeleton plays no part here.
bool check_skin_stream(const wgm_skin_stream_t& skin, const wgm_t& g, const piece_vertex_limits_t& limits,
                       const char* name) {
  for (uint64_t u = 0; u < skin.items().size(); ++u) {
    for (const wgm_weight_pair_t& weight : skin.weights_of(u)) {
      if (weight.bone >= g.bones.size()) {
        msg_error("[wgm2zgo] %s: skin item %" PRIu64 " weighs bone %u, the geometry has %zu bones", name, u,
                  weight.bone, static_cast<size_t>(g.bones.size()));
        return false;
      }
    }
    for (const wgm_clone_pair_t& clone : skin.clones_of(u)) {
      uint32_t vertices = 0;
      // A clone on an index that no piece has is passed over. Where several pieces share the
      // index, the smallest one decides: with pieces of 40 and 50 vertices, a clone of vertex 45
      // is refused.
      if (limits.find(clone.piece, vertices) && clone.vertex >= vertices) {
        msg_error("[wgm2zgo] %s: skin item %" PRIu64 " clones vertex %u of piece %u, which has %u vertices", name, u,
                  clone.vertex, clone.piece, vertices);
        return false;
      }
    }
  }
  return true;
}

bool check_piece_skins(const wgm_t& g, const piece_vertex_limits_t& limits, const char* name) {
  for (const wgm_piece_skin_t* skin : g.piece_skins) {
    for (const wgm_piece_skin_weight_t& weight : skin->weights) {
      if (weight.bone >= g.bones.size()) {
        msg_error("[wgm2zgo] %s: piece skin %u weighs bone %u, the geometry has %zu bones", name, skin->piece_index,
                  weight.bone, static_cast<size_t>(g.bones.size()));
        return false;
      }
    }
    uint32_t vertices = 0;
    // Without a matching piece there is no vertex limit to test against, so only the vertex list
    // is skipped; the bones of this skin were already checked above.
    if (!limits.find(skin->piece_index, vertices)) continue;
    for (uint32_t vertex : skin->vertex_indices) {
      if (vertex >= vertices) {
        msg_error("[wgm2zgo] %s: piece skin %u names vertex %u, the piece has %u vertices", name, skin->piece_index,
                  vertex, vertices);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool check_geometry(const wgm_t& geometry, const wsk_t* skeleton) {
  (void)skeleton;
  const char* name = geometry.file_name.c_str();
  // The parts come first because their test needs only list lengths, while the piece test walks
  // every triangle.
  if (!check_parts(geometry, name)) return false;
  for (const wyn_piece_t* piece : geometry.pieces) {
    if (!check_piece(*piece, name)) return false;
  }
  const wgm_skin_stream_t* skin = geometry.skin != nullptr ? find_by_name(geometry.skin->streams, "_POSITION") : nullptr;
  // With neither a position skin stream nor piece skins there are no skin indices to test, and the
  // table need not be built.
  if (skin == nullptr && geometry.piece_skins.empty()) return true;
  piece_vertex_limits_t limits;
  if (!limits.build(geometry.pieces)) {
    msg_error("[wgm2zgo] %s: out of memory", name);
    return false;
  }
  // The position stream takes precedence: when it exists, piece skins are not examined even if the
  // geometry has some.
  if (skin != nullptr) return check_skin_stream(*skin, geometry, limits, name);
  return geometry.skin != nullptr || check_piece_skins(geometry, limits, name);
}

// Compares the two lists place by place, using the index field each entry carries. Skins for
// pieces 0, 2, 1 beside pieces 0, 1, 2 fail at place 1, where the skin names piece 2 and the piece
// is 1.
bool check_piece_skin_order(const wgm_t& geometry) {
  // The reader makes a geometry with piece skins hold as many as pieces.
  const uint64_t count = std::min(geometry.piece_skins.size(), geometry.pieces.size());
  // With no piece skins the count is 0, the loop does not run and the geometry passes.
  for (uint64_t b = 0; b < count; ++b) {
    const uint32_t skin_piece = geometry.piece_skins.data()[b]->piece_index;
    const uint32_t piece = geometry.pieces.data()[b]->index;
    if (skin_piece != piece) {
      msg_error("[wgm2zgo] %s: piece skin %" PRIu64 " is for piece %u, the piece in its place is piece %u; merging "
                "or reordering pieces needs one piece skin per piece, in piece order",
                geometry.file_name.c_str(), b, skin_piece, piece);
      return false;
    }
  }
  return true;
}

}  // namespace zarun
