#pragma once
// typed_nilable_handle_t<V, tag>: a 32-bit handle of one kind. The tag makes
// handles of different kinds distinct types. Nil is all bits set
// (0xFFFFFFFF), which is also the value of a default-constructed handle.
// It copies and moves as a plain value.

#include <cstdint>

namespace zarun {

template <typename V, uint32_t Tag>
struct typed_nilable_handle_t {
  static_assert(sizeof(V) == 4, "handles are 32-bit values");
  static constexpr V nil = static_cast<V>(~V(0));

  V value = nil;

  constexpr typed_nilable_handle_t() = default;
  constexpr explicit typed_nilable_handle_t(V v) : value(v) {}

  constexpr bool is_nil() const { return value == nil; }
  constexpr bool operator==(const typed_nilable_handle_t&) const = default;
};

}  // namespace zarun
