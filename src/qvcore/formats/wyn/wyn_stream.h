#pragma once
// wyn_stream_t: a typed, counted list of elements of the intermediate text
// family (vertex attributes, triangles, bone names, animation keys, ...).
//
// A stream is made for `declared_count` elements of one value type; the
// parser stores items one by one (wyn_parse_state.h checks their order and
// count), converters read the elements and may release and refill a stream.
// The element buffer is reserved up front only as far as the caller allows
// (a parse allows what the unread input could still hold) and grows on
// demand, never past the declared count, so a declared count alone never
// claims memory.

#include <cstddef>
#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/formats/wyn/wyn_value.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// How a stream gets and resizes its memory: std::realloc or a function that
// calls it (blocks are freed with std::free); null means the old block is
// untouched. Tests pass one that fails on demand.
using wyn_realloc_t = void* (*)(void* block, size_t bytes);

class wyn_stream_t : public wyn_node_t {
 public:
  static constexpr uint64_t no_reserve_limit = ~uint64_t(0);

  explicit wyn_stream_t(wyn_realloc_t reallocate = nullptr);
  ~wyn_stream_t() override;

  // Prepares the stream for `count` elements of `type`: sets the value type,
  // element size and declared count, and reserves room for
  // min(count, reserve_limit) elements. False when the stream is already
  // allocated or the type's element size is 0 (nothing changes), or when the
  // reservation fails: "cannot allocate stream [size %zu]" (the bytes asked
  // for) is reported as an error and the stream stays unallocated.
  bool allocate(uint32_t type, uint32_t count, uint64_t reserve_limit = no_reserve_limit);

  // Room for one more element. True when there is room (growing the buffer
  // when needed); false when the stream is unallocated or full (item_count ==
  // declared_count, `failed_bytes` 0), or when growing failed (`failed_bytes`
  // the size asked for).
  bool make_room(uint64_t& failed_bytes);
  // Stores element_size bytes of `element` behind the stored elements; needs
  // room (make_room) first.
  void store_element(const void* element);

  // Appends `count` raw elements (count * element_size bytes) without any
  // order check, growing as needed. False, nothing stored, when the stream is
  // unallocated, the elements would pass the declared count, or memory runs
  // out.
  bool append_elements(const void* elements, uint32_t count);

  // Frees the elements and marks the stream unallocated (type 13, counts 0),
  // ready for another `allocate`. Tag and aliases stay.
  void release_data();

  bool allocated() const { return allocated_ != 0; }
  uint32_t value_type() const { return value_type_; }
  uint64_t element_size() const { return element_size_; }
  // Elements stored / elements the stream was made for (its capacity).
  uint32_t item_count() const { return item_count_; }
  uint32_t declared_count() const { return declared_count_; }
  // Elements the buffer holds room for now (at most declared_count).
  uint64_t capacity() const { return capacity_; }
  // The stored elements, item_count * element_size bytes.
  const unsigned char* data() const { return data_; }
  unsigned char* data() { return data_; }
  // Element `index`; an index not below item_count is a fatal assertion.
  const unsigned char* element(uint64_t index) const;

  string_local_t<256> tag;
  uint32_t alias_count = 0;  // the declared AliasCount, where the format has one
  array_dyn_t<string_local_t<256>> aliases;

 protected:
  // Resizes a block of this stream (the stream's allocator); null on failure,
  // the old block kept.
  void* reallocate(void* block, uint64_t bytes);

 private:
  bool grow_to(uint64_t capacity);

  wyn_realloc_t reallocate_;
  uint32_t allocated_ = 0;
  uint32_t value_type_ = wyn_value_none;
  uint64_t element_size_ = 0;
  unsigned char* data_ = nullptr;
  uint32_t item_count_ = 0;
  uint32_t declared_count_ = 0;
  uint64_t capacity_ = 0;  // elements the buffer holds now
};

// The next capacity when a buffer of `capacity` elements is full and at most
// `limit` may ever be stored: doubled (at least 64), capped at the limit.
uint64_t wyn_grown_capacity(uint64_t capacity, uint64_t limit);

}  // namespace zarun
