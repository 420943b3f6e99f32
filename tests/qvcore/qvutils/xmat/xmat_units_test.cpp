// The unit classes of declaration and material files: defaults, write
// order, clones, kind-of tests and the heightmap check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvcore/qvutils/xmat/xmat_authoring_units.h"
#include "qvcore/qvutils/xmat/xmat_decl_units.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_save.h"
#include "qvcore/units/unit_system.h"
#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// Destroys a unit no one holds a reference to.
void destroy_unit(unit_t* unit) { unit->get_descriptor()->destroy(unit, unit_system_handle_of(unit)); }

// Floats are compared by bit pattern where a test needs the exact value; memcpy reads the bits
// without breaking the aliasing rules. For example, 1.0f gives 0x3F800000.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Loads `body` into the material classes' unit system; the loaded units
// are held until the object goes.
class loaded_units_t {
 public:
  // Wraps `body` as a unit file, loads it at once and leaves the outcome in `ok`. A failed load is
  // not reported here, since some tests expect one; a test that goes on to use the units has to
  // check `ok` first.
  loaded_units_t(unit_system_t& system, const std::string& body) : loader(&system.handle), text(unit_file(body)) {
    auto_ptr_t<mem_file_t> file;
    EXPECT_TRUE(mem_file_create_over(file, text.data(), text.size(), "test.ukv"));
    // The material unit classes are not thread-safe, so the load is declared to run on the main
    // thread.
    loader.on_main_thread = true;
    loader.file = file.get();
    ok = load_unit_file(loader);
    // `file` is destroyed when the constructor returns, while `loader` lives on as a member;
    // clearing the pointer keeps it from dangling.
    loader.file = nullptr;
  }
  template <typename T>
  T* unit(size_t i) {
    // `i` counts the units in the order they stand in `body`. The cast is unchecked: T must be the
    // unit's own class or one of its bases, and `i` must lie inside the result list.
    return static_cast<T*>(loader.result_list[i].get());
  }

  unit_load_file_t loader;
  std::string text;
  bool ok = false;
};

class XmatUnits : public ::testing::Test {
 protected:
  // The body of a destructor runs before the members go, so units whose destruction was deferred
  // are finished while `system` still exists. `capture` is declared before `system` and therefore
  // outlives it.
  ~XmatUnits() override { unit_drain_deferred(); }
  message_capture_t capture;
  unit_system_t system{xmat_unit_bank()};
};

TEST_F(XmatUnits, TheBankRegistersTheClassesInOrder) {
  // The count pins the size of the bank; the names below pin its first seven places and its last
  // one, so inserting or moving a class there fails the test.
  ASSERT_EQ(system.descriptors.size(), 36u);
  const char* expected[] = {"unit", "zolk_effect_names", "zolk_effect_interface", "xmat_auto_header",
                            "xmat_user_header", "xmat_input", "xmat_input_str"};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_STREQ(system.descriptors[i]->type_name.c_str(), expected[i]);
  EXPECT_STREQ(system.descriptors[35]->type_name.c_str(), "zolk_heightmap_transition_config");
  // The two input base classes are abstract: they can be looked up by name but have no create
  // function, so only their concrete subclasses can be made.
  EXPECT_EQ(system.find("material_input")->create, nullptr);
  EXPECT_EQ(system.find("xmat_input")->create, nullptr);
  EXPECT_NE(system.find("maya_zolk_effect_data"), nullptr);
}

TEST_F(XmatUnits, AttributesLeftOutKeepTheirDefaults) {
  // The units are read back by position, 0 for the sampler up to 8 for the integer input. Each
  // gives nothing but a name, so every other value checked below comes from the class itself.
  loaded_units_t l(system,
                   "material_sampler : .s { name : a }\n"
                   "material_input_rgba : .c { name : b }\n"
                   "material_uniform : .u { name : c }\n"
                   "material_vas : .v { name : d }\n"
                   "xmat_input_f : .f { name : e }\n"
                   "xmat_input_f2 : .f2 { name : e }\n"
                   "xmat_input_f3 : .f3 { name : e }\n"
                   "xmat_input_f4 : .f4 { name : e }\n"
                   "xmat_input_int : .i { name : e }\n");
  ASSERT_TRUE(l.ok);
  EXPECT_STREQ(l.unit<material_sampler_u>(0)->default_value.c_str(), "/system/notfound/notfound.tobj");
  const vec_t<float, 4> rgba = l.unit<material_input_rgba_u>(1)->default_value;
  EXPECT_EQ(rgba.x + rgba.y + rgba.z, 0.0f);
  EXPECT_EQ(rgba.w, 1.0f);
  EXPECT_EQ(l.unit<material_uniform_u>(2)->type, 1);
  EXPECT_EQ(l.unit<material_vas_u>(3)->maya_vas_type, 1);
  // 0x7F7FFFFF is the largest finite float. Comparing bits rather than values makes a failure
  // print the exact pattern.
  EXPECT_EQ(bits_of(l.unit<xmat_input_f_u>(4)->value), 0x7F7FFFFFu);
  const auto* f2 = l.unit<xmat_input_f2_u>(5);
  EXPECT_EQ(bits_of(f2->value.x) & bits_of(f2->value.y), 0x7F7FFFFFu);
  const auto* f3 = l.unit<xmat_input_f3_u>(6);
  for (float c : {f3->value.x, f3->value.y, f3->value.z}) EXPECT_EQ(bits_of(c), 0x7F7FFFFFu);
  const auto* f4 = l.unit<xmat_input_f4_u>(7);
  for (float c : {f4->value.x, f4->value.y, f4->value.z, f4->value.w}) EXPECT_EQ(bits_of(c), 0x7F7FFFFFu);
  EXPECT_EQ(l.unit<xmat_input_int_u>(8)->value, INT32_MIN);

  // The enum defaults are written by their names.
  auto_ptr_t<mem_file_t> out;
  ASSERT_TRUE(mem_file_create(out));
  {
    // The saver lives in its own scope and is gone before the file is read back.
    unit_save_t saver(out.get());
    saver.add(l.unit<unit_t>(2));
    saver.add(l.unit<unit_t>(3));
    EXPECT_TRUE(saver.save());
  }
  // The string gets the file's full size first because read_block fills the buffer in place, here
  // from offset 0.
  std::string text(out->get_size(), '\0');
  ASSERT_TRUE(out->read_block(text.data(), text.size(), 0));
  // The leading line break and space tie the match to the start of an indented attribute line, so
  // the same words elsewhere in the file do not count. The stored value 1 comes out as `float` for
  // one enum and as `position` for the other.
  EXPECT_NE(text.find("\n type: float\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n maya_vas_type: position\r\n"), std::string::npos) << text;
}

// The order of the attribute lines in a unit's block.
std::vector<std::string> written_attributes(unit_t* unit) {
  auto_ptr_t<mem_file_t> out;
  EXPECT_TRUE(mem_file_create(out));
  {
    unit_save_t saver(out.get());
    saver.add(unit);
    EXPECT_TRUE(saver.save());
  }
  std::string text(out->get_size(), '\0');
  EXPECT_TRUE(out->read_block(text.data(), text.size(), 0));
  // The attribute lines are the ones indented inside the unit's block:
  // " name: value" or " name[]: value".
  std::vector<std::string> names;
  size_t at = 0;
  // Each match is a line end followed by the one-space indent; stepping over these three
  // characters puts `at` on the first letter of the name.
  while ((at = text.find("\r\n ", at)) != std::string::npos) {
    at += 3;
    // An array line such as ` palette_ufs_paths[]: ...` ends its name at the bracket, a plain one
    // at the colon, so both give the bare name.
    const size_t end = text.find_first_of("[:", at);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at, end - at);
    // An array attribute takes one line per element; neighbouring lines with the same name count
    // once.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

TEST_F(XmatUnits, RecordsWriteTheirOwnClassFirstInTableOrder) {
  // Both units list their attributes in an order that differs from the expected one, so the test
  // fails if the writer merely repeats the order of the source text.
  loaded_units_t l(system,
                   "xmat_sampler : .s { name : texture_base  value : \"/a.tobj\"  is_locked : true }\n"
                   "xmat_input_f3 : .f { name : diffuse  is_locked : true  value : (1, 1, 1)\n"
                   "  palette_only : true  palette_ufs_paths[] : \"/p.pal\" }\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(written_attributes(l.unit<unit_t>(0)), (std::vector<std::string>{"name", "is_locked", "value"}));
  // The attributes of the input's own class come first, then `name` and `is_locked` from its base,
  // although the text began with `name`.
  EXPECT_EQ(written_attributes(l.unit<unit_t>(1)),
            (std::vector<std::string>{"value", "palette_only", "palette_ufs_paths", "name", "is_locked"}));
}

TEST_F(XmatUnits, RecordsResolveByNameAndClonesStartUnresolved) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  // The load goes through `d.system`, which the declarations were built with and which is the
  // running one while `d` lives; the fixture's own system has no declarations. `l` is declared
  // after `d`, so its references are dropped before the destructor of `d` drains the deferred
  // units.
  loaded_units_t l(d.system,
                   "xmat_input_f3 : .a { name : diffuse }\n"
                   "xmat_input_f3 : .b { name : not_declared }\n"
                   "xmat_sampler : .c { name : texture_nmap }\n"
                   "xmat_sampler : .d { name : texture_nope }\n"
                   "xmat_input_int : .e { name : queue_bias }\n");
  ASSERT_TRUE(l.ok);
  // A declared name resolves to an index, such as 30 for queue_bias. An undeclared one still loads
  // but keeps the unresolved mark, which is 0xFFFFFFFF for inputs and 255 for samplers.
  const struct {
    size_t unit;
    uint32_t resolved;
  } cases[] = {{0, 1}, {1, 0xFFFFFFFFu}, {2, 1}, {3, 255}, {4, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    unit_t* unit = l.unit<unit_t>(c.unit);
    // Sampler and input records keep the index in different fields of different classes, so the
    // kind has to be known before either cast is valid.
    const bool is_sampler = unit_is_kind_of(unit, &xmat_sampler_u::descriptor);
    const uint32_t resolved = is_sampler ? static_cast<xmat_sampler_u*>(unit)->sampler
                                         : static_cast<xmat_input_u*>(unit)->input;
    EXPECT_EQ(resolved, c.resolved);
    // A clone takes over the name but not the index: the copy of unit 0 is unresolved although the
    // original holds 1.
    unit_t* copy = unit->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get_descriptor(), unit->get_descriptor());
    if (is_sampler) {
      EXPECT_EQ(static_cast<xmat_sampler_u*>(copy)->sampler, 255);
      EXPECT_STREQ(static_cast<xmat_sampler_u*>(copy)->name.c_str(), static_cast<xmat_sampler_u*>(unit)->name.c_str());
    } else {
      EXPECT_EQ(static_cast<xmat_input_u*>(copy)->input, 0xFFFFFFFFu);
      EXPECT_STREQ(static_cast<xmat_input_u*>(copy)->name.c_str(), static_cast<xmat_input_u*>(unit)->name.c_str());
    }
    // A clone starts without references, so no holder will ever free it. It is disposed of first
    // and then destroyed through its descriptor.
    EXPECT_EQ(copy->reference_count(), 0u);
    copy->dispose();
    destroy_unit(copy);
  }
}

TEST_F(XmatUnits, AutoHeadersNormaliseTheirEffect) {
  loaded_units_t l(system,
                   "xmat_auto_header : .h { effect : zolk.dif.spec.calibrated.tsnmap16 }\n"
                   "xmat_user_header : .u { effect : zolk.dif.spec.tsnmap16 }\n");
  ASSERT_TRUE(l.ok);
  // The automatic header drops the `calibrated` part and shortens `tsnmap16` to `tsnmap`; the user
  // header below keeps its effect exactly as written.
  EXPECT_STREQ(l.unit<xmat_auto_header_u>(0)->effect.c_str(), "zolk.dif.spec.tsnmap");
  EXPECT_STREQ(l.unit<xmat_user_header_u>(1)->effect.c_str(), "zolk.dif.spec.tsnmap16");
}

TEST_F(XmatUnits, KindOfByClassId) {
  loaded_units_t l(system,
                   "material_input_rgb : .r { name : a }\n"
                   "material_sampler : .s { name : b }\n"
                   "xmat_input_str : .x { name : c }\n");
  ASSERT_TRUE(l.ok);
  // A proxy answers yes to both unrelated classes asked about below. It is created without a
  // holder, so the test destroys it by hand.
  unit_t* proxy = unit_proxy_u::create(&system.handle);
  ASSERT_NE(proxy, nullptr);
  const uint32_t material_input = *material_input_u::descriptor.class_id;
  // The table covers a unit's own class, its bases up to unit_t, a sibling (rgb is not rgba) and
  // the separate family of xmat_input classes, which are not material_input despite the similar
  // name.
  const struct {
    unit_t* unit;
    uint32_t class_id;
    bool kind_of;
  } cases[] = {
      {l.unit<unit_t>(0), material_input, true},
      {l.unit<unit_t>(0), *material_input_rgb_u::descriptor.class_id, true},
      {l.unit<unit_t>(0), *material_input_rgba_u::descriptor.class_id, false},
      {l.unit<unit_t>(0), *unit_t::descriptor.class_id, true},
      {l.unit<unit_t>(1), material_input, false},
      {l.unit<unit_t>(2), material_input, false},
      {l.unit<unit_t>(2), *xmat_input_u::descriptor.class_id, true},
      {proxy, material_input, true},
      {proxy, *zolk_effect_u::descriptor.class_id, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unit_is_kind_of_id(c.unit, c.class_id), c.kind_of) << c.unit->get_descriptor()->type_name.c_str();
  // The id is the hash of the C++ class name with its `_u`, not of the name `material_input` used
  // in files.
  EXPECT_EQ(material_input, unit_class_id_hash("material_input_u"));
  destroy_unit(proxy);
}

TEST_F(XmatUnits, HeightmapSettingsNeedTenShapesWithinZeroAndOne) {
  const std::string ten = "0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 ";
  // Both ends of the range are allowed, as the last case shows. The NaN is written as its bit
  // pattern; it compares false with either bound, so a check that only looked for values below
  // zero or above one would let it through.
  const struct {
    const char* what;
    std::vector<std::string> shapes;
    std::string error;  // empty: loads
  } cases[] = {
      {"9 shapes", {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
       "[xmat_units] Heightmap config contains incorrect number of shape parameters - expected 10, got 9 (hm)."},
      {"11 shapes", std::vector<std::string>(11, "0.5"),
       "[xmat_units] Heightmap config contains incorrect number of shape parameters - expected 10, got 11 (hm)."},
      {"no shape", {},
       "[xmat_units] Heightmap config contains incorrect number of shape parameters - expected 10, got 0 (hm)."},
      {"-0.01", {"0", "0", "0", "-0.01", "0", "0", "0", "0", "0", "0"},
       "[xmat_units] Heightmap config uses coefficient outside allowed range of <0.0, 1.0> (hm)."},
      {"1.0001", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1.0001"},
       "[xmat_units] Heightmap config uses coefficient outside allowed range of <0.0, 1.0> (hm)."},
      {"NaN", {"&7fc00000", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
       "[xmat_units] Heightmap config uses coefficient outside allowed range of <0.0, 1.0> (hm)."},
      {"0.0 and 1.0", {"0.0", "1.0", "0", "1", "0", "1", "0", "1", "0", "1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture belongs to the fixture and is shared by the cases, so messages of the previous
    // case have to go first.
    capture.messages.clear();
    std::string body = "zolk_heightmap_transition_config : hm {\n";
    for (const std::string& s : c.shapes) body += "  transition_shapes[] : " + s + "\n";
    body += "}\n";
    {
      // The units are released at the end of this scope, so the drain that follows can finish them
      // within the same case.
      loaded_units_t l(system, body);
      EXPECT_EQ(l.ok, c.error.empty());
    }
    unit_drain_deferred();
    std::vector<std::string> errors;
    for (const auto& m : capture.messages)
      if (m.level == msg_level_error) errors.push_back(m.text);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    } else {
      // The load may report follow-up errors, so only the first one is compared.
      ASSERT_GE(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.error);
    }
  }
}

TEST_F(XmatUnits, UndeclaredAttributesFailTheLoad) {
  // `sampler` and `input` are real fields of these classes, but they hold the resolved index and
  // are not attributes; a file that tries to set them is refused just like one with an unknown
  // name.
  for (const char* body : {"material_flavor : .f { name : a  colour : red }\n",
                           "xmat_sampler : .s { name : a  sampler : 3 }\n",
                           "xmat_input_f : .i { name : a  input : 3 }\n"}) {
    loaded_units_t l(system, body);
    EXPECT_FALSE(l.ok) << body;
  }
}

TEST_F(XmatUnits, AuthoringDataLoadsWithTheDeclarations) {
  // `.d` names `.p`, and `.p` names `.r`, before those units are defined, so the load also has to
  // accept forward references.
  loaded_units_t l(system,
                   "material_flavor : .f { name : tg0 }\n"
                   "maya_flavor_group : .g { flavors[] : .f }\n"
                   "maya_zolk_effect_data : .d { flavor_groups[] : .g  render_passes[] : .p }\n"
                   "maya_effect_render_pass : .p { defines[] : A  render_states[] : .r }\n"
                   "maya_effect_render_state : .r { cgfx_ufs_path : \"/x.cgfx\" }\n");
  EXPECT_TRUE(l.ok);
}

TEST_F(XmatUnits, AbstractClassesCannotBeCloned) {
  // The threadsafe style runs the dying statement in a freshly started copy of the test program
  // instead of a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  loaded_units_t l(system,
                   "material_input_f : .m { name : a }\n"
                   "xmat_input_f : .x { name : a }\n");
  ASSERT_TRUE(l.ok);
  const material_input_u* m = l.unit<material_input_u>(0);
  const xmat_input_u* x = l.unit<xmat_input_u>(1);
  // The qualified call bypasses virtual dispatch and reaches the base's own clone; a plain
  // `m->clone()` would run the override of the concrete class.
  EXPECT_DEATH((void)m->material_input_u::clone(), "Can not clone instance of abstract class material_input_u\\.");
  EXPECT_DEATH((void)x->xmat_input_u::clone(), "Can not clone instance of abstract class xmat_input_u\\.");
}

}  // namespace
}  // namespace zarun::test
