/*
 * Checks murmur3_32 against reference vectors, on empty input and on the bytes after the last full
 * block. Its first argument is the seed on entry and the hash on return, so the tests set it
 * before each call.
 */
#include "qvcore/hash/murmur3.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hash_vectors.h"

namespace zarun {
namespace {

TEST(Murmur3_32, MatchesEveryReferenceVectorWithBothSeeds) {
  std::string error;
  const std::vector<test::hash_vector_t> vectors = test::load_hash_vectors(error);
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(vectors.empty()) << error;
  for (const test::hash_vector_t& v : vectors) {
    uint32_t h = 0;
    murmur3_32(h, v.input.data(), v.input.size());
    EXPECT_EQ(h, v.murmur_seed0) << "line " << v.line << ", length " << v.input.size();
    h = 0x9747b28cu;
    murmur3_32(h, v.input.data(), v.input.size());
    EXPECT_EQ(h, v.murmur_seed9747b28c) << "line " << v.line << ", length " << v.input.size();
  }
}

TEST(Murmur3_32, EmptyInputWithSeedZeroIsZero) {
  uint32_t h = 0;
  murmur3_32(h, nullptr, 0);
  EXPECT_EQ(h, 0u);
}

TEST(Murmur3_32, TailBytesAllCount) {
  // Lengths 1 to 3 past a block: changing any tail byte changes the hash, and
  // a byte past the length does not.
  const char text[] = "abcdefghij";
  // One 4-byte block plus 1, 2 or 3 tail bytes.
  for (uint64_t len : {5, 6, 7}) {
    uint32_t base = 0;
    murmur3_32(base, text, len);
    // Starts at the first tail byte and includes i == len, the byte just past the input, which
    // must have no effect.
    for (uint64_t i = 4; i <= len; ++i) {
      char copy[sizeof text];
      std::memcpy(copy, text, sizeof text);
      copy[i] ^= 1;
      uint32_t h = 0;
      murmur3_32(h, copy, len);
      if (i < len) EXPECT_NE(h, base) << "length " << len << ", byte " << i;
      else EXPECT_EQ(h, base) << "length " << len << ", byte past the end";
    }
  }
}

}  // namespace
}  // namespace zarun
