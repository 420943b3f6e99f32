#include "qvcore/units/unit_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_system.h"
#include "unit_test_support.h"

namespace zarun {
namespace {

using test::make_unit;

array_dyn_t<token_t> tokens_of(const char* name) {
  array_dyn_t<token_t> tokens;
  EXPECT_TRUE(unit_name_parse(&tokens, name)) << name;
  return tokens;
}

std::string name_text(const unit_t* unit) {
  string_dyn_t text;
  EXPECT_TRUE(unit_name_text(text, unit));
  return text.c_str();
}

class UnitName : public test::unit_system_fixture_t {
 protected:
  // A new unit named `name`; the id is checked by the caller.
  unit_t* named(const char* name, unit_name_id_t* id = nullptr) {
    unit_t* unit = make_unit<unit_t>(system);
    unit->name = unit_name_create_name(tokens_of(name), unit);
    if (id != nullptr) *id = unit->name;
    return unit;
  }
  // Disposes and destroys a unit that never held a reference.
  static void finish(unit_t* unit) {
    unit->dispose();
    test::destroy_now(unit);
  }
};

TEST(UnitNameParse, Cases) {
  struct case_t {
    const char* text;
    bool ok;
    uint32_t count;
  };
  const case_t cases[] = {
      {"a.b.c", true, 3},
      {"material.glass.front", true, 3},
      {"abcdefghijkl", true, 1},  // 12 characters
      {"abcdefghijklm", false, 0},
      {"a.b.c.d.e.f.g.h.i.j", true, 10},
      {"a.b.c.d.e.f.g.h.i.j.k", false, 0},
      {"", false, 0},
      {".a", false, 0},
      {"a..b", false, 0},
      {"a.", false, 0},
      {"a-b", false, 0},
      {"a b", false, 0},
      {"_x.0", true, 2},
  };
  for (const case_t& c : cases) {
    array_dyn_t<token_t> tokens;
    EXPECT_EQ(unit_name_parse(&tokens, c.text), c.ok) << c.text;
    EXPECT_EQ(unit_name_parse(nullptr, c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(tokens.size(), c.count) << c.text;
    }
  }
  array_dyn_t<token_t> tokens;
  ASSERT_TRUE(unit_name_parse(&tokens, "ab.c"));
  token_t ab, c;
  ASSERT_TRUE(text_to_token(ab, "ab"));
  ASSERT_TRUE(text_to_token(c, "c"));
  EXPECT_EQ(tokens[0], ab);
  EXPECT_EQ(tokens[1], c);
}

TEST(UnitNameText, Nameless) {
  struct case_t {
    uint64_t address;
    const char* text;
  };
  const case_t cases[] = {
      {0x1A2B3C4D5Eu, "_nameless.1a.2b3c.4d5e"},
      {0x1234u, "_nameless.1234"},
      {0x12345u, "_nameless.1.2345"},
      {0xFFFFFFFFFFFFFFFFu, "_nameless.ffff.ffff.ffff.ffff"},
      {0, "_nameless.0"},
  };
  for (const case_t& c : cases) {
    string_dyn_t text("old");
    EXPECT_TRUE(make_nameless_unit_name(text, c.address));
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_TRUE(unit_name_parse(nullptr, text.c_str())) << c.text;
  }
  string_local_t<12> small;
  EXPECT_FALSE(make_nameless_unit_name(small, 0x1234));
  EXPECT_STREQ(small.c_str(), "_nameless.1");
}

TEST_F(UnitName, FirstIdsOfEachShard) {
  unit_name_id_t id = 0;
  std::vector<unit_t*> units;
  units.push_back(named("one", &id));
  EXPECT_EQ(id, 0x00010000u);
  units.push_back(named("two.parts", &id));
  EXPECT_EQ(id, 0x0CC20000u);  // shard 204, the first of row 2
  units.push_back(named("a.b.c.d.e.f.g.h.i.j", &id));
  EXPECT_EQ(id, ((9u * 204u) << 20) | (10u << 16));
  // Shard 0 of row 1 holds 1080 names; the 1081st goes to slot 0 of shard 1.
  for (uint32_t i = 1; i < 1080; ++i) {
    units.push_back(named(("n" + std::to_string(i)).c_str(), &id));
    EXPECT_EQ(id, 0x00010000u + i);
  }
  units.push_back(named("overflow", &id));
  EXPECT_EQ(id, 0x00110000u);
  EXPECT_EQ(unit_name_find_unit("overflow"), units.back());
  EXPECT_EQ(unit_name_find_unit("n1079"), units[units.size() - 2]);
  for (unit_t* unit : units) finish(unit);
}

TEST_F(UnitName, FindAndText) {
  unit_t* unit = named("material.glass.front");
  ASSERT_NE(unit->name, 0u);
  EXPECT_EQ(unit_name_find_unit("material.glass.front"), unit);
  EXPECT_EQ(unit_name_find_unit("MATERIAL.glass.front"), unit);  // token text folds case
  EXPECT_EQ(unit_name_find_unit("material.glass"), nullptr);
  EXPECT_EQ(unit_name_find_unit("material..front"), nullptr);
  EXPECT_EQ(unit_name_find_unit(""), nullptr);
  EXPECT_EQ(name_text(unit), "material.glass.front");

  // A component goes in whole with its "." or not at all.
  string_local_t<16> small;
  EXPECT_FALSE(unit_name_text(small, unit->name, unit));
  EXPECT_STREQ(small.c_str(), "material.glass");
  string_dyn_t appended("x=");
  EXPECT_TRUE(unit_name_text(appended, unit->name, unit));
  EXPECT_STREQ(appended.c_str(), "x=material.glass.front");
  finish(unit);
}

TEST_F(UnitName, TakenNamesAndDisposedNames) {
  unit_t* first = named("lamp.red");
  unit_t* second = make_unit<unit_t>(system);
  EXPECT_EQ(unit_name_create_name(tokens_of("lamp.red"), second), 0u);

  // Dispose: not findable any more, still printable, and free for others.
  const unit_name_id_t id = first->name;
  first->dispose();
  EXPECT_EQ(first->name, id | unit_name_released);
  EXPECT_EQ(unit_name_find_unit("lamp.red"), nullptr);
  EXPECT_EQ(name_text(first), "lamp.red");
  second->name = unit_name_create_name(tokens_of("lamp.red"), second);
  EXPECT_NE(second->name, 0u);
  EXPECT_NE(second->name, id);
  EXPECT_EQ(unit_name_find_unit("lamp.red"), second);
  EXPECT_EQ(name_text(first), "lamp.red");

  // The slot given back by the destructor is the next one handed out.
  test::destroy_now(first);
  unit_t* third = named("lamp.blue");
  EXPECT_EQ(third->name, id);
  EXPECT_EQ(unit_name_find_unit("lamp.red"), second);
  finish(second);
  finish(third);
}

TEST_F(UnitName, DestroyWithoutDisposeForgetsTheName) {
  unit_t* unit = named("short.lived");
  const unit_name_id_t id = unit->name;
  test::destroy_now(unit);
  // The key went with the unit: no lookup reaches freed memory, and the
  // name and the slot can be taken again.
  EXPECT_EQ(unit_name_find_unit("short.lived"), nullptr);
  unit_t* again = named("short.lived");
  EXPECT_EQ(again->name, id);
  EXPECT_EQ(unit_name_find_unit("short.lived"), again);
  finish(again);
}

TEST_F(UnitName, MovedNameStaysWithItsNewUnit) {
  unit_t* proxy = named("moving.name");
  unit_t* real = make_unit<unit_t>(system);
  {
    thread::rw_lock_write_guard_t guard(unit_name_lock());
    EXPECT_TRUE(unit_name_replace_unit(proxy->name, real));
  }
  real->name = proxy->name;
  // A proxy that kept the id must neither unregister nor give back the name.
  finish(proxy);
  EXPECT_EQ(unit_name_find_unit("moving.name"), real);
  unit_t* other = named("other.name");
  EXPECT_NE(other->name, real->name);
  EXPECT_EQ(name_text(real), "moving.name");
  finish(real);
  finish(other);
}

TEST(UnitNameLifetime, TheLastSystemTakesEveryName) {
  unit_t* survivor = nullptr;
  {
    unit_system_t system(unit_bank_t{});
    unit_t* unit = make_unit<unit_t>(system);
    unit->name = unit_name_create_name(tokens_of("kept.name"), unit);
    EXPECT_EQ(unit_name_find_unit("kept.name"), unit);
    survivor = make_unit<unit_t>(system);
    survivor->name = unit_name_create_name(tokens_of("survivor"), survivor);
    unit->dispose();
    test::destroy_now(unit);
  }
  {
    unit_system_t system(unit_bank_t{});
    EXPECT_EQ(unit_name_find_unit("survivor"), nullptr);
    unit_t* unit = make_unit<unit_t>(system);
    unit->name = unit_name_create_name(tokens_of("kept.name"), unit);
    EXPECT_EQ(unit->name, 0x0CC20000u);
    unit->dispose();
    test::destroy_now(unit);
  }
  // A named unit that outlives every unit system is destroyed without
  // reaching the freed table.
  EXPECT_FALSE(unit_name_table_exists());
  survivor->dispose();
  test::destroy_now(survivor);
}

// A unit that outlives every unit system keeps its name slot until it is
// destroyed: a later table does not hand the slot out meanwhile, and the
// slot given back then does not disturb the names of the later table.
TEST(UnitNameLifetime, ASlotOutlivingItsTableIsNotHandedOutAgain) {
  for (const bool disposed_before : {false, true}) {
    SCOPED_TRACE(disposed_before);
    unit_t* old = nullptr;
    {
      unit_system_t system(unit_bank_t{});
      old = make_unit<unit_t>(system);
      old->name = unit_name_create_name(tokens_of("old.name"), old);
      if (disposed_before) old->dispose();
    }
    unit_system_t system(unit_bank_t{});
    EXPECT_EQ(unit_name_find_unit("old.name"), nullptr);
    unit_t* live = make_unit<unit_t>(system);
    live->name = unit_name_create_name(tokens_of("live.name"), live);
    ASSERT_NE(live->name, 0u);
    EXPECT_NE(live->name, old->name & ~unit_name_released);
    EXPECT_EQ(name_text(old), "old.name");
    if (!disposed_before) old->dispose();
    test::destroy_now(old);
    unit_t* next = make_unit<unit_t>(system);
    next->name = unit_name_create_name(tokens_of("next.name"), next);
    ASSERT_NE(next->name, 0u);
    EXPECT_NE(next->name, live->name);
    EXPECT_EQ(name_text(live), "live.name");
    EXPECT_EQ(name_text(next), "next.name");
    EXPECT_EQ(unit_name_find_unit("live.name"), live);
    EXPECT_EQ(unit_name_find_unit("next.name"), next);
    for (unit_t* unit : {live, next}) {
      unit->dispose();
      test::destroy_now(unit);
    }
  }
  EXPECT_FALSE(unit_name_table_exists());
}

// Thousands of named units in two unit systems: created, looked up,
// disposed, re-created and destroyed in mixed order, across both shards of
// row 1 and several rows.
TEST(UnitNameStress, ThousandsOfNamesInTwoSystems) {
  unit_system_t first(unit_bank_t{});
  unit_system_t second(unit_bank_t{});
  {
    array_dyn_t<link_ptr_t<unit_t>> held;
    for (uint32_t round = 0; round < 3; ++round) {
      for (uint32_t i = 0; i < 3000; ++i) {
        unit_system_t& system = i % 2 == 0 ? first : second;
        unit_t* unit = make_unit<unit_t>(system);
        const std::string name = (i % 3 == 0 ? "s" : i % 3 == 1 ? "d.x" : "t.y.z") + std::to_string(i);
        unit->name = unit_name_create_name(tokens_of(name.c_str()), unit);
        ASSERT_NE(unit->name, 0u) << name;
        held.append_null();
        held[held.size() - 1].store(unit);
      }
      for (uint64_t i = 0; i < held.size(); ++i) {
        if ((i + round) % 2 == 0) held[i]->dispose();  // released names, destroyed later
      }
      for (uint64_t i = 0; i < held.size(); ++i) {
        string_dyn_t text;
        ASSERT_TRUE(unit_name_text(text, held[i]->name, held[i].get()));
        ASSERT_EQ(unit_name_find_unit(text.c_str()), held[i]->is_live() ? held[i].get() : nullptr);
      }
      held.clear();  // drops the last references: everything is queued
      unit_drain_deferred();
      EXPECT_EQ(unit_name_find_unit("s0"), nullptr);
    }
  }
}

}  // namespace
}  // namespace zarun
