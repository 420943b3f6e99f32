#pragma once
// copy_trait_t<T, copyable>: the copy policy of a container.
//
// Containers call these three operations whenever an element or a whole
// array has to be copied rather than moved:
//   copy (destination, source)            copy-assigns a whole object
//   array_copy_in (array, index, source)  copy-assigns into element `index`;
//                                         its address (bad index: fatal)
//   array_append_copy (array, source)     appends a copy; its address, or
//                                         null when the array has no room
//
// Plain (trivially copyable) values are always copied. Other kinds (texts,
// owning pointers, records holding them) are copied through their own
// assignment when copyable is true; when it is false every operation is the
// fatal assertion "Attempt to copy an uncopyable object.". An uncopyable
// policy compiles for any T, so a container can be declared uncopyable for
// types that have no copy at all; the copy then fails only if it is called.

#include <cstdint>
#include <type_traits>

#include "qvcore/collections/array.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {

inline constexpr const char* copy_trait_source = "qvcore/collections/traits/trait_copy";

template <typename T, bool copyable>
struct copy_trait_t {
  static constexpr bool copies = copyable || array_element_is_plain<T>;

  static void copy(T& destination, const T& source) {
    if constexpr (copies) {
      destination = source;
    } else {
      (void)destination;
      (void)source;
      ZARUN_FATAL(copy_trait_source, "Attempt to copy an uncopyable object.");
    }
  }

  static T* array_copy_in(array_t<T>& array, uint64_t index, const T& source) {
    if constexpr (copies) {
      return array.copy_in(index, source);
    } else {
      (void)array;
      (void)index;
      (void)source;
      ZARUN_FATAL(copy_trait_source, "Attempt to copy an uncopyable object.");
    }
  }

  static T* array_append_copy(array_t<T>& array, const T& source) {
    if constexpr (array_element_is_plain<T>) {
      return array.append(source);
    } else if constexpr (copyable) {
      // Through the type's own assignment, into a fresh default element.
      if (array.contains(&source)) {
        const uint64_t at = array.index_of(&source);
        if (!array.append_default(1)) return nullptr;
        return array.copy_in(array.size() - 1, array[at]);
      }
      if (!array.append_default(1)) return nullptr;
      return array.copy_in(array.size() - 1, source);
    } else {
      (void)array;
      (void)source;
      ZARUN_FATAL(copy_trait_source, "Attempt to copy an uncopyable object.");
    }
  }
};

}  // namespace zarun
