#pragma once
// bitmap_t<N>: a fixed set of N bits (N a multiple of 64) held in N / 64
// 64-bit words; bit i lies in word i / 64 at position i % 64. The material
// system keeps flavour sets in a bitmap_t<128>.
//
// An index at or beyond N, the nil handle 0xFFFFFFFF among them, stands for
// "no member": setting or clearing it changes nothing and testing it answers
// false, so a name that nothing declares never lands in a set.

#include <cstdint>

namespace zarun {

template <uint32_t N>
struct bitmap_t {
  static_assert(N > 0 && N % 64 == 0, "a bitmap holds whole 64-bit words");
  static constexpr uint32_t word_count = N / 64;
  static constexpr uint32_t bit_count = N;

  uint64_t words[word_count] = {};

  void set(uint32_t index) {
    if (index < N) words[index / 64] |= uint64_t{1} << (index % 64);
  }
  void clear(uint32_t index) {
    if (index < N) words[index / 64] &= ~(uint64_t{1} << (index % 64));
  }
  bool test(uint32_t index) const { return index < N && (words[index / 64] >> (index % 64) & 1u) != 0; }
  // Removes every bit.
  void reset() {
    for (uint64_t& word : words) word = 0;
  }
  bool empty() const {
    for (uint64_t word : words)
      if (word != 0) return false;
    return true;
  }
  // Adds every bit of `other`.
  void unite(const bitmap_t& other) {
    for (uint32_t i = 0; i < word_count; ++i) words[i] |= other.words[i];
  }
  // Whether the two sets share a bit.
  bool intersects(const bitmap_t& other) const {
    for (uint32_t i = 0; i < word_count; ++i)
      if ((words[i] & other.words[i]) != 0) return true;
    return false;
  }
  bool operator==(const bitmap_t&) const = default;
};

}  // namespace zarun
