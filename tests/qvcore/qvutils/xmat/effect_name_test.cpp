/*
 * Checks the two directions between an effect's dotted name and its description, a family plus a
 * set of flavours. Decoding takes the longest family name that begins the text, then matches the
 * remaining parts against that family's flavour order; composing writes the family and then its
 * flavours in the same order. Both are tested from tables, and a last test runs names through
 * decoding and composing and expects the same text. The declarations must have been built first,
 * so every test asserts that before anything else.
 */
#include "qvcore/qvutils/xmat/effect_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// The constructor runs anew for each test, so messages and declarations do not carry over from one
// test to another.
class EffectName : public ::testing::Test {
 protected:
  EffectName() : d(shipped_declarations()) {}

  // Builds an expected description from names. A null family leaves the default one in place,
  // which stands for no family found. Flavours go into a set, so their order in the list has no
  // effect.
  effect_desc_t effect(const char* family, std::vector<const char*> flavors) const {
    effect_desc_t e;
    if (family != nullptr) e.family = d.manager.family_by_name(family).value;
    for (const char* f : flavors) e.flavors.set(d.manager.flavor_by_name(f).value);
    return e;
  }

  xmat_declarations_t d;
};

TEST_F(EffectName, DecodesAgainstTheShippedDeclarations) {
  ASSERT_TRUE(d.built());
  const char* weight = "zolk.dif.spec.weight";
  // This family's name begins with the whole of the one above, so a decoder that stopped at the
  // shorter match would take the wrong family.
  const char* trans = "zolk.dif.spec.weight.weight.dif.spec.weight";
  const struct {
    const char* name;
    effect_desc_t target;  // what the target held before
    bool ok;
    // A failed decode can still change the target. For zolk.dif.spec.tsnmap.tg0 the flavour tsnmap
    // stays set, but the family keeps its earlier value, as it does in each failing case here.
    effect_desc_t after;
    // Failure and message are separate things: Zolk.dif, with its capital letter, is refused
    // without any message.
    std::vector<std::string> errors;
  } cases[] = {
      {"zolk.dif.spec.weight.tg0.tsnmapcalc.heightmap", {}, true, effect(weight, {"tg0", "tsnmapcalc", "heightmap"}), {}},
      {"zolk.dif.spec", {}, true, effect("zolk.dif.spec", {}), {}},
      {"zolk.dif.anim.fadesheet.tsnmapcalc", {}, true, effect("zolk.dif.anim", {"fadesheet", "tsnmapcalc"}), {}},
      {"zolk.dif.spec.weight.weight.dif.spec.weight.tg1.heightmap", {}, true, effect(trans, {"tg1", "heightmap"}), {}},
      // Out of the family's order: the walk stops, the parts before stay.
      {"zolk.dif.spec.tsnmap.tg0",
       {},
       false,
       effect(nullptr, {"tsnmap"}),
       {"Unable to decode all flavors from effect zolk.dif.spec.tsnmap.tg0. (Stopped here: .tg0)"}},
      // tg is only the beginning of tg0.
      {"zolk.dif.spec.tg",
       {},
       false,
       effect(nullptr, {}),
       {"Unable to decode all flavors from effect zolk.dif.spec.tg. (Stopped here: .tg)"}},
      // The longest family prefix is taken without looking at what follows.
      {"zolk.dif.specular",
       {},
       false,
       effect(nullptr, {}),
       {"Unable to decode all flavors from effect zolk.dif.specular. (Stopped here: ular)"}},
      {"zolk.glass.tg0",
       {},
       false,
       effect(nullptr, {}),
       {"Unable to decode all flavors from effect zolk.glass.tg0. (Stopped here: .tg0)"}},
      {"zolk.water", {}, false, effect(nullptr, {}), {"Unable to decode effect family from effect name zolk.water."}},
      // A family held before is no place to go on from: the name is shorter
      // than its name.
      {"zolk.water",
       effect(trans, {"tg0"}),
       false,
       effect(trans, {"tg0"}),
       {"Unable to decode effect family from effect name zolk.water."}},
      {"Zolk.dif", effect("zolk.dif", {}), false, effect("zolk.dif", {}), {}},
      // Decoding on top of a target keeps its flavours.
      {"zolk.dif.spec.tsnmapcalc", effect("zolk.dif", {"tg0"}), true, effect("zolk.dif.spec", {"tg0", "tsnmapcalc"}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture is shared by all cases, so messages of an earlier case would otherwise count
    // against this one.
    d.capture.messages.clear();
    // Decoding writes into its target, and the table is const, so each case works on a copy.
    effect_desc_t target = c.target;
    EXPECT_EQ(decode_effect_name(c.name, target), c.ok);
    EXPECT_EQ(target.family, c.after.family);
    EXPECT_EQ(target.flavors, c.after.flavors);
    EXPECT_EQ(d.errors(), c.errors);
  }
}

TEST_F(EffectName, ComposesInTheFamilysOrder) {
  ASSERT_TRUE(d.built());
  const struct {
    effect_desc_t effect;
    // False covers two outcomes. With a flavour outside the family's order the rest is still
    // written, so tg0 and tg1 on zolk.dif give zolk.dif.tg0. Without a family the output is not
    // touched.
    bool ok;
    std::string text;
  } cases[] = {
      {effect("zolk.dif.spec", {"tsnmap", "tg0"}), true, "zolk.dif.spec.tg0.tsnmap"},
      {effect("zolk.dif.spec", {}), true, "zolk.dif.spec"},
      {effect("zolk.dif.anim", {"tsnmapcalc", "flipsheet", "tg0"}), true, "zolk.dif.anim.flipsheet.tg0.tsnmapcalc"},
      // tg1 is not in zolk.dif's order: left out, and the answer says so.
      {effect("zolk.dif", {"tg1"}), false, "zolk.dif"},
      {effect("zolk.dif", {"tg0", "tg1"}), false, "zolk.dif.tg0"},
      {effect(nullptr, {"tg0"}), false, "unchanged"},
  };
  for (const auto& c : cases) {
    // The starting text tells an output left alone from one that was cleared.
    string_dyn_t out("unchanged");
    EXPECT_EQ(compose_effect_name(c.effect, out), c.ok) << c.text;
    EXPECT_STREQ(out.c_str(), c.text.c_str());
  }
  // Composing reports its failures through the return value alone; the false cases above add no
  // error message.
  EXPECT_TRUE(d.errors().empty());
}

// Names added here must list their flavours in the family's order; decoding refuses any other
// order, so there would be nothing to compose.
TEST_F(EffectName, EveryValidNameComposesBackFromItsDecoding) {
  ASSERT_TRUE(d.built());
  for (const char* name : {"zolk.dif.tg0", "zolk.dif.spec.tg0.tsnmap", "zolk.dif.spec.weight.tg0.tsnmapcalc.heightmap",
                           "zolk.dif.spec.weight.mask.dif.spec.weight.tg0.tg1.tsnmapcalc", "zolk.none",
                           "zolk.dif.anim.fadesheet.tsnmapcalc"}) {
    // A fresh description for each name: decoding adds to the flavours already held, and leftovers
    // would turn up in the composed text.
    effect_desc_t e;
    ASSERT_TRUE(decode_effect_name(name, e)) << name;
    string_dyn_t out;
    EXPECT_TRUE(compose_effect_name(e, out)) << name;
    EXPECT_STREQ(out.c_str(), name);
  }
}

}  // namespace
}  // namespace zarun::test
