#pragma once
// The positions of a list kept sorted by each entry's name (then by
// position), so that the first entry of a name is found by halves rather
// than by comparing every entry: models look names up once per locator,
// piece and shown part.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qvcore/collections/array.h"

namespace zarun {

// `name_of_t` maps a position below `count` to the entry's name.
template <typename name_of_t>
class name_index_t {
 public:
  name_index_t(uint64_t count, name_of_t name_of) : count_(count), name_of_(name_of) {
    if (!by_name_.reserve(count)) return;  // find() then compares one by one
    for (uint64_t i = 0; i < count; ++i) (void)by_name_.append(static_cast<uint32_t>(i));
    std::sort(by_name_.begin(), by_name_.end(), [this](uint32_t a, uint32_t b) {
      const int order = std::strcmp(name_of_(a), name_of_(b));
      return order != 0 ? order < 0 : a < b;
    });
  }

  // The position of the first entry named `wanted`; false when none is.
  bool find(const char* wanted, uint32_t& index) const {
    if (by_name_.size() == count_) {
      const uint32_t* first = std::lower_bound(
          by_name_.begin(), by_name_.end(), wanted,
          [this](uint32_t i, const char* text) { return std::strcmp(name_of_(i), text) < 0; });
      if (first == by_name_.end() || std::strcmp(name_of_(*first), wanted) != 0) return false;
      index = *first;
      return true;
    }
    for (uint64_t i = 0; i < count_; ++i) {
      if (std::strcmp(name_of_(i), wanted) == 0) {
        index = static_cast<uint32_t>(i);
        return true;
      }
    }
    return false;
  }

 private:
  uint64_t count_;
  name_of_t name_of_;
  array_dyn_t<uint32_t> by_name_;  // all positions, or none when they could not be kept
};

}  // namespace zarun
