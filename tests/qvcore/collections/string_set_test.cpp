#include "qvcore/collections/string_set.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

TEST(StringSet, KeepsAFlagPerText) {
  string_set_t set;
  EXPECT_TRUE(set.insert(string_dyn_t("a/b.tga"), false));
  EXPECT_TRUE(set.insert(string_dyn_t("a/c.tga"), true));
  EXPECT_FALSE(set.insert(string_dyn_t("a/b.tga"), true));  // present: unchanged
  ASSERT_NE(set.find(string("a/b.tga")), nullptr);
  EXPECT_FALSE(*set.find(string("a/b.tga")));
  EXPECT_TRUE(*set.find(string("a/c.tga")));
  EXPECT_EQ(set.find(string("a/d.tga")), nullptr);
  EXPECT_TRUE(set.assign(string("a/b.tga"), true));
  EXPECT_TRUE(*set.find(string("a/b.tga")));
}

TEST(StringSet, MovingTakesOverTextsAndIndex) {
  string_set_t a;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.insert(string_dyn_t("t%d", i), true));  // past the first step
  string_set_t b(std::move(a));
  EXPECT_EQ(b.size(), 20u);
  EXPECT_NE(b.find(string("t19")), nullptr);
  // The source is an empty set that still works.
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.find(string("t19")), nullptr);
  EXPECT_TRUE(a.insert(string_dyn_t("t19"), false));
  EXPECT_FALSE(*a.find(string("t19")));
}

TEST(StringSetArray, GrowingMovesTheSetsIntact) {
  string_set_array_t sets;
  for (int s = 0; s < 9; ++s) {
    ASSERT_TRUE(sets.append_default(1));  // capacity 1, 2, 4, 8, 16: every growth moves the maps
    string_set_t& set = sets[sets.size() - 1];
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(set.insert(string_dyn_t("set %d text %d", s, i), i % 2 == 0));
  }
  for (int s = 0; s < 9; ++s) {
    EXPECT_EQ(sets[s].size(), 40u);
    for (int i = 0; i < 40; ++i) {
      const std::string text = "set " + std::to_string(s) + " text " + std::to_string(i);
      const bool* flag = sets[s].find(string(text.c_str()));
      ASSERT_NE(flag, nullptr) << text;
      EXPECT_EQ(*flag, i % 2 == 0);
    }
  }
  // Releasing frees every map, its texts and its index (checked by the
  // sanitizer build).
  sets.release();
  EXPECT_EQ(sets.size(), 0u);
}

}  // namespace
}  // namespace zarun
