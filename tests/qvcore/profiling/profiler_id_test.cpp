/*
 * Checks that profiler identifiers take consecutive entries of one process-wide table: entry 0 is
 * there from the start, a new identifier gets the current count as its index, and going past the
 * limit ends the process.
 */
#include "qvcore/profiling/profiler_id.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarun {
namespace {

TEST(ProfilerId, CoreIdentifierIsEntryZero) {
  EXPECT_EQ(profiler_id_unknown().index, 0u);
  EXPECT_STREQ(profiler_id_unknown().name(), "?");
  EXPECT_STREQ(profiler_id_name(0), "?");
  EXPECT_EQ(profiler_id_name(profiler_id_count()), nullptr);
}

TEST(ProfilerId, IdentifiersTakeTheNextEntries) {
  // Read first, as other identifiers may already hold entries; the expected indexes are relative
  // to it.
  const uint32_t before = profiler_id_count();
  static const profiler_id_t load(profiler_id_type_scope, "load");
  static const profiler_id_t save(profiler_id_type_scope, "save");
  EXPECT_EQ(load.index, before);
  EXPECT_EQ(save.index, before + 1);
  EXPECT_STREQ(profiler_id_name(save.index), "save");
  EXPECT_EQ(profiler_id_count(), before + 2);
}

TEST(ProfilerIdDeathTest, SeventeenthIdentifierIsFatal) {
  // This style runs the statement in a freshly started process, so filling the table there leaves
  // this process's count alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::vector<const profiler_id_t*> ids;
        while (profiler_id_count() < profiler_id_t::max_count) ids.push_back(new profiler_id_t(profiler_id_type_scope, "x"));
        new profiler_id_t(profiler_id_type_scope, "one too many");
      },
      "Too many profiler_id_t identifiers, perhaps with dynamic lifetime\\?");
}

}  // namespace
}  // namespace zarun
