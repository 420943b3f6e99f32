/*
 * Pins the hash values and the equality rules of map keys: texts, a number combined with a text,
 * and effect descriptions. The text and number cases call the hash and comparison functions
 * directly, while equality of effect descriptions is observed through inserts and lookups in a
 * map_hashed_t. Expected hashes are constants, so a change of seed, byte order or hashed length
 * shows up as a mismatch. The last test expects hashing a map_fake_key_t to end the process.
 */
#include "qvcore/collections/map/map_key.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

TEST(MapKey, TextKeysHashWithMurmurSeedZeroWithoutTheTerminator) {
  // Reference values of MurmurHash3 x86 32, seed 0.
  EXPECT_EQ(compute_key_hash(string("config")), 0x9a18a716u);
  // With seed 0 and no bytes the hash stays 0. A terminator counted as a byte would make the
  // length 1 and the result nonzero.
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
  // A shorter prefix, a longer text, another letter case and the empty text: a comparison that
  // stopped at the shorter length would accept "ab" or "abcd".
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
  // The first two rows share a text and differ in the number, so they show that the seed matters.
  // The empty text leaves nothing but the seed to mix.
  for (const auto& c : cases) {
    EXPECT_EQ(compute_number_text_key_hash(c.number, c.text, std::strlen(c.text)), c.hash) << c.number << c.text;
  }
}

effect_desc_t effect(uint32_t family, std::initializer_list<uint32_t> flavors) {
  effect_desc_t e;
  e.family = family;
  for (uint32_t f : flavors) e.flavors.set(f);
  return e;
}

// h = 2h + signed byte over the family's bytes, lowest first, then the 16
// bytes of the flavour set: a byte order, sign or width mistake moves the
// single set byte's weight or sign.
TEST(MapKey, EffectDescriptionsHashTheirTwentyBytesAsSignedBytes) {
  struct case_t {
    const char* what;
    effect_desc_t key;
    uint32_t hash;
  } cases[] = {
      {"default: family 0xFFFFFFFF, no flavour", effect_desc_t{}, 0xFFF10000u},
      {"family 1 is its lowest byte first", effect(1, {}), 0x00080000u},
      {"flavour 0 is the first set byte", effect(0, {0}), 0x00008000u},
      {"flavour 7 makes that byte negative", effect(0, {7}), 0xFFC00000u},
      {"flavour 64 starts the second word", effect(0, {64}), 0x00000080u},
      {"flavour 127 is the last byte, negative", effect(0, {127}), 0xFFFFFF80u},
  };
  // Of 20 bytes, byte i has the weight 2^(19-i). Flavour 7 sets byte 4 to 0x80, which is -128, so
  // the hash is -128 * 2^15 = 0xFFC00000.
  for (const case_t& c : cases) EXPECT_EQ(compute_key_hash(c.key), c.hash) << c.what;
}

TEST(MapKey, EffectDescriptionsAreEqualOnlyInFamilyAndEveryFlavour) {
  map_hashed_t<effect_desc_t, string_dyn_t, true> names;
  ASSERT_TRUE(names.insert(effect(1, {0, 2}), string_dyn_t("a")));
  ASSERT_TRUE(names.insert(effect(1, {0, 2, 100}), string_dyn_t("b")));
  ASSERT_TRUE(names.insert(effect(2, {0, 2}), string_dyn_t("c")));
  // The order in which flavours are set does not matter, so this is the first key again: the
  // insert is refused and "a" stays.
  EXPECT_FALSE(names.insert(effect(1, {2, 0}), string_dyn_t("again")));
  EXPECT_STREQ(names.find(effect(1, {2, 0}))->c_str(), "a");
  EXPECT_STREQ(names.find(effect(1, {0, 2, 100}))->c_str(), "b");
  EXPECT_STREQ(names.find(effect(2, {0, 2}))->c_str(), "c");
  EXPECT_EQ(names.find(effect(1, {0})), nullptr);
  EXPECT_EQ(names.find(effect_desc_t{}), nullptr);
}

TEST(MapKeyDeathTest, HashingTheFakeKeyIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(compute_key_hash(map_fake_key_t{}),
               "qvcore/collections/map/map_hashed.*\\[map\\] Somebody invoked compute_key_hash\\(map_fake_key_t\\)\\.");
}

}  // namespace
}  // namespace zarun
