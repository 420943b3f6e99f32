/*
 * Computes the expected order for one piece and leaves the piece and its skin unchanged.
 * order_piece first maps source vertices to shared records, then links the triangles that still
 * have three distinct corners and scores them. Its main loop emits a triangle, moves the corners
 * to the front of a simulated cache of 32 vertices, rescores what the cache touches and picks the
 * next one. At the end it turns the emitted triangles into new vertex numbers and packs the skin
 * to match. Ties go to the first candidate met, so list order and the order of additions are part
 * of the result.
 */
#pragma once
// Test support: the vertex cache ordering run step by step as the method
// describes it, with none of the shortcuts of the converter's version:
// linked lists, a whole-list scan when the cache offers no triangle, and a
// linear search in a 10007-bucket hash of the key stream's bytes. The
// differential test holds the fast version to its results.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "geometry_fixture.h"
#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun::test::reference {

// Declared ahead because vertices point to their triangles and triangles point back to their
// vertices.
struct triangle_info_t;

// One record per distinct vertex; source vertices that are duplicates share it. The links are
// meaningful while in_cache is true.
struct vertex_info_t {
  vertex_info_t* next = nullptr;  // cache list, newest first
  vertex_info_t* previous = nullptr;
  // The lowest source index of the group, since vertices are visited in ascending order. It stands
  // for the whole group in comparisons and in the result.
  uint32_t first_vertex = 0;
  // Stays -1 until a triangle using the vertex is emitted, so an unused vertex never gets a
  // number.
  int32_t new_index = -1;
  // Triangles not yet emitted. The list shrinks as they go out, and its length is the valence that
  // is scored.
  std::vector<triangle_info_t*> triangles;
  bool in_cache = false;
  float position_score = 0.0f;
  float valence_score = 0.0f;
  float total_score = 0.0f;
};

struct triangle_info_t {
  triangle_info_t* next = nullptr;
  triangle_info_t* previous = nullptr;
  uint32_t number = 0;
  // Refreshed while a corner is in the cache; otherwise it keeps the last value.
  float score = 0.0f;
  vertex_info_t* vertices[3] = {};
};

struct skin_result_t {
  std::vector<wgm_piece_skin_item_t> items;
  std::vector<wgm_piece_skin_weight_t> weights;
  std::vector<uint32_t> vertex_indices;
};

struct result_t {
  std::vector<triangle_t> triangles;  // in new vertex numbers
  std::vector<uint32_t> vertex_order;  // the source vertex of each new number
  std::vector<vec3_t> dropped;
  skin_result_t skin;
};

inline float valence_score(size_t n) { return n == 0 ? 0.0f : 2.0f / std::sqrt(static_cast<float>(n)); }

// The corners of the newest triangle get a flat 0.75, less than the 1.0 at position 3, so that the
// choice does not simply favour reusing the last edge. From there the score falls: position 17 has
// x = 1 - 14/29, about 0.517, and scores about 0.372.
inline float position_score(uint32_t p) {
  if (p < 3) return 0.75f;
  // Needed before the square root: from position 32 on, x reaches zero and then goes negative,
  // which would give NaN.
  if (p > 31) return 0.0f;
  const float x = 1.0f - static_cast<float>(p - 3) * 0.03448276f;
  return x * std::sqrt(x);
}

inline const unsigned char* element(const wyn_stream_t* s, uint32_t i) { return s->data() + i * s->element_size(); }

// The lookup may be shorter than the vertex count; a vertex past its end counts as having no item,
// shown by all bits set.
inline uint32_t item_of(const wgm_piece_skin_t& skin, uint32_t v) {
  return v < skin.vertex_to_item.size() ? skin.vertex_to_item.data()[v] : 0xFFFFFFFFu;
}

// Two vertices are the same when their bytes agree in each stream and their skin influences agree.
// Comparing bytes means 0.0 and -0.0 are different here.
inline bool same_vertex(const wyn_piece_t& piece, const wgm_piece_skin_t* skin, uint32_t s, uint32_t k) {
  for (const wyn_stream_t* stream : piece.streams) {
    if (std::memcmp(element(stream, s), element(stream, k), stream->element_size()) != 0) return false;
  }
  if (skin == nullptr || s == k) return true;
  const uint32_t a = item_of(*skin, s);
  const uint32_t b = item_of(*skin, k);
  // Also covers two vertices that both have no item. With just one of them lacking an item, the
  // next line keeps them apart.
  if (a == b) return true;
  if (a == 0xFFFFFFFFu || b == 0xFFFFFFFFu) return false;
  const wgm_piece_skin_item_t& ia = skin->items.data()[a];
  const wgm_piece_skin_item_t& ib = skin->items.data()[b];
  if (ia.weight_count != ib.weight_count) return false;
  for (uint32_t i = 0; i < ia.weight_count; ++i) {
    const wgm_piece_skin_weight_t& wa = skin->weights.data()[ia.first_weight + i];
    const wgm_piece_skin_weight_t& wb = skin->weights.data()[ib.first_weight + i];
    // Influences are compared pair by pair in stored order, so the same bones listed in another
    // order do not match. Weights are compared as numbers, which makes a NaN weight unequal even
    // to itself.
    if (wa.bone != wb.bone || !(wa.weight == wb.weight)) return false;
  }
  return true;
}

// Runs the method on a piece without changing it.
inline result_t order_piece(const wyn_piece_t& piece, const wgm_piece_skin_t* skin) {
  result_t result;
  // The records are held by pointer so that the raw pointers in the map, buckets and lists stay
  // valid while these vectors grow. The result keeps plain numbers and no pointer to them.
  std::vector<std::unique_ptr<vertex_info_t>> records;
  std::vector<std::unique_ptr<triangle_info_t>> triangle_records;
  std::vector<vertex_info_t*> map(piece.vertex_count, nullptr);
  std::vector<std::vector<vertex_info_t*>> buckets(10007);

  const wyn_stream_t* key = nullptr;
  for (const wyn_stream_t* s : piece.streams) {
    if (std::strcmp(s->tag.c_str(), "_POSITION") == 0) {
      key = s;
      break;
    }
  }
  const bool collect = key != nullptr;
  // Without positions the first stream serves as the hash key and no dropped positions are
  // collected. A piece therefore needs at least one stream.
  if (key == nullptr) key = piece.streams.data()[0];

  for (uint32_t k = 0; k < piece.vertex_count; ++k) {
    uint32_t h = 0;
    if (key->allocated() && k < key->item_count()) {
      // Mixes in one byte at a time: the bytes 0x12 and 0x34 give 0x12, then 0x120 ^ 0x34 = 0x114.
      // The hash merely narrows the search; same_vertex decides.
      for (uint64_t b = 0; b < key->element_size(); ++b) h = (h >> 28) ^ (h << 4) ^ element(key, k)[b];
    }
    std::vector<vertex_info_t*>& bucket = buckets[h % 10007];
    vertex_info_t* found = nullptr;
    // Records are in the bucket in source order, so the match is the earliest equal vertex.
    for (vertex_info_t* r : bucket) {
      if (same_vertex(piece, skin, r->first_vertex, k)) {
        found = r;
        break;
      }
    }
    if (found != nullptr) {
      map[k] = found;
      if (collect) {
        vec3_t p;
        std::memcpy(p.data(), element(key, k), 12);
        bool known = false;
        // Each dropped position is reported once, however many vertices shared it. This test is on
        // float values, so 0.0 and -0.0 count as one position.
        for (const vec3_t& q : result.dropped) known = known || (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]);
        if (!known) result.dropped.push_back(p);
      }
      continue;
    }
    records.push_back(std::make_unique<vertex_info_t>());
    records.back()->first_vertex = k;
    bucket.push_back(records.back().get());
    map[k] = records.back().get();
  }

  triangle_info_t* list_head = nullptr;
  triangle_info_t* list_tail = nullptr;
  const auto* corners = reinterpret_cast<const uint32_t*>(piece.triangles->data());
  for (uint32_t i = 0; i < piece.triangle_count; ++i) {
    vertex_info_t* v[3] = {map[corners[3 * i]], map[corners[3 * i + 1]], map[corners[3 * i + 2]]};
    // The test is on merged records, so a triangle with three different source numbers can
    // collapse as well. It is skipped before being linked and adds nothing to any valence.
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
    triangle_records.push_back(std::make_unique<triangle_info_t>());
    triangle_info_t* t = triangle_records.back().get();
    t->number = i;
    for (int c = 0; c < 3; ++c) {
      t->vertices[c] = v[c];
      v[c]->triangles.push_back(t);
    }
    // Appending at the tail keeps the source order, which settles ties in the scans of this list.
    t->previous = list_tail;
    (list_tail != nullptr ? list_tail->next : list_head) = t;
    list_tail = t;
  }
  // Has to wait until the triangles are linked, because the score depends on the final valence. No
  // vertex is cached yet, so the total is the valence score alone.
  for (auto& r : records) {
    r->valence_score = valence_score(r->triangles.size());
    r->total_score = r->valence_score;
  }
  auto score_of = [](const triangle_info_t* t) {
    // The corners are added in their stored order. Single-precision sums can differ in the last
    // bit with the order, and that bit can change the choice.
    return t->vertices[0]->total_score + t->vertices[1]->total_score + t->vertices[2]->total_score;
  };
  triangle_info_t* t = nullptr;
  for (triangle_info_t* x = list_head; x != nullptr; x = x->next) {
    x->score = score_of(x);
    if (t == nullptr || x->score > t->score) t = x;
  }

  vertex_info_t* cache = nullptr;
  uint32_t cache_count = 0;
  int32_t next_index = 0;
  std::vector<triangle_info_t*> output;
  // Each pass emits t and chooses its successor. t leaves the list first, so the fallback scan
  // cannot pick it again, and the loop ends when that list is empty.
  while (t != nullptr) {
    (t->previous != nullptr ? t->previous->next : list_head) = t->next;
    (t->next != nullptr ? t->next->previous : list_tail) = t->previous;
    for (vertex_info_t* v : t->vertices) {
      if (v->in_cache) {
        (v->previous != nullptr ? v->previous->next : cache) = v->next;
        if (v->next != nullptr) v->next->previous = v->previous;
      } else {
        v->in_cache = true;
        ++cache_count;
      }
      // The corners go to the front one after another, so the third corner ends at position 0 and
      // the first at position 2.
      v->previous = nullptr;
      v->next = cache;
      if (cache != nullptr) cache->previous = v;
      cache = v;
      for (size_t i = 0; i < v->triangles.size(); ++i) {
        if (v->triangles[i] == t) {
          // Filling the gap with the last entry changes the order of the remaining triangles. That
          // order decides ties in the scan below, so an ordinary erase could give another result.
          v->triangles[i] = v->triangles.back();
          v->triangles.pop_back();
          break;
        }
      }
      v->valence_score = valence_score(v->triangles.size());
      v->total_score = v->valence_score + v->position_score;
    }
    uint32_t p = 0;
    for (vertex_info_t* v = cache; v != nullptr; v = v->next, ++p) {
      // The list may hold up to 35 vertices here, being trimmed later. Those at positions 32 to 34
      // get 0 now, so they leave the cache with the right score.
      v->position_score = position_score(p);
      v->total_score = v->position_score + v->valence_score;
    }
    triangle_info_t* best = nullptr;
    // Runs from newest to oldest and includes vertices about to be evicted, so their triangles are
    // still candidates in this pass.
    for (vertex_info_t* v = cache; v != nullptr; v = v->next) {
      for (triangle_info_t* x : v->triangles) {
        x->score = score_of(x);
        if (best == nullptr || x->score > best->score) best = x;
      }
    }
    if (best == nullptr) {
      // Stored scores can be used as they are. With no cached corner, a triangle was last scored
      // when its corners had position score 0, and a valence changes only when an emitted triangle
      // brings the vertex back into the cache.
      for (triangle_info_t* x = list_head; x != nullptr; x = x->next) {
        if (best == nullptr || x->score > best->score) best = x;
      }
    }
    // Trimming comes after the choice, and removes at most three vertices since a triangle adds at
    // most three.
    while (cache_count > 32) {
      vertex_info_t* last = cache;
      while (last->next != nullptr) last = last->next;
      last->previous->next = nullptr;
      last->previous = nullptr;
      last->in_cache = false;
      --cache_count;
    }
    for (vertex_info_t* v : t->vertices) {
      // Numbers are given on first use, in corner order, so they rise without gaps along the
      // output.
      if (v->new_index == -1) v->new_index = next_index++;
    }
    output.push_back(t);
    t = best;
  }

  for (const triangle_info_t* x : output) {
    result.triangles.push_back({static_cast<uint32_t>(x->vertices[0]->new_index),
                                static_cast<uint32_t>(x->vertices[1]->new_index),
                                static_cast<uint32_t>(x->vertices[2]->new_index)});
    for (const vertex_info_t* v : x->vertices) {
      // Because numbers appear in rising order on this same walk, an index equal to the current
      // size marks a vertex seen for the first time.
      if (static_cast<size_t>(v->new_index) == result.vertex_order.size()) result.vertex_order.push_back(v->first_vertex);
    }
  }

  if (skin != nullptr) {
    // Filled for the first vertex of each used group. Merged duplicates and unused vertices keep
    // the marker and drop out of the skin, so a group is listed once.
    std::vector<uint32_t> to_new(piece.vertex_count, 0xFFFFFFFFu);
    for (const triangle_info_t* x : output) {
      for (const vertex_info_t* v : x->vertices) to_new[v->first_vertex] = static_cast<uint32_t>(v->new_index);
    }
    for (const wgm_piece_skin_item_t& item : skin->items) {
      const uint32_t first_index = static_cast<uint32_t>(result.skin.vertex_indices.size());
      for (uint32_t e = 0; e < item.vertex_index_count; ++e) {
        const uint32_t mapped = to_new[skin->vertex_indices.data()[item.first_vertex_index + e]];
        if (mapped != 0xFFFFFFFFu) result.skin.vertex_indices.push_back(mapped);
      }
      const uint32_t remaining = static_cast<uint32_t>(result.skin.vertex_indices.size()) - first_index;
      // An item whose vertices have all gone is left out together with its weights, before
      // anything is written for it.
      if (remaining == 0) continue;
      // The copy keeps the fields that do not depend on position in the tables; those that do are
      // set again from the packed sizes.
      wgm_piece_skin_item_t packed = item;
      packed.index = static_cast<uint32_t>(result.skin.items.size());
      packed.first_weight = static_cast<uint32_t>(result.skin.weights.size());
      packed.first_vertex_index = first_index;
      packed.vertex_index_count = remaining;
      for (uint32_t w = 0; w < item.weight_count; ++w) {
        result.skin.weights.push_back(skin->weights.data()[item.first_weight + w]);
      }
      result.skin.items.push_back(packed);
    }
  }
  return result;
}

}  // namespace zarun::test::reference
