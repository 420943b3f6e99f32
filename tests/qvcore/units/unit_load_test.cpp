#include "qvcore/units/unit_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qvcore/units/unit_load_state.h"
#include "unit_load_test_support.h"

namespace zarun::test {
namespace {

using unit_load_test = unit_load_fixture_t;

// Units of this class lie in memory in the reverse of their creation order:
// each is placed in the highest of the blocks prepared by the test.
class ring_u : public unit_t {
  ZARUN_UNIT_CLASS(ring_u)
  unit_ptr_t part;
  array_dyn_t<unit_ptr_t> parts;
  static inline std::vector<void*> blocks;  // by address, the highest last
};

unit_t* ring_create(unit_system_handle_t* handle) {
  if (handle == nullptr || ring_u::blocks.empty()) return nullptr;
  void* memory = ring_u::blocks.back();
  ring_u::blocks.pop_back();
  unit_t* unit = ::new (memory) ring_u();
  unit_set_created_in(unit, handle);
  return unit;
}

ZARUN_UNIT_DEFINE_WITH(ring, unit_t, &ring_create, 0, ZARUN_UNIT_ATTR(part, unit_attr_owner, nullptr),
                       ZARUN_UNIT_ATTR(parts, unit_attr_owner_array, nullptr))

struct failure_case_t {
  const char* units;
  std::vector<std::string> messages;  // the last messages of the load, in order
  std::vector<std::string> names;     // names of the file that must not stay registered
};

// Every failure discards the whole load: no unit of the file survives and no
// name of it stays registered.
TEST_F(unit_load_test, failed_loads_leave_nothing_behind) {
  const failure_case_t cases[] = {
      {"sample : a {}\nnothing : b {}",
       {"[unit] File 'test.ukv', line 4:", "[unit] The 'nothing' is not a unit type name."},
       {"a", "b"}},
      {"sample : a {}\nshape : b {}",
       {"[unit] File 'test.ukv', line 4:", "[unit] The 'shape' is not an abstract unit type name."},
       {"a", "b"}},
      {"sample : a { bogus : 1 }", {"[unit] The unit 'a' of type 'sample' has no attribute named 'bogus'."}, {"a"}},
      {"sample : a { s32 : hello }",
       {"[unit] File 'test.ukv', line 3:", "Expecting integral value, found 'h'"},
       {"a"}},
      {"sample : a {}\nsample : a {}",
       {"[unit] File 'test.ukv', line 4:",
        "[unit] The unit name 'a' is already taken by an existing unit (of type 'sample')."},
       {"a"}},
      // An empty name is no name; only "null" stands for no unit in a text.
      {"sample : a {}\nsample : b { target : \"\" }",
       {"[unit] File 'test.ukv', line 4:", "[unit] The unit name '' is in wrong format."},
       {"a", "b"}},
      {"sample : a { parts[] : \"\" }",
       {"[unit] File 'test.ukv', line 3:", "[unit] The unit name '' is in wrong format."},
       {"a"}},
      {"sample : a {}\nsample : b.c..d {}",
       {"[unit] File 'test.ukv', line 4:", "[unit] The unit name 'b.c..d' is in wrong format."},
       {"a"}},
      {"sample : a { target : ghost }",
       // Proxies resolve in order of first mention: a's link is stored before ghost is looked at.
       {"[unit] File 'test.ukv':",
        "[unit] The unit 'a' of type 'sample' has dangling pointer (to 'ghost') in the attribute named 'target'.",
        "[unit] The pointer to 'ghost' looks like dangling pointer."},
       {"a", "ghost"}},
      {"probe : p {}\nsample : a { target : o }\nfragile : o {}",
       {"[unit] File 'test.ukv':",
        "[unit] The unit of type 'fragile' can not be stored in attribute 'target' of unit 'a' (of type 'sample')"},
       {"p", "a", "o"}},
      {"sample : a { part : .x }\nsample : b { parts[] : .x }\nsample : .x {}",
       {"[unit] File 'test.ukv', line 4:",
        "[unit] The unit '.x', referenced in the attribute 'parts' of unit 'b' (of type 'sample') is already owned "
        "by something else."},
       {"a", "b", "_nameless.x"}},
      {"sample : a {}\nsample : b { target : a }\nsample : c { u16 : -1 }",
       {"[unit] File 'test.ukv', line 5:", "Expecting unsigned value, found '-'"},
       {"a", "b", "c"}},
      {"sample : a { part : b }\nsample : b {}\nsample : c { part : b }",
       {"[unit] File 'test.ukv', line 5:",
        "[unit] The unit 'b', referenced in the attribute 'part' of unit 'c' (of type 'sample') is already owned by "
        "something else."},
       {"a", "b", "c"}},
      // Units that own one another would outlive every owner: such a ring is
      // refused, and a failed load ends the rings it holds.
      {"sample : a { part : a }",
       {"[unit] The unit 'a' of type 'sample' is owned by itself through owner pointers."},
       {"a"}},
      {"sample : a { part : .b }\nsample : .b { parts[] : c }\nsample : c { parts[] : a }\nnothing : d {}",
       {"[unit] File 'test.ukv', line 6:", "[unit] The 'nothing' is not a unit type name."},
       {"a", "_nameless.b", "c"}},
      {"probe : p1 { s32 : 1 }\nprobe : p2 { s32 : 2  fail_hook : true }\nprobe : p3 { s32 : 3 }",
       {"[unit] The unit 'p2' of type 'probe' failed in its post-load hook."},
       {"p1", "p2", "p3"}},
  };
  for (const failure_case_t& c : cases) {
    SCOPED_TRACE(c.units);
    capture.messages.clear();
    EXPECT_FALSE(load(unit_file(c.units)));
    ASSERT_GE(capture.messages.size(), c.messages.size()) << messages_text();
    const uint64_t first = capture.messages.size() - c.messages.size();
    for (uint64_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(capture.messages[first + i].text, c.messages[i]) << messages_text();
    }
    expect_nothing_left(c.names);
  }
  // The post-load hooks ran for the first two units only.
  EXPECT_EQ(probe_u::hooks, (std::vector<int32_t>{1, 2}));
}

TEST_F(unit_load_test, a_ring_of_owners_is_refused) {
  EXPECT_FALSE(load(unit_file("sample : root { part : d }\nsample : d {}\nsample : a { parts[] : .b }\n"
                              "sample : .b { parts[] : c }\nsample : c { part : a }")));
  // The unit of the ring that was loaded first names it.
  EXPECT_EQ(capture.messages.back().text,
            "[unit] The unit 'a' of type 'sample' is owned by itself through owner pointers.");
  expect_nothing_left({"root", "d", "a", "_nameless.b", "c"});

  // Deep chains of owners are no ring.
  std::string chain = "sample : n0 { part : n1 }\n";
  for (int i = 1; i < 200; ++i) chain += "sample : n" + std::to_string(i) + " { part : n" + std::to_string(i + 1) + " }\n";
  chain += "sample : n200 {}";
  ASSERT_TRUE(load(unit_file(chain))) << messages_text();
  EXPECT_EQ(root_names(), std::vector<std::string>{"n0"});
}

// Which unit names a ring follows the order of loading, whatever the units'
// addresses: here every unit lies below the ones loaded before it.
TEST_F(unit_load_test, a_ring_of_owners_is_named_by_its_unit_loaded_first) {
  ASSERT_TRUE(register_unit_type(system, &ring_u::descriptor));
  const struct {
    const char* units;
    const char* named;
  } cases[] = {
      {"ring : a { part : .b }\nring : .b { part : c }\nring : c { part : a }", "a"},
      {"ring : c { part : a }\nring : a { part : .b }\nring : .b { part : c }", "c"},
      {"ring : t {}\nring : .b { part : d }\nring : d { parts[] : t  parts[] : .b }", "_nameless.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    for (int i = 0; i < 3; ++i) ring_u::blocks.push_back(std::malloc(sizeof(ring_u)));
    std::sort(ring_u::blocks.begin(), ring_u::blocks.end(), std::less<void*>());
    capture.messages.clear();
    EXPECT_FALSE(load(unit_file(c.units)));
    EXPECT_EQ(capture.messages.back().text, std::string("[unit] The unit '") + c.named +
                                                "' of type 'ring' is owned by itself through owner pointers.");
    EXPECT_TRUE(ring_u::blocks.empty());
    unit_drain_deferred();
  }
}

TEST_F(unit_load_test, a_local_name_of_120_characters_fits_and_one_of_121_does_not) {
  const std::string name(119, 'n');
  EXPECT_FALSE(load(unit_file("sample : ." + std::string(120, 'x') + " {}")));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] The name '." + std::string(120, 'x') +
                                               "' is too long to be a real unit name."));
  // The components are checked after the length: a fitting name still has to
  // be a valid one (12 characters at most per component).
  capture.messages.clear();
  EXPECT_FALSE(load(unit_file("sample : ." + name + " {}")));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] The unit name '_nameless." + name + "' is in wrong format."));
}

TEST_F(unit_load_test, a_name_registered_before_the_load_is_taken) {
  ASSERT_TRUE(load(unit_file("sample : taken { s32 : 1 }")));
  unit_ptr_t kept = std::move(loader->result_list[0]);
  sample_u* original = static_cast<sample_u*>(kept.get());

  capture.messages.clear();
  EXPECT_FALSE(load(unit_file("sample : fresh {}\nsample : taken {}")));
  ASSERT_GE(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[capture.messages.size() - 2].text, "[unit] File 'test.ukv', line 4:");
  EXPECT_EQ(capture.messages.back().text,
            "[unit] The unit name 'taken' is already taken by an existing unit (of type 'sample').");
  expect_nothing_left({"fresh"}, 1);
  EXPECT_EQ(unit_name_find_unit("taken"), original);

  // References to it are stored at once; an owner pointer may not take it.
  ASSERT_TRUE(load(unit_file("sample : user { target : taken }")));
  EXPECT_EQ(root(0)->target.get(), original);
  capture.messages.clear();
  EXPECT_FALSE(load(unit_file("sample : owner { part : taken }")));
  EXPECT_EQ(capture.messages.back().text,
            "[unit] The unit name 'taken', referenced in the attribute 'part' of unit 'owner' (of type 'sample') is "
            "already taken.");
  expect_nothing_left({"owner"}, 1);
  kept.release();
}

// Names referenced before their definition resolve to the defined units,
// which own the names afterwards; owned units stay out of the result list,
// which follows the first mention of each name.
TEST_F(unit_load_test, forward_references_ownership_and_result_order) {
  ASSERT_TRUE(load(unit_file("sample : c { part : .x  targets[] : b  parts[] : .y }\n"
                             "sample : .x { target : a }\n"
                             "sample : a {}\n"
                             "sample : .y {}\n"
                             "sample : b { optional : c }")))
      << messages_text();
  EXPECT_EQ(root_names(), (std::vector<std::string>{"c", "b", "a"}));
  sample_u* c = root(0);
  sample_u* b = root(1);
  sample_u* a = root(2);
  EXPECT_EQ(unit_name_find_unit("a"), a);
  EXPECT_EQ(unit_name_find_unit("b"), b);
  EXPECT_EQ(c->targets[0].get(), b);
  EXPECT_EQ(b->optional.get(), c);
  sample_u* x = static_cast<sample_u*>(c->part.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->target.get(), a);
  EXPECT_EQ(c->parts.size(), 1u);
  // Owned and linked units carry their references and owner marks only.
  EXPECT_EQ(x->reference_count(), 1u);
  EXPECT_EQ(a->reference_count(), 2u);  // the result list and x's link
  EXPECT_NE(x->flags.load() & unit_flag_owned, 0u);
  EXPECT_EQ(unit_name_find_unit("_nameless.x"), nullptr);
  EXPECT_FALSE(has_message(msg_level_warning, "[unit] The pointer to 'a' looks like dangling pointer."));
}

TEST_F(unit_load_test, an_optional_link_to_an_undefined_name_stays_null) {
  ASSERT_TRUE(load(unit_file("sample : a { optional : ghost  targets[] : a }")));
  EXPECT_EQ(root(0)->optional.get(), nullptr);
  EXPECT_TRUE(has_message(msg_level_warning, "[unit] The pointer to 'ghost' looks like dangling pointer."));
  EXPECT_EQ(unit_name_find_unit("ghost"), nullptr);
}

// A local name is found by its written form and by its full "_nameless"
// name; it is unregistered with the load, so the same source loads again.
TEST_F(unit_load_test, local_names_belong_to_one_load) {
  const std::string text = unit_file("sample : .x {}\nsample : y { target : _nameless.x  targets[] : .x }");
  ASSERT_TRUE(load(text)) << messages_text();
  EXPECT_EQ(root_names().size(), 2u);
  sample_u* y = root(1);
  EXPECT_EQ(y->target.get(), root(0));
  EXPECT_EQ(y->targets[0].get(), root(0));
  EXPECT_EQ(unit_name_find_unit("_nameless.x"), nullptr);
  EXPECT_EQ(root(0)->name, 0u);
  unit_ptr_t kept_x = std::move(loader->result_list[0]);
  unit_ptr_t kept_y = std::move(loader->result_list[1]);

  // While y is alive its name blocks a second load; x's name does not.
  capture.messages.clear();
  EXPECT_FALSE(load(text));
  EXPECT_EQ(capture.messages.back().text,
            "[unit] The unit name 'y' is already taken by an existing unit (of type 'sample').");
  kept_y.release();
  ASSERT_TRUE(load(text)) << messages_text();
  kept_x.release();
}

TEST_F(unit_load_test, a_name_map_records_every_unit_with_its_full_name) {
  unit_name_map_t names;
  file = std::make_unique<memory_file_t>("test.ukv", unit_file("sample : a { part : .b }\nsample : .b {}"));
  loader = std::make_unique<unit_load_file_t>(&system.handle);
  loader->file = file.get();
  loader->name_map = &names;
  ASSERT_TRUE(loader->load());
  sample_u* a = root(0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names.find(a)->c_str(), "a");
  EXPECT_STREQ(names.find(a->part.get())->c_str(), "_nameless.b");
}

class refuse_filter_t : public unit_load_t::reference_filter_t {
 public:
  explicit refuse_filter_t(int& destroyed) : destroyed_(destroyed) {}
  ~refuse_filter_t() override { ++destroyed_; }
  bool allowed(const char* name) override { return std::string(name) == "open"; }

 private:
  int& destroyed_;
};

TEST_F(unit_load_test, strict_mode_keeps_to_local_names) {
  EXPECT_FALSE(load(unit_file("sample : named {}"), true));
  EXPECT_EQ(capture.messages.back().text, "[unit] Attempt to create named 'named' unit in strict mode.");
  EXPECT_FALSE(load(unit_file("sample : .a { target : outside }"), true));
  EXPECT_EQ(capture.messages.back().text,
            "[unit] Attempt to reference 'outside' unit which is not local unit in strict mode.");
  EXPECT_FALSE(load(unit_file("sample : .a { targets[] : .b }\nsample : .b {}"), true));
  EXPECT_EQ(capture.messages.back().text,
            "[unit] The attribute 'targets' of unit '.a' (of type 'sample') is missing type definition for strict "
            "mode.");
}

TEST_F(unit_load_test, strict_mode_asks_the_reference_filter) {
  ASSERT_TRUE(load(unit_file("sample : open {}")));
  unit_ptr_t open = std::move(loader->result_list[0]);

  // Each loader runs its filter's destructor in place and leaves the storage.
  int destroyed = 0;
  alignas(refuse_filter_t) unsigned char storage[sizeof(refuse_filter_t)];
  for (const char* name : {"open", "shut"}) {
    file = std::make_unique<memory_file_t>("test.ukv", unit_file(std::string("sample : .a { target : ") + name + " }"));
    loader = std::make_unique<unit_load_file_t>(&system.handle);
    loader->file = file.get();
    loader->strict = true;
    loader->reference_filter = new (storage) refuse_filter_t(destroyed);
    const bool loaded = loader->load();
    EXPECT_EQ(loaded, std::string(name) == "open") << messages_text();
    if (loaded) {
      EXPECT_EQ(root(0)->target.get(), open.get());
    }
    loader.reset();
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(capture.messages.back().text,
            "[unit] Attempt to reference 'shut' unit which is not allowed unit in strict mode.");
  open.release();
}

TEST_F(unit_load_test, allowed_classes_and_thread_safety) {
  const unit_descriptor_t* const allowed[] = {&sample_u::descriptor, nullptr};
  unit_load_file_t direct(&system.handle);
  unit_load_state_t reading(direct);
  direct.allowed_classes = allowed;
  direct.on_main_thread = true;
  unit_t* probe = reading.create_unit("probe");  // derived from an allowed class
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(reading.create_unit("fragile"), nullptr);
  EXPECT_EQ(capture.messages.back().text, "[unit] The 'fragile' is not allowed unit type for creation.");
  EXPECT_EQ(reading.create_unit("unit_proxy"), nullptr);
  EXPECT_EQ(capture.messages.back().text, "[unit] The 'unit_proxy' is not allowed unit type for creation.");

  direct.allowed_classes = nullptr;
  direct.on_main_thread = false;
  const uint64_t before = capture.messages.size();
  EXPECT_EQ(reading.create_unit("fragile"), nullptr);
  ASSERT_EQ(capture.messages.size(), before + 1);
  EXPECT_EQ(capture.messages.back().text, "[unit] The 'fragile' is not thread safe!.");
  EXPECT_NE(reading.create_unit("sample"), nullptr);  // thread-safe classes may be created anywhere

  // A loader records whether it was made on the thread of core start-up.
  bool elsewhere = true;
  std::thread([&] { elsewhere = unit_load_file_t(&system.handle).on_main_thread; }).join();
  EXPECT_FALSE(elsewhere);

  // The created units have no names; discarding disposes them.
  reading.current_unit = reading.created_units[1];
  reading.abandon_current_unit();
  EXPECT_EQ(reading.created_units.size(), 1u);
  reading.created_units[0]->dispose();
  unit_defer_destroy(reading.created_units[0]);
  reading.created_units.clear();
}

}  // namespace
}  // namespace zarun::test
