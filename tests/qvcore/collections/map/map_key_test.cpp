#include "qvcore/collections/map/map_key.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

TEST(MapKey, TextKeysHashWithMurmurSeedZeroWithoutTheTerminator) {
  // Reference values of MurmurHash3 x86 32, seed 0.
  EXPECT_EQ(compute_key_hash(string("config")), 0x9a18a716u);
  EXPECT_EQ(compute_key_hash(string("")), 0u);
  string_dyn_t heap("config");
  string_local_t<16> local;
  local.assign_cstr("config");
  EXPECT_EQ(compute_key_hash(heap), 0x9a18a716u);
  EXPECT_EQ(compute_key_hash(local), 0x9a18a716u);
}

TEST(MapKey, TextEqualityIsBytewiseOverTheWholeText) {
  string_dyn_t abc("abc");
  string_local_t<8> same;
  same.assign_cstr("abc");
  EXPECT_TRUE(map_key_equals(abc, same));
  EXPECT_TRUE(map_key_equals(abc, string("abc")));
  for (const char* other : {"ab", "abcd", "ABC", ""}) {
    string_dyn_t o(other);
    EXPECT_FALSE(map_key_equals(abc, o)) << other;
    EXPECT_FALSE(map_key_equals(abc, string(other))) << other;
  }
}

TEST(MapKey, NumberAndTextKeysSeedWithTheIntegerHash) {
  // Values computed independently (integer hash of the number as the seed
  // of MurmurHash3 x86 32 over the text).
  const struct {
    uint32_t number;
    const char* text;
    uint32_t hash;
  } cases[] = {
      {0, "/model/chassis.wtx", 0x1dae4ad7u},
      {3, "/model/chassis.wtx", 0xfc8ad3f5u},
      {0xFFFFFFFFu, "", 0x5b09025fu},
      {7, "abc", 0xaab39e26u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_number_text_key_hash(c.number, c.text, std::strlen(c.text)), c.hash) << c.number << c.text;
  }
}

TEST(MapKeyDeathTest, HashingTheFakeKeyIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(compute_key_hash(map_fake_key_t{}),
               "qvcore/collections/map/map_hashed.*\\[map\\] Somebody invoked compute_key_hash\\(map_fake_key_t\\)\\.");
}

}  // namespace
}  // namespace zarun
