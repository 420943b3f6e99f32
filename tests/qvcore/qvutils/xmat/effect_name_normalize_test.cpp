#include "qvcore/qvutils/xmat/effect_name_normalize.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

TEST(NormalizeEffectName, RewritesLegacyFlavourNames) {
  const std::string long_stem(289, 'x');  // 300 characters with ".calibrated"
  struct case_t {
    std::string name;
    std::string expected;
  } cases[] = {
      {"zolk.dif.spec.tsnmap16.calibrated", "zolk.dif.spec.tsnmap"},
      {".tsnmapuv16", ".tsnmapuv"},  // untouched by the first step
      {"zolk.dif.tsnmapuv16", "zolk.dif.tsnmapuv"},
      {"zolk.dif.spec", "zolk.dif.spec"},
      {"", ""},
      {"a.tsnmap16.tsnmap16.calibrated.calibrated", "a.tsnmap.tsnmap"},
      {"a.tsnmap166", "a.tsnmap6"},
      {".tsnmapuv16.calibrated.tsnmap16", ".tsnmapuv.tsnmap"},
      // The steps run in order: the first step's result can make a hit for the second.
      {"a.tsnmap16uv16", "a.tsnmapuv"},
      // A name longer than 260 characters is rewritten whole, never cut.
      {long_stem + ".calibrated", long_stem},
      {long_stem + ".tsnmap16.calibrated", long_stem + ".tsnmap"},
  };
  for (const case_t& c : cases) {
    string_dyn_t name(c.name.c_str());
    normalize_effect_name(name);
    EXPECT_EQ(std::string(name.c_str()), c.expected) << c.name;
    EXPECT_EQ(name.length(), c.expected.size()) << c.name;
  }
}

TEST(NormalizeEffectName, ALongNameFitsItsOwnInlineBuffer) {
  string_local_t<301> name;
  const std::string stem(289, 'y');
  name = (stem + ".calibrated").c_str();
  ASSERT_EQ(name.length(), 300u);
  normalize_effect_name(name);
  EXPECT_EQ(std::string(name.c_str()), stem);
}

}  // namespace
}  // namespace zarun
