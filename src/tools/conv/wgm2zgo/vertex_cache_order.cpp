// Tom Forsyth, "Linear-Speed Vertex Cache Optimisation" (2006), with the
// duplicate-vertex merge and renumbering of the geometry converter.
//
// The data is flat: vertex records and triangle records in arrays, each
// record's remaining triangles in one shared array (a slice per record), the
// cache a small array newest first. Choosing the next triangle rescores only
// the triangles of cached vertices; when the cache offers none, a lazy
// max-heap of stored scores gives the remaining triangle with the greatest
// stored score without a pass over all of them.

#include "vertex_cache_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qvcore/core/cdl.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "piece_material.h"

namespace zarun {
namespace {

const char fatal_source[] = "wgm2zgo/vertex_cache_order";
constexpr uint32_t none = 0xFFFFFFFFu;
// The cache holds at most cache_size entries after a step and up to three
// more (the new triangle's corners) while the next triangle is chosen.
constexpr uint32_t cache_room = 32 + 3;
static_assert(vertex_cache_scores.cache_size + 3 == cache_room);

template <typename T>
void grow_or_die(array_dyn_t<T>& array, uint64_t count) {
  if (!array.resize(count)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
}

template <typename T>
void append_or_die(array_dyn_t<T>& array, const T& value) {
  if (array.append(value) == nullptr) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
}

// The position scores of every place the cache can have while choosing.
struct position_table_t {
  float score[cache_room];
  position_table_t() {
    for (uint32_t p = 0; p < cache_room; ++p) score[p] = vertex_cache_position_score(p);
  }
};

// Valence scores for the small counts that nearly every vertex has.
struct valence_table_t {
  static constexpr uint32_t size = 64;
  float score[size];
  valence_table_t() {
    for (uint32_t n = 0; n < size; ++n) score[n] = vertex_cache_valence_score(n);
  }
  float operator()(uint32_t n) const { return n < size ? score[n] : vertex_cache_valence_score(n); }
};

const position_table_t position_table;
const valence_table_t valence_table;

struct vertex_record_t {
  uint32_t first_vertex;  // the source vertex the record stands for
  int32_t new_index;      // -1 until first used
  uint32_t begin;         // its slice of the triangle array
  uint32_t left;          // triangles still using it (the slice's used length)
  float position_score;
  float valence_score;
  uint32_t in_cache;
};

struct triangle_record_t {
  uint32_t corner[3];  // vertex records in corner order
  float score;         // the stored score
  uint32_t seen;       // the step that last scored it
  uint8_t removed;
  uint8_t dirty;  // rescored since the last fallback
};

struct heap_entry_t {
  float score;
  uint32_t triangle;
};

// Greatest score first, then the lowest triangle number: the first in list
// order among the best.
struct heap_less_t {
  bool operator()(const heap_entry_t& a, const heap_entry_t& b) const {
    if (a.score != b.score) return a.score < b.score;
    return a.triangle > b.triangle;
  }
};
constexpr heap_less_t heap_less;

uint64_t mix(uint64_t h, uint64_t word) {
  h ^= word * 0x9E3779B97F4A7C15ull;
  h = (h << 27) | (h >> 37);
  return h * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
}

uint64_t mix_bytes(uint64_t h, const unsigned char* bytes, uint64_t size) {
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = mix(h, word);
  }
  uint64_t tail = 0;
  for (uint64_t shift = 0; i < size; ++i, shift += 8) tail |= uint64_t{bytes[i]} << shift;
  return mix(h, tail ^ (size << 56));
}

// Equal floats give equal bits here: the two zeros meet.
uint32_t float_key(float f) {
  if (f == 0.0f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

bool has_element(const wyn_stream_t* stream, uint32_t v) { return stream->allocated() && v < stream->item_count(); }

// The skin item of a source vertex, or none: vertex_to_item is as long as the
// skin's TotalVertexIndexCount, which need not cover every vertex.
uint32_t item_of(const wgm_piece_skin_t& skin, uint32_t v) {
  const uint32_t item = v < skin.vertex_to_item.size() ? skin.vertex_to_item.data()[v] : none;
  return item < skin.items.size() ? item : none;
}

bool weights_fit(const wgm_piece_skin_t& skin, const wgm_piece_skin_item_t& item) {
  return uint64_t{item.first_weight} + item.weight_count <= skin.weights.size();
}

bool same_skin_item(const wgm_piece_skin_t& skin, uint32_t s, uint32_t k) {
  const uint32_t a = item_of(skin, s);
  const uint32_t b = item_of(skin, k);
  if (a == b) return true;
  if (a == none || b == none) return false;
  const wgm_piece_skin_item_t& ia = skin.items.data()[a];
  const wgm_piece_skin_item_t& ib = skin.items.data()[b];
  if (ia.weight_count != ib.weight_count || !weights_fit(skin, ia) || !weights_fit(skin, ib)) return false;
  const wgm_piece_skin_weight_t* wa = skin.weights.data() + ia.first_weight;
  const wgm_piece_skin_weight_t* wb = skin.weights.data() + ib.first_weight;
  for (uint32_t i = 0; i < ia.weight_count; ++i) {
    if (wa[i].bone != wb[i].bone || !(wa[i].weight == wb[i].weight)) return false;
  }
  return true;
}

// Whether source vertices s and k are the same vertex: equal bytes in every
// stream and, with a skin, the same item or items of equal weights.
bool same_vertex(const wyn_piece_t& piece, const wgm_piece_skin_t* skin, uint32_t s, uint32_t k) {
  for (const wyn_stream_t* stream : piece.streams) {
    const bool hs = has_element(stream, s);
    if (hs != has_element(stream, k)) return false;
    if (hs && std::memcmp(stream->data() + uint64_t{s} * stream->element_size(),
                          stream->data() + uint64_t{k} * stream->element_size(), stream->element_size()) != 0) {
      return false;
    }
  }
  return skin == nullptr || s == k || same_skin_item(*skin, s, k);
}

// A hash that same_vertex never contradicts: the vertex's bytes in every
// stream, and its skin item's weights (the item number itself would split
// items of equal weights).
uint64_t vertex_hash(const wyn_piece_t& piece, const wgm_piece_skin_t* skin, uint32_t k) {
  uint64_t h = 0;
  for (const wyn_stream_t* stream : piece.streams) {
    if (!has_element(stream, k)) {
      h = mix(h, 1);
      continue;
    }
    h = mix_bytes(h, stream->data() + uint64_t{k} * stream->element_size(), stream->element_size());
  }
  if (skin == nullptr) return h;
  const uint32_t item = item_of(*skin, k);
  if (item == none) return mix(h, 2);
  const wgm_piece_skin_item_t& it = skin->items.data()[item];
  if (!weights_fit(*skin, it)) return mix(h, 3);
  h = mix(h, it.weight_count);
  for (uint32_t i = 0; i < it.weight_count; ++i) {
    const wgm_piece_skin_weight_t& w = skin->weights.data()[it.first_weight + i];
    h = mix(h, (uint64_t{w.bone} << 32) | float_key(w.weight));
  }
  return h;
}

uint64_t table_size_for(uint64_t count) {
  uint64_t size = 16;
  while (size < count * 2) size *= 2;
  return size;
}

// The dropped positions, each distinct one once, in the order first met.
class dropped_positions_t {
 public:
  dropped_positions_t(array_dyn_t<float3_t>& out, uint64_t capacity) : out_(out), capacity_(capacity) {}
  ~dropped_positions_t() { std::free(slots_); }

  void add(const float3_t& p) {
    if (slots_ == nullptr) {
      mask_ = table_size_for(capacity_) - 1;
      slots_ = static_cast<uint32_t*>(std::malloc((mask_ + 1) * sizeof(uint32_t)));
      if (slots_ == nullptr) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
      std::memset(slots_, 0xFF, (mask_ + 1) * sizeof(uint32_t));
    }
    uint64_t slot = mix(mix(mix(0, float_key(p.x)), float_key(p.y)), float_key(p.z)) & mask_;
    for (;; slot = (slot + 1) & mask_) {
      const uint32_t at = slots_[slot];
      if (at == none) break;
      const float3_t& q = out_.data()[at];
      if (q.x == p.x && q.y == p.y && q.z == p.z) return;
    }
    slots_[slot] = static_cast<uint32_t>(out_.size());
    append_or_die(out_, p);
  }

 private:
  array_dyn_t<float3_t>& out_;
  uint64_t capacity_;
  uint64_t mask_ = 0;
  uint32_t* slots_ = nullptr;
};

const wyn_stream_t* key_stream(const wyn_piece_t& piece) {
  for (const wyn_stream_t* stream : piece.streams) {
    if (std::strcmp(stream->tag.c_str(), "_POSITION") == 0) return stream;
  }
  return nullptr;
}

class piece_order_t {
 public:
  piece_order_t(wyn_piece_t& piece, wgm_piece_skin_t* skin) : piece_(piece), skin_(skin) {}

  void run(array_dyn_t<float3_t>& dropped) {
    const uint32_t first = build(dropped);
    order(first);
    rebuild_triangles();
    rebuild_streams();
    if (skin_ != nullptr) reorder_skin();
  }

 private:
  uint32_t build(array_dyn_t<float3_t>& dropped);
  void order(uint32_t first);
  uint32_t fallback();
  void rebuild_triangles();
  void rebuild_streams();
  void reorder_skin();

  wyn_piece_t& piece_;
  wgm_piece_skin_t* skin_;
  uint32_t source_vertices_ = 0;
  array_dyn_t<vertex_record_t> records_;
  // The records' total scores, apart from the records: choosing a triangle
  // reads them for every candidate.
  array_dyn_t<float> totals_;
  array_dyn_t<uint32_t> record_of_;  // per source vertex
  array_dyn_t<uint32_t> slices_;     // the records' remaining triangles
  array_dyn_t<triangle_record_t> triangles_;
  array_dyn_t<uint32_t> output_;  // triangles in emission order
  // Built at the first fallback; until then no score needs to reach it.
  bool heap_built_ = false;
  array_dyn_t<heap_entry_t> heap_;
  array_dyn_t<uint32_t> dirty_;
  uint32_t next_index_ = 0;
};

uint32_t piece_order_t::build(array_dyn_t<float3_t>& dropped) {
  const uint32_t count = piece_.vertex_count;
  source_vertices_ = count;
  const wyn_stream_t* positions = key_stream(piece_);
  const bool collect = positions != nullptr && positions->element_size() >= 12;
  dropped_positions_t dropped_set(dropped, count);

  grow_or_die(record_of_, count);
  if (!records_.reserve(count)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  array_dyn_t<uint64_t> hashes;  // of each record's vertex
  if (!hashes.reserve(count)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  const uint64_t mask = table_size_for(count) - 1;
  array_dyn_t<uint32_t> table;
  if (!table.append_n(mask + 1, none)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  uint32_t* slots = table.data();
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t h = vertex_hash(piece_, skin_, k);
    uint64_t slot = h & mask;
    uint32_t found = none;
    for (;; slot = (slot + 1) & mask) {
      const uint32_t r = slots[slot];
      if (r == none) break;
      if (hashes.data()[r] == h && same_vertex(piece_, skin_, records_.data()[r].first_vertex, k)) {
        found = r;
        break;
      }
    }
    if (found != none) {
      record_of_.data()[k] = found;
      if (collect && has_element(positions, k)) {
        float3_t p;
        std::memcpy(&p, positions->data() + uint64_t{k} * positions->element_size(), 12);
        dropped_set.add(p);
      }
      continue;
    }
    const uint32_t r = static_cast<uint32_t>(records_.size());
    append_or_die(records_, vertex_record_t{k, -1, 0, 0, 0.0f, 0.0f, 0});
    append_or_die(hashes, h);
    slots[slot] = r;
    record_of_.data()[k] = r;
  }

  // Triangles whose corners are two of one record are dropped.
  const wyn_stream_t* source = piece_.triangles;
  const uint32_t listed = std::min(piece_.triangle_count, source->item_count());
  if (!triangles_.reserve(listed)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  vertex_record_t* records = records_.data();
  for (uint32_t i = 0; i < listed; ++i) {
    uint32_t corner[3];
    std::memcpy(corner, source->data() + uint64_t{i} * 12, 12);
    if (corner[0] >= count || corner[1] >= count || corner[2] >= count) continue;
    triangle_record_t t{{record_of_.data()[corner[0]], record_of_.data()[corner[1]], record_of_.data()[corner[2]]},
                        0.0f, none, 0, 0};
    if (t.corner[0] == t.corner[1] || t.corner[1] == t.corner[2] || t.corner[0] == t.corner[2]) continue;
    for (uint32_t c : t.corner) ++records[c].left;
    append_or_die(triangles_, t);
  }
  uint32_t offset = 0;
  for (vertex_record_t& record : records_) {
    record.begin = offset;
    offset += record.left;
    record.left = 0;
  }
  grow_or_die(slices_, offset);
  const uint32_t triangle_count = static_cast<uint32_t>(triangles_.size());
  for (uint32_t t = 0; t < triangle_count; ++t) {
    for (uint32_t c : triangles_.data()[t].corner) {
      vertex_record_t& record = records[c];
      slices_.data()[record.begin + record.left++] = t;
    }
  }
  grow_or_die(totals_, records_.size());
  float* totals = totals_.data();
  for (uint64_t r = 0; r < records_.size(); ++r) {
    records[r].valence_score = valence_table(records[r].left);
    totals[r] = records[r].valence_score;
  }
  uint32_t best = none;
  float best_score = 0.0f;
  for (uint32_t t = 0; t < triangle_count; ++t) {
    triangle_record_t& tri = triangles_.data()[t];
    tri.score = (totals[tri.corner[0]] + totals[tri.corner[1]]) + totals[tri.corner[2]];
    if (best == none || tri.score > best_score) {
      best = t;
      best_score = tri.score;
    }
  }
  return best;
}

uint32_t piece_order_t::fallback() {
  // Scores stored since the last fallback join the heap now; entries of
  // removed triangles, or scores since replaced, are dropped as they surface.
  triangle_record_t* triangles = triangles_.data();
  if (!heap_built_) {
    // Every remaining triangle with its stored score; nothing is dirty yet.
    heap_built_ = true;
    if (!heap_.reserve(triangles_.size())) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
    for (uint32_t t = 0; t < triangles_.size(); ++t) {
      if (!triangles[t].removed) append_or_die(heap_, heap_entry_t{triangles[t].score, t});
    }
    std::make_heap(heap_.begin(), heap_.end(), heap_less);
  }
  for (uint32_t t : dirty_) {
    triangle_record_t& tri = triangles[t];
    tri.dirty = 0;
    if (tri.removed) continue;
    append_or_die(heap_, heap_entry_t{tri.score, t});
    std::push_heap(heap_.begin(), heap_.end(), heap_less);
  }
  dirty_.clear();
  while (!heap_.empty()) {
    const heap_entry_t top = heap_.data()[0];
    std::pop_heap(heap_.begin(), heap_.end(), heap_less);
    (void)heap_.resize(heap_.size() - 1);
    const triangle_record_t& tri = triangles[top.triangle];
    if (!tri.removed && tri.score == top.score) return top.triangle;
  }
  return none;
}

void piece_order_t::order(uint32_t first) {
  vertex_record_t* records = records_.data();
  float* totals = totals_.data();
  triangle_record_t* triangles = triangles_.data();
  uint32_t* slices = slices_.data();
  uint32_t cache[cache_room + 1];
  uint32_t cached = 0;
  if (!output_.reserve(triangles_.size())) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  uint32_t step = 0;
  for (uint32_t t = first; t != none; ++step) {
    triangle_record_t& current = triangles[t];
    current.removed = 1;
    for (uint32_t v : current.corner) {
      vertex_record_t& record = records[v];
      uint32_t p = 0;
      if (record.in_cache) {
        while (cache[p] != v) ++p;
      } else {
        record.in_cache = 1;
        p = cached++;
      }
      for (; p > 0; --p) cache[p] = cache[p - 1];
      cache[0] = v;
      uint32_t* slice = slices + record.begin;
      uint32_t i = 0;
      while (slice[i] != t) ++i;
      slice[i] = slice[record.left - 1];
      --record.left;
      record.valence_score = valence_table(record.left);
      totals[v] = record.valence_score + record.position_score;
    }
    for (uint32_t p = 0; p < cached; ++p) {
      vertex_record_t& record = records[cache[p]];
      record.position_score = position_table.score[p];
      totals[cache[p]] = record.position_score + record.valence_score;
    }
    uint32_t best = none;
    float best_score = 0.0f;
    for (uint32_t p = 0; p < cached; ++p) {
      const vertex_record_t& record = records[cache[p]];
      const uint32_t* slice = slices + record.begin;
      for (uint32_t i = 0; i < record.left; ++i) {
        const uint32_t candidate = slice[i];
        triangle_record_t& tri = triangles[candidate];
        // Met again through another cached corner: same score, and only a
        // strictly greater one replaces the best.
        if (tri.seen == step) continue;
        tri.seen = step;
        tri.score = (totals[tri.corner[0]] + totals[tri.corner[1]]) + totals[tri.corner[2]];
        if (heap_built_ && !tri.dirty) {
          tri.dirty = 1;
          append_or_die(dirty_, candidate);
        }
        if (best == none || tri.score > best_score) {
          best = candidate;
          best_score = tri.score;
        }
      }
    }
    if (best == none) best = fallback();
    while (cached > vertex_cache_scores.cache_size) records[cache[--cached]].in_cache = 0;
    for (uint32_t v : current.corner) {
      if (records[v].new_index == -1) records[v].new_index = static_cast<int32_t>(next_index_++);
    }
    append_or_die(output_, t);
    t = best;
  }
}

void piece_order_t::rebuild_triangles() {
  wyn_stream_t& stream = *piece_.triangles;
  const uint32_t written = static_cast<uint32_t>(output_.size());
  array_dyn_t<uint32_t> corners;
  grow_or_die(corners, uint64_t{written} * 3);
  for (uint32_t i = 0; i < written; ++i) {
    const triangle_record_t& tri = triangles_.data()[output_.data()[i]];
    for (uint32_t c = 0; c < 3; ++c) {
      corners.data()[uint64_t{i} * 3 + c] = static_cast<uint32_t>(records_.data()[tri.corner[c]].new_index);
    }
  }
  stream.release_data();
  if (!stream.allocate(wyn_value_triangle, piece_.triangle_count) || !stream.append_elements(corners.data(), written)) {
    ZARUN_FATAL(fatal_source, "Unable to rebuild the triangle stream.");
  }
  piece_.triangle_count = written;
}

void piece_order_t::rebuild_streams() {
  // The source vertex of every new index, in new-index order: the order in
  // which the emitted triangles first meet them.
  array_dyn_t<uint32_t> source_of;
  grow_or_die(source_of, next_index_);
  for (const vertex_record_t& record : records_) {
    if (record.new_index >= 0) source_of.data()[record.new_index] = record.first_vertex;
  }
  uint32_t vertex_count = piece_.vertex_count;
  for (wyn_stream_t* stream : piece_.streams) {
    const uint32_t type = stream->value_type();
    const uint32_t old_count = stream->item_count();
    const uint64_t size = stream->element_size();
    unsigned char* old = nullptr;
    if (stream->allocated() && old_count > 0) {
      old = static_cast<unsigned char*>(std::malloc(uint64_t{old_count} * size));
      if (old == nullptr) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
      std::memcpy(old, stream->data(), uint64_t{old_count} * size);
    }
    // The elements in new-index order, appended at once.
    unsigned char* gathered = static_cast<unsigned char*>(std::malloc(uint64_t{next_index_} * size + 1));
    if (gathered == nullptr) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
    uint32_t kept = 0;
    for (uint32_t n = 0; n < next_index_; ++n) {
      const uint32_t s = source_of.data()[n];
      if (s >= old_count) continue;
      std::memcpy(gathered + uint64_t{kept} * size, old + uint64_t{s} * size, size);
      ++kept;
    }
    std::free(old);
    stream->release_data();
    if (!stream->allocate(type, old_count) || !stream->append_elements(gathered, kept)) {
      ZARUN_FATAL(fatal_source, "Unable to rebuild a vertex stream.");
    }
    std::free(gathered);
    vertex_count = stream->item_count();
  }
  piece_.vertex_count = vertex_count;
}

void piece_order_t::reorder_skin() {
  wgm_piece_skin_t& skin = *skin_;
  // Indexed by source vertex, so sized by the piece, not by the skin.
  array_dyn_t<uint32_t> map;
  if (!map.append_n(source_vertices_, none)) ZARUN_FATAL(fatal_source, "Unable to allocate vertex cache work data.");
  for (const vertex_record_t& record : records_) {
    if (record.new_index >= 0) map.data()[record.first_vertex] = static_cast<uint32_t>(record.new_index);
  }
  uint32_t items = 0;
  uint32_t weights = 0;
  uint32_t indices = 0;
  for (uint64_t i = 0; i < skin.items.size(); ++i) {
    const wgm_piece_skin_item_t item = skin.items.data()[i];
    const uint32_t first_index = indices;
    for (uint32_t e = 0; e < item.vertex_index_count; ++e) {
      const uint64_t at = uint64_t{item.first_vertex_index} + e;
      if (at >= skin.vertex_indices.size()) break;
      const uint32_t vertex = skin.vertex_indices.data()[at];
      const uint32_t mapped = vertex < source_vertices_ ? map.data()[vertex] : none;
      if (mapped != none) skin.vertex_indices.data()[indices++] = mapped;
    }
    if (indices == first_index) continue;
    const uint32_t first_weight = weights;
    for (uint32_t w = 0; w < item.weight_count && uint64_t{item.first_weight} + w < skin.weights.size(); ++w) {
      skin.weights.data()[weights++] = skin.weights.data()[item.first_weight + w];
    }
    wgm_piece_skin_item_t& packed = skin.items.data()[items];
    packed = item;
    packed.index = items;
    packed.first_weight = first_weight;
    packed.first_vertex_index = first_index;
    packed.vertex_index_count = indices - first_index;
    ++items;
  }
  (void)skin.items.resize(items);
  (void)skin.weights.resize(weights);
  (void)skin.vertex_indices.resize(indices);
  skin.vertex_to_item.clear();
}

}  // namespace

float vertex_cache_position_score(uint32_t position) {
  const vertex_cache_scores_t& s = vertex_cache_scores;
  if (position < s.last_triangle) return s.last_triangle_score;
  if (position >= s.cache_size) return 0.0f;
  const float x = 1.0f - static_cast<float>(position - s.last_triangle) * s.decay_step;
  return x * std::sqrt(x);
}

float vertex_cache_valence_score(uint32_t remaining) {
  if (remaining == 0) return 0.0f;
  return vertex_cache_scores.valence_scale / std::sqrt(static_cast<float>(remaining));
}

void optimize_piece_vertex_cache(array_dyn_t<float3_t>& dropped, wyn_piece_t& piece, wgm_piece_skin_t* skin) {
  if (piece.streams.empty() || piece.vertex_count == 0 || piece.triangle_count == 0 || piece.triangles == nullptr ||
      !piece.triangles->allocated()) {
    return;
  }
  piece_order_t order(piece, skin);
  order.run(dropped);
}

void optimize_for_vertex_cache(wgm_t& geometry) {
  if (geometry.skin != nullptr || geometry.pieces.empty()) return;
  const char* file_name = geometry.file_name.c_str();
  const bool skinned = geometry.piece_skins.size() == geometry.pieces.size();
  for (uint32_t b = 0; b < geometry.pieces.size(); ++b) {
    wyn_piece_t& piece = *geometry.pieces.data()[b];
    const uint32_t vertices = piece.vertex_count;
    const uint32_t triangles = piece.triangle_count;
    array_dyn_t<float3_t> dropped;
    optimize_piece_vertex_cache(dropped, piece, skinned ? geometry.piece_skins.data()[b] : nullptr);
    const char* alias = piece_material_alias(geometry, piece);
    const char* effect = piece_material_effect(geometry, piece);
    if (piece.vertex_count < vertices) {
      msg_info("[wgm2zgo] %s: reduced number of vertices by %u from %u to %u in piece %u using material '%s' with "
               "effect '%s'",
               file_name, vertices - piece.vertex_count, vertices, piece.vertex_count, b, alias, effect);
      if (cdl_param("-verbose") != -1) {
        for (const float3_t& p : dropped) {
          msg_info("[wgm2zgo] %s:    %f, %f, %f", file_name, static_cast<double>(p.x), static_cast<double>(p.y),
                   static_cast<double>(p.z));
        }
      }
    }
    if (piece.triangle_count < triangles) {
      msg_info("[wgm2zgo] %s: reduced number of triangles from %u to %u in piece %u using material '%s' with effect "
               "'%s'",
               file_name, triangles, piece.triangle_count, b, alias, effect);
    }
  }
}

}  // namespace zarun
