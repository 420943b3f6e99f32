/*
 * Checks the material object in memory: its empty state, its setters and getters, lookups by name,
 * and the fatal errors for wrong slots. A material has one slot per declared input and sampler,
 * addressed by handle. The sizes come from the running declaration manager, so every test builds
 * the shipped declarations before it creates a material or looks up a name.
 */
#include "qvcore/qvutils/xmat/xmat.h"

#include <gtest/gtest.h>

#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// Keeps the order of the texts; an empty list gives an empty array, as for an input without
// palettes.
array_dyn_t<string_dyn_t> paths(std::initializer_list<const char*> texts) {
  array_dyn_t<string_dyn_t> out;
  for (const char* t : texts) (void)out.append(string_dyn_t(t));
  return out;
}

// The 38 inputs and 7 samplers match the tables of the shipped declarations. The sampler fields
// start with fixed settings, filters at 3 and aniso at 255, rather than zeros, so a sampler
// without a value still has them.
TEST(Xmat, ANewMaterialHasOneEmptySlotPerDeclaration) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  xmat_t m;
  EXPECT_EQ(m.effect.family, 0xFFFFFFFFu);
  EXPECT_TRUE(m.effect.flavors.empty());
  ASSERT_EQ(m.inputs.size(), 38u);
  ASSERT_EQ(m.samplers.size(), 7u);
  for (uint32_t i = 0; i < 38; ++i) EXPECT_FALSE(m.has_input(xmat_input_handle_t(i))) << i;
  for (uint8_t s = 0; s < 7; ++s) {
    EXPECT_FALSE(m.sampler_has_value(s));
    const xmat_sampler_t& sampler = m.samplers[s];
    EXPECT_FALSE(sampler.is_locked);
    EXPECT_EQ(sampler.map_path.length(), 0u);
    EXPECT_EQ(sampler.min_filter, 3u);
    EXPECT_EQ(sampler.mag_filter, 3u);
    EXPECT_EQ(sampler.mip_filter, 3u);
    EXPECT_EQ(sampler.u_address + sampler.v_address + sampler.w_address, 0u);
    EXPECT_EQ(sampler.aniso, 255);
  }
  EXPECT_EQ(m.swatch_mesh_override_ufs_path.length(), 0u);
}

TEST(Xmat, SettersReplaceTheSlotWhateverItHeld) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  xmat_t m;
  const xmat_input_handle_t diffuse = xmat_input_by_name("diffuse");
  const xmat_input_handle_t substance = xmat_input_by_name("substance");
  const xmat_input_handle_t shininess = xmat_input_by_name("shininess");
  m.set_input_f3(diffuse, false, {0.1f, 0.2f, 0.3f}, true, paths({"/a.pal"}));
  m.set_input_f3(diffuse, true, {0.4f, 0.5f, 0.6f}, false, paths({"/b.pal", "/c.pal"}));
  const vec_t<float, 3> v = m.get_input_f3(diffuse);
  EXPECT_EQ(v.x, 0.4f);
  EXPECT_EQ(v.z, 0.6f);
  // The cast relies on the slot having been filled by set_input_f3 just above. The palette list is
  // replaced, not extended: two paths remain of the three passed in all.
  const auto& f3 = static_cast<const xmat_input_f3_t&>(*m.inputs[diffuse.value]);
  EXPECT_TRUE(f3.is_locked);
  EXPECT_FALSE(f3.palette_only);
  ASSERT_EQ(f3.palette_ufs_paths.size(), 2u);
  EXPECT_STREQ(f3.palette_ufs_paths[1].c_str(), "/c.pal");

  m.set_input_str(substance, false, "stone");
  EXPECT_STREQ(m.get_input_str(substance).c_str(), "stone");
  // A value of another type replaces the one the slot held.
  m.set_input_int(shininess, false, 3);
  // The setter does not insist on the type already in the slot; a mismatch matters only when a
  // getter asks for another type.
  m.set_input_f(shininess, true, 12.5f);
  EXPECT_EQ(m.get_input_f(shininess), 12.5f);
  EXPECT_TRUE(m.has_input(shininess));
  EXPECT_FALSE(m.has_input(xmat_input_by_name("reflection")));

  m.samplers[1].min_filter = 1;
  (void)m.samplers[1].map_path.assign_cstr("/img.png");
  // Only the path and the lock are replaced. The filter and map_path set by hand just before have
  // to survive.
  m.set_sampler(1, true, "/t.tobj");
  EXPECT_TRUE(m.sampler_has_value(1));
  EXPECT_TRUE(m.samplers[1].is_locked);
  EXPECT_STREQ(m.samplers[1].value.c_str(), "/t.tobj");
  EXPECT_EQ(m.samplers[1].min_filter, 1u);
  EXPECT_STREQ(m.samplers[1].map_path.c_str(), "/img.png");
  // An empty path is how a sampler is cleared, since sampler_has_value then reports false.
  m.set_sampler(1, false, "");
  EXPECT_FALSE(m.sampler_has_value(1));
}

// Names have to match exactly, including case. tsnmap16 is nil here, although loading a material
// file shortens that name to tsnmap.
TEST(Xmat, QueriesByName) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  EXPECT_EQ(xmat_flavor_by_name("tsnmap").value, 6u);
  EXPECT_TRUE(xmat_flavor_by_name("tsnmap16").is_nil());
  EXPECT_TRUE(xmat_flavor_by_name("").is_nil());
  EXPECT_EQ(xmat_input_by_name("anim_tint").value, 37u);
  EXPECT_TRUE(xmat_input_by_name("Diffuse").is_nil());
  const struct {
    const char* input;
    bool color;
  } cases[] = {{"diffuse", true}, {"anim_tint", true}, {"env_factor", false}, {"glass_tint_color", true},
               {"shininess", false}};
  for (const auto& c : cases) EXPECT_EQ(xmat_input_is_color(xmat_input_by_name(c.input)), c.color) << c.input;
}

TEST(XmatDeathTest, SlotsOutsideTheDeclarationsOrOfAnotherTypeAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  xmat_t m;
  m.set_input_f3(xmat_input_handle_t(1), false, {1, 1, 1}, false, paths({}));
  // 38 and 7 are the first handles past the end of the two tables.
  EXPECT_DEATH(m.set_input_f(xmat_input_handle_t(38), false, 1.0f), "Index outside array boundaries: 38 >= 38");
  EXPECT_DEATH(m.set_sampler(7, false, "/x.tobj"), "Index outside array boundaries: 7 >= 7");
  EXPECT_DEATH((void)m.get_input_f(xmat_input_handle_t(1)), "Input 1 of the material holds no value of type 2");
  // Slot 0 was never set, while slot 1 holds a value set by set_input_f3; an empty slot and one of
  // another type end in the same message.
  EXPECT_DEATH((void)m.get_input_str(xmat_input_handle_t(0)), "Input 0 of the material holds no value of type 1");
}

}  // namespace
}  // namespace zarun::test
