#include "piece_merge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvcore/collections/array.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {
namespace {

const char fatal_source[] = "wgm2zgo_tools";
constexpr uint32_t none = 0xFFFFFFFFu;

void fatal_out_of_memory() { ZARUN_FATAL(fatal_source, "Unable to allocate data for stream merge."); }

const wyn_stream_t* find_stream(const wyn_piece_t& piece, const char* tag) {
  for (const wyn_stream_t* stream : piece.streams) {
    if (std::strcmp(stream->tag.c_str(), tag) == 0) return stream;
  }
  return nullptr;
}

bool same_aliases(const wyn_stream_t& a, const wyn_stream_t& b) {
  if (a.alias_count != b.alias_count || a.aliases.size() != b.aliases.size()) return false;
  for (uint64_t i = 0; i < a.aliases.size(); ++i) {
    if (std::strcmp(a.aliases.data()[i].c_str(), b.aliases.data()[i].c_str()) != 0) return false;
  }
  return true;
}

// Every stream of j has a stream of k with its tag, type and aliases.
bool same_streams(const wyn_piece_t& j, const wyn_piece_t& k) {
  if (j.stream_count != k.stream_count) return false;
  for (const wyn_stream_t* stream : j.streams) {
    const wyn_stream_t* other = find_stream(k, stream->tag.c_str());
    if (other == nullptr || other->value_type() != stream->value_type() || !same_aliases(*stream, *other)) {
      return false;
    }
  }
  return true;
}

// Makes room in `stream` for `total` elements, keeping its own: a joined
// piece's buffers are sized once for all the pieces that join it, so the
// bytes of each are copied once.
void reserve_stream(wyn_stream_t& stream, uint64_t total) {
  if (total <= stream.declared_count() && total <= stream.capacity()) return;
  if (total > 0xFFFFFFFFu) fatal_out_of_memory();
  const uint32_t type = stream.value_type();
  const uint32_t count = stream.item_count();
  const uint64_t bytes = uint64_t{count} * stream.element_size();
  void* old = bytes == 0 ? nullptr : std::malloc(bytes);
  if (bytes != 0 && old == nullptr) fatal_out_of_memory();
  if (bytes != 0) std::memcpy(old, stream.data(), bytes);
  stream.release_data();
  if (!stream.allocate(type, static_cast<uint32_t>(total))) {
    ZARUN_FATAL(fatal_source, "Unable to initialize new merged stream.");
  }
  const bool appended = stream.append_elements(old, count);
  std::free(old);
  if (!appended) fatal_out_of_memory();
}

void append_elements(wyn_stream_t& stream, const void* elements, uint32_t count) {
  if (count == 0) return;
  reserve_stream(stream, uint64_t{stream.item_count()} + count);
  if (!stream.append_elements(elements, count)) fatal_out_of_memory();
}

template <typename T>
void append_or_die(array_dyn_t<T>& array, const T& value) {
  if (array.append(value) == nullptr) fatal_out_of_memory();
}

// One planned join: piece k joins piece j.
struct join_t {
  uint32_t j;
  uint32_t k;
};

}  // namespace

void append_stream_data(wyn_stream_t& stream, const wyn_stream_t& other) {
  append_elements(stream, other.data(), other.item_count());
}

void append_piece_skin(wgm_piece_skin_t& skin, uint32_t vertex_count, const wgm_piece_skin_t& other,
                       uint32_t other_vertex_count) {
  const uint32_t w = static_cast<uint32_t>(skin.weights.size());
  const uint32_t e = static_cast<uint32_t>(skin.vertex_indices.size());
  const uint32_t m = static_cast<uint32_t>(skin.items.size());
  if (!skin.items.reserve(skin.items.size() + other.items.size()) ||
      !skin.weights.reserve(skin.weights.size() + other.weights.size()) ||
      !skin.vertex_indices.reserve(skin.vertex_indices.size() + other.vertex_indices.size())) {
    fatal_out_of_memory();
  }
  for (const wgm_piece_skin_item_t& item : other.items) {
    wgm_piece_skin_item_t moved = item;
    moved.index = item.index + m;
    moved.first_weight = item.first_weight + w;
    moved.first_vertex_index = item.first_vertex_index + e;
    append_or_die(skin.items, moved);
  }
  for (const wgm_piece_skin_weight_t& weight : other.weights) append_or_die(skin.weights, weight);
  // The other skin's vertex indices count from its own piece's first
  // vertex, which now follows this piece's vertices.
  for (uint32_t vertex : other.vertex_indices) append_or_die(skin.vertex_indices, vertex + vertex_count);
  // One entry per vertex of the joined piece; vertices without an item stay
  // without one.
  array_dyn_t<uint32_t> to_item;
  if (!to_item.reserve(uint64_t{vertex_count} + other_vertex_count)) fatal_out_of_memory();
  for (uint32_t v = 0; v < vertex_count; ++v) {
    append_or_die(to_item, v < skin.vertex_to_item.size() ? skin.vertex_to_item.data()[v] : none);
  }
  for (uint32_t v = 0; v < other_vertex_count; ++v) {
    const uint32_t item = v < other.vertex_to_item.size() ? other.vertex_to_item.data()[v] : none;
    append_or_die(to_item, item == none ? none : item + m);
  }
  skin.vertex_to_item = static_cast<array_dyn_t<uint32_t>&&>(to_item);
}

void merge_part_pieces(wgm_t& geometry) {
  if (geometry.skin != nullptr) return;
  const uint32_t piece_count = static_cast<uint32_t>(geometry.pieces.size());
  wyn_piece_t* const* pieces = geometry.pieces.data();
  const bool skinned = geometry.piece_skins.size() == piece_count && piece_count > 0;
  array_dyn_t<uint32_t> part_of;
  array_dyn_t<uint32_t> new_index;
  if (!part_of.append_n(piece_count, none) || !new_index.append_n(piece_count, 0)) fatal_out_of_memory();
  for (uint32_t p = 0; p < geometry.parts.size(); ++p) {
    const wyn_part_t* part = geometry.parts.data()[p];
    const uint64_t listed = part->piece_count < part->pieces.size() ? part->piece_count : part->pieces.size();
    for (uint64_t i = 0; i < listed; ++i) {
      const uint32_t x = part->pieces.data()[i];
      if (x < piece_count) part_of.data()[x] = p;
    }
  }

  // Plan the joins first: whether k joins j depends only on counts, parts,
  // materials and stream descriptions, never on the data, so the joined
  // sizes are known before any byte is copied.
  array_dyn_t<join_t> joins;
  array_dyn_t<uint64_t> grown_vertices;  // per piece j, as grown so far
  array_dyn_t<uint64_t> grown_triangles;
  if (!grown_vertices.append_n(piece_count, 0) || !grown_triangles.append_n(piece_count, 0)) fatal_out_of_memory();
  bool* const merged_away = static_cast<bool*>(std::calloc(piece_count + 1, sizeof(bool)));
  if (merged_away == nullptr) fatal_out_of_memory();
  // Only pieces of one part and one material can join, so each j is compared
  // with the later pieces of its own group only: a geometry of many parts or
  // materials does not compare every piece with every later one. Within a
  // group the pieces keep their order, so the joins are the same as those of
  // a scan over all later pieces.
  array_dyn_t<uint32_t> by_group;
  if (!by_group.reserve(piece_count)) fatal_out_of_memory();
  for (uint32_t x = 0; x < piece_count; ++x) append_or_die(by_group, x);
  std::sort(by_group.begin(), by_group.end(), [&](uint32_t a, uint32_t b) {
    const uint32_t part_a = part_of.data()[a];
    const uint32_t part_b = part_of.data()[b];
    if (part_a != part_b) return part_a < part_b;
    if (pieces[a]->material != pieces[b]->material) return pieces[a]->material < pieces[b]->material;
    return a < b;
  });
  const uint32_t* const order = by_group.data();
  for (uint32_t first = 0; first < piece_count;) {
    uint32_t end = first + 1;
    while (end < piece_count && part_of.data()[order[end]] == part_of.data()[order[first]] &&
           pieces[order[end]]->material == pieces[order[first]]->material) {
      ++end;
    }
    for (uint32_t a = first; a < end; ++a) {
      const uint32_t j = order[a];
      if (merged_away[j]) continue;
      const wyn_piece_t& pj = *pieces[j];
      uint64_t vertices = pj.vertex_count;
      uint64_t triangles = pj.triangle_count;
      for (uint32_t b = a + 1; b < end; ++b) {
        const uint32_t k = order[b];
        if (merged_away[k]) continue;
        const wyn_piece_t& pk = *pieces[k];
        if (vertices + pk.vertex_count > merged_piece_vertex_limit || !same_streams(pj, pk)) continue;
        vertices += pk.vertex_count;
        triangles += pk.triangle_count;
        merged_away[k] = true;
        const join_t join{j, k};
        append_or_die(joins, join);
      }
      grown_vertices.data()[j] = vertices;
      grown_triangles.data()[j] = triangles;
    }
    first = end;
  }
  // The joins in the order of a scan over all pieces: by j, then by k.
  std::sort(joins.begin(), joins.end(),
            [](const join_t& a, const join_t& b) { return a.j != b.j ? a.j < b.j : a.k < b.k; });
  if (joins.empty()) {
    std::free(merged_away);
    return;
  }

  for (const join_t& join : joins) {
    wyn_piece_t& pj = *pieces[join.j];
    const wyn_piece_t& pk = *pieces[join.k];
    if (pj.triangles == nullptr || pk.triangles == nullptr) continue;
    // Sized for the whole bucket on the first join of j.
    for (wyn_stream_t* stream : pj.streams) reserve_stream(*stream, grown_vertices.data()[join.j]);
    reserve_stream(*pj.triangles, grown_triangles.data()[join.j]);
    const uint32_t old_vertices = pj.vertex_count;
    for (wyn_stream_t* stream : pj.streams) {
      append_stream_data(*stream, *find_stream(pk, stream->tag.c_str()));
    }
    pj.vertex_count += pk.vertex_count;
    const uint32_t first = pj.triangles->item_count();
    append_stream_data(*pj.triangles, *pk.triangles);
    pj.triangle_count += pk.triangle_count;
    uint32_t* corners = reinterpret_cast<uint32_t*>(pj.triangles->data());
    for (uint64_t i = uint64_t{first} * 3; i < uint64_t{pj.triangles->item_count()} * 3; ++i) {
      corners[i] += old_vertices;
    }
    if (skinned) {
      append_piece_skin(*geometry.piece_skins.data()[join.j], old_vertices, *geometry.piece_skins.data()[join.k],
                        pk.vertex_count);
    }
  }

  // A piece's new number is its position among the pieces that stay.
  uint32_t kept = 0;
  for (uint32_t x = 0; x < piece_count; ++x) new_index.data()[x] = merged_away[x] ? none : kept++;
  std::free(merged_away);

  for (wyn_part_t* part : geometry.parts) {
    const uint64_t listed = part->piece_count < part->pieces.size() ? part->piece_count : part->pieces.size();
    uint64_t out = 0;
    uint64_t i = 0;
    for (; i < listed; ++i) {
      const uint32_t x = part->pieces.data()[i];
      if (x >= piece_count) {
        part->pieces.data()[out++] = x;
        continue;
      }
      const uint32_t n = new_index.data()[x];
      pieces[x]->index = n;
      if (skinned) geometry.piece_skins.data()[x]->piece_index = n;
      if (n == none) {
        --part->piece_count;
      } else {
        part->pieces.data()[out++] = n;
      }
    }
    // Entries past the declared count stay as written.
    for (; i < part->pieces.size(); ++i) part->pieces.data()[out++] = part->pieces.data()[i];
    (void)part->pieces.resize(out);
  }

  uint64_t out = 0;
  for (uint64_t x = 0; x < piece_count; ++x) {
    if (pieces[x]->index == none) continue;
    geometry.pieces.data()[out] = pieces[x];
    if (skinned) geometry.piece_skins.data()[out] = geometry.piece_skins.data()[x];
    ++out;
  }
  (void)geometry.pieces.resize(out);
  if (skinned) (void)geometry.piece_skins.resize(out);
}

}  // namespace zarun
