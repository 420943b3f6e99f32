#include "qvcore/hash/city_hash.h"

#include <gtest/gtest.h>

#include <set>

#include "hash_vectors.h"

namespace zarun {
namespace {

TEST(CityHash64, MatchesEveryReferenceVector) {
  std::string error;
  const std::vector<test::hash_vector_t> vectors = test::load_hash_vectors(error);
  ASSERT_FALSE(vectors.empty()) << error;
  for (const test::hash_vector_t& v : vectors) {
    EXPECT_EQ(city_hash64(v.input.data(), v.input.size()), v.city64)
        << "line " << v.line << ", length " << v.input.size();
  }
}

TEST(CityHash64, ReferenceVectorsCrossEveryLengthClass) {
  // Guards the reference file itself: each class boundary must be exercised.
  std::string error;
  std::set<size_t> lengths;
  for (const test::hash_vector_t& v : test::load_hash_vectors(error)) lengths.insert(v.input.size());
  for (size_t len : {0, 1, 3, 4, 8, 9, 16, 17, 32, 33, 64}) EXPECT_TRUE(lengths.count(len)) << len;
  EXPECT_GT(*lengths.rbegin(), 192u) << "the long form needs inputs of several 64-byte chunks";
}

TEST(CityHash64, EmptyInputIsK2) {
  EXPECT_EQ(city_hash64(nullptr, 0), 0x9ae16a3b2f90404full);
}

TEST(CityHash64, ReadsOnlyTheGivenRange) {
  // The long form loads overlapping words near both ends; bytes past the end
  // must not take part.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t len : {3, 8, 16, 32, 64, 65, 127, 128, 129}) {
    const uint64_t expected = city_hash64(bytes.data(), len);
    std::vector<uint8_t> changed = bytes;
    changed[len] ^= 0xFF;
    EXPECT_EQ(city_hash64(changed.data(), len), expected) << len;
  }
}

}  // namespace
}  // namespace zarun
