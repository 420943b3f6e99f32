#pragma once
// How arrays construct, move and destroy their elements.
//
// Arrays know nothing about the element types they hold; they ask these
// helpers. A trivially copyable type (integers, floats, raw pointers, handles,
// small math values) is moved by copying its bytes and needs no destruction.
// Any other type (texts, owning pointers, nested arrays, records holding them)
// is moved through its move constructor followed by the source's destructor,
// and destroyed through its destructor. Default construction is value
// initialisation: zero for plain numbers and pointers, the type's own default
// (nil, empty) otherwise.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zarun {

template <typename T>
inline constexpr bool array_element_is_plain = std::is_trivially_copyable_v<T>;

// Constructs `count` default elements at `dst`.
template <typename T>
inline void array_element_construct_default(T* dst, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) ::new (static_cast<void*>(dst + i)) T();
}

// Destroys `count` elements at `first`, the last one first.
template <typename T>
inline void array_element_destroy(T* first, uint64_t count) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (uint64_t i = count; i > 0; --i) first[i - 1].~T();
  } else {
    (void)first;
    (void)count;
  }
}

// Moves one element from `src` into the unconstructed place `dst`; afterwards
// `src` holds no constructed element.
template <typename T>
inline void array_element_relocate(T* dst, T* src) {
  if constexpr (array_element_is_plain<T>) {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
  } else {
    ::new (static_cast<void*>(dst)) T(std::move(*src));
    src->~T();
  }
}

// Moves `count` elements from `src` into the unconstructed places at `dst`,
// first to last. The ranges may overlap only when dst < src (moving towards
// the front).
template <typename T>
inline void array_element_relocate_forward(T* dst, T* src, uint64_t count) {
  if (count == 0) return;
  if constexpr (array_element_is_plain<T>) {
    std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(T));
  } else {
    for (uint64_t i = 0; i < count; ++i) array_element_relocate(dst + i, src + i);
  }
}

}  // namespace zarun
