/*
 * Saves units to text through unit_save_t and compares the result byte by byte, by single lines or
 * by the list of unit headers. The small unit classes are registered in one bank; the fixture
 * builds units from it, holds them and captures the messages a save reports. A save collects its
 * set with add, prepares the units, writes them and then lets them recover, and the tests follow
 * these stages through success and failure. Others load the text back, or check the names given to
 * nameless units.
 */
#include "qvcore/units/unit_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_system.h"
#include "unit_load_test_support.h"
#include "unit_save_test_support.h"
#include "support/every_attribute_type.h"

namespace zarun::test {
namespace {


// Each entry of ZARUN_EVERY_TYPE gives two members, a single value and an array with an s added to
// its name, so box is paired with boxs. The attribute table expands the same list, which keeps
// members and attributes in step.
class every_u : public unit_t {
  ZARUN_UNIT_CLASS(every_u)
#define ZARUN_EVERY_MEMBER(code, type, name) \
  type name{};                               \
  array_dyn_t<type> name##s;
  ZARUN_EVERY_TYPE(ZARUN_EVERY_MEMBER)
#undef ZARUN_EVERY_MEMBER
};

// A unit with pointers only; records its saving hooks.
class node_u : public unit_t {
  ZARUN_UNIT_CLASS(node_u)
  bool prepare_for_saving() override {
    hooks.push_back("prepare " + std::to_string(tag));
    return !fail_prepare;
  }
  bool recover_after_saving() override {
    hooks.push_back("recover " + std::to_string(tag));
    return !fail_recover;
  }
  unit_ptr_t child;
  array_dyn_t<unit_ptr_t> kids;
  link_t peer;
  array_dyn_t<link_t> others;
  int tag = 0;
  bool fail_prepare = false;
  bool fail_recover = false;
  // Shared by every node_u, so the order of calls across several units can be compared as one
  // list; the fixture clears it before each test.
  static inline std::vector<std::string> hooks;
};

class bare_u : public unit_t {
  ZARUN_UNIT_CLASS(bare_u)
};

// The entries are not in value order, so a name has to be found by value: 2 must give blue, while
// the entry at index 2 is red. Value 3 has no name and is written as a number, like a value that
// is not listed.
const enum_entry_t color_entries[] = {{2, "blue"}, {0, "green"}, {1, "red"}, {3, nullptr}};
const enum_attribute_extra_t color_enum{0, 4, color_entries};

constexpr const void* every_extra(uint32_t code) { return code == 59 ? &color_enum : nullptr; }

// The array attribute's type code is the single value's code plus one, and both get the same extra
// data, so codes 59 and 60 share the colour table.
#define ZARUN_EVERY_ATTRS(code, type, name)                                                         \
  ZARUN_UNIT_ATTR(name, static_cast<unit_attr_type_t>(code), every_extra(code)),                    \
      ZARUN_UNIT_ATTR(name##s, static_cast<unit_attr_type_t>(code + 1), every_extra(code)),
// The obsolete entries have no member behind them. The exact text expected of a node has no
// old_kids line, so such an entry must not reach the saved file.
ZARUN_UNIT_DEFINE(every, unit_t, ZARUN_EVERY_TYPE(ZARUN_EVERY_ATTRS) ZARUN_UNIT_ATTR_OBSOLETE("old", unit_attr_owner))
#undef ZARUN_EVERY_ATTRS
ZARUN_UNIT_DEFINE(node, unit_t, ZARUN_UNIT_ATTR(child, unit_attr_owner, nullptr),
                  ZARUN_UNIT_ATTR(kids, unit_attr_owner_array, nullptr),
                  ZARUN_UNIT_ATTR_OBSOLETE("old_kids", unit_attr_owner_array),
                  ZARUN_UNIT_ATTR(peer, unit_attr_link_nullable, nullptr),
                  ZARUN_UNIT_ATTR(others, unit_attr_link_array, nullptr))
ZARUN_UNIT_DEFINE(bare, unit_t)

const unit_descriptor_t* const save_bank[] = {&every_u::descriptor, &node_u::descriptor, &bare_u::descriptor};

// Has to return void, because a failing ASSERT macro returns from the function without a value. A
// name of 0 means that the unit is nameless, hence the last check.
void give_name(unit_t* unit, const char* text) {
  array_local_t<token_t, unit_name_max_components> components;
  ASSERT_TRUE(unit_name_parse(&components, text)) << text;
  unit->name = unit_name_create_name(components, unit);
  ASSERT_NE(unit->name, 0u) << text;
}

// The "type : name {" lines of a saved text, as "type name".
std::vector<std::string> unit_lines(const std::string& text) {
  std::vector<std::string> lines;
  uint64_t at = 0;
  // The frame's own brace follows a line end and not a space, so only unit headers match. Each
  // match goes back to the line end before it, and "bare : lone {" becomes "bare lone". The step
  // of 4 passes the searched text.
  while ((at = text.find(" {\r\n", at)) != std::string::npos) {
    const uint64_t start = text.rfind("\r\n", at) + 2;
    const std::string line = text.substr(start, at - start);
    lines.push_back(line.substr(0, line.find(" : ")) + " " + line.substr(line.find(" : ") + 3));
    at += 4;
  }
  return lines;
}

class unit_save_test : public unit_system_fixture_t {
 protected:
  unit_save_test() : unit_system_fixture_t({save_bank, 3}) {
    unit_text_set_file_access(&plain_file_access);
    node_u::hooks.clear();
  }
  ~unit_save_test() override {
    // Loaders go before the files member is destroyed, since each loader keeps a plain pointer to
    // its file. The deferred work is drained while the base fixture's unit system still exists.
    loaders.clear();
    holders.clear();
    unit_drain_deferred();
    unit_text_set_file_access(nullptr);
  }

  // A new unit of class T held by the test.
  template <typename T>
  T* hold(const char* name = nullptr) {
    T* unit = make_unit<T>(system);
    holders.emplace_back();
    holders.back().store(unit);
    if (name != nullptr) give_name(unit, name);
    return unit;
  }

  // Loads a text file; the loader stays until the test ends.
  unit_load_file_t* load_text(const std::string& text, unit_name_map_t* names) {
    // The unique_ptr keeps the file at one address while the vector grows, because the loader
    // stores a plain pointer to it.
    files.push_back(std::make_unique<memory_file_t>("test.ukv", text));
    loaders.push_back(std::make_unique<unit_load_file_t>(&system.handle));
    unit_load_file_t* loader = loaders.back().get();
    loader->on_main_thread = true;
    loader->name_map = names;
    loader->file = files.back().get();
    EXPECT_TRUE(load_unit_file(*loader)) << messages_text();
    return loader;
  }
  // Saves a loader's result list in mode 3 (owned units follow their owners).
  std::string save_loaded(unit_load_file_t* loader, unit_name_map_t* names) {
    auto_ptr_t<mem_file_t> file;
    EXPECT_TRUE(mem_file_create(file));
    unit_save_t saver(file.get(), 3, names);
    // Only the roots are added; mode 3 brings in the owned units. The map from the load is passed
    // on so that units such as .inner keep that name instead of getting one from their place.
    for (const unit_ptr_t& root : loader->result_list) saver.add(root.get());
    EXPECT_TRUE(saver.save()) << messages_text();
    return file_contents(*file);
  }

  bool has_message(uint32_t level, const std::string& text) const {
    for (const captured_message_t& m : capture.messages)
      if (m.level == level && m.text == text) return true;
    return false;
  }
  std::string messages_text() const {
    std::string all;
    for (const captured_message_t& m : capture.messages) all += std::to_string(m.level) + " " + m.text + "\n";
    return all;
  }

  message_capture_t capture;
  std::vector<unit_ptr_t> holders;
  std::vector<std::unique_ptr<memory_file_t>> files;
  std::vector<std::unique_ptr<unit_load_file_t>> loaders;
};

// ---- the exact bytes ----

TEST_F(unit_save_test, an_empty_save_set_writes_the_frame_only) {
  bool saved = false;
  const std::string text = save_units({}, 0, nullptr, &saved);
  EXPECT_TRUE(saved);
  EXPECT_EQ(text, "UkvNunit\r\n{\r\n}\r\n");
  EXPECT_EQ(text.size(), 16u);
}

TEST_F(unit_save_test, a_unit_without_attributes_and_a_unit_with_empty_arrays) {
  bare_u* lone = hold<bare_u>("lone");
  node_u* n = hold<node_u>("n.one");
  // An empty array is written as its count of 0 alone, and a blank line follows each unit's
  // closing brace.
  EXPECT_EQ(save_units({lone, n}),
            "UkvNunit\r\n{\r\n"
            "bare : lone {\r\n}\r\n\r\n"
            "node : n.one {\r\n child: null\r\n kids: 0\r\n peer: null\r\n others: 0\r\n}\r\n\r\n"
            "}\r\n");
}

TEST_F(unit_save_test, values_of_every_kind_are_written_in_their_line_format) {
  every_u* u = hold<every_u>("v");
  // A control character makes the string quoted and escaped, here as \x09. A plain word is written
  // bare, and an empty string as two quotes.
  u->str.assign_cstr("tab\there");
  u->strs.append(string_dyn_t("plain_1"));
  u->strs.append(string_dyn_t(""));
  text_to_token(u->tok, "Hello_42");
  u->f1 = 0.1f;
  u->f1s.append(1234567.0f);
  // Decimal digits cannot express a NaN, so its bit pattern is written after an ampersand, as
  // &7fc00000.
  u->f1s.append(std::numeric_limits<float>::quiet_NaN());
  u->f2 = {0.5f, -0.5f};
  u->x1.raw = -384;
  u->x3 = {{1}, {2}, {3}};
  // m[0] takes 1 to 4, yet the first text line reads 1, 5, 9, 13: each line collects one column
  // across the four rows of m.
  for (int i = 0; i < 16; ++i) u->mat.m[i / 4][i % 4] = static_cast<float>(i + 1);
  u->q = {0.0f, 0.0f, 1.0f, 0.0f};
  // The last two numbers count steps of 512 on the first and third axis, and the text holds the
  // sums: 488 + 1 * 512 = 1000 and -88 - 1 * 512 = -600.
  u->ps.position = {488.0f, 5.0f, -88.0f, 1, -1};
  u->ps.scale = 2.0f;
  u->plane = {{0.0f, 1.0f, 0.0f}, 2.0f};
  u->i32 = -1;
  // The largest value of a single unsigned 16, 32 or 64 bit number is written as nil, while 65534
  // in u16s stays a number. Signed -1 and the components of u2 are not treated this way, so
  // 4294967295 there is written in digits.
  u->u32 = UINT32_MAX;
  u->u32s.append(7u);
  u->i16 = -32768;
  u->u16 = 65535;
  u->u16s.append(uint16_t{65534});
  u->i64 = -9000000000;
  u->u64 = UINT64_MAX;
  u->u64s.append(uint64_t{18446744073709551614u});
  u->i2 = {-1, 2};
  u->u2 = {3u, 4294967295u};
  u->b = true;
  u->e = 2;
  u->es.append(0);
  u->lnk.store(u);

  const std::string text = save_units({u});
  // Members that were not set show their defaults, for example a box whose first corner lies above
  // its second. Each entry is searched for on its own, so the order between entries is not
  // checked, only the lines inside one entry.
  const char* const lines[] = {
      "every : v {\r\n",
      " str: \"tab\\x09here\"\r\n",
      " strs: 2\r\n strs[0]: plain_1\r\n strs[1]: \"\"\r\n",
      " tok: hello_42\r\n",
      " f1: 0.100000\r\n",
      " f1s: 2\r\n f1s[0]: 1234567.000000\r\n f1s[1]: &7fc00000\r\n",
      " f2: (0.500000, -0.500000)\r\n",
      " x1: -384\r\n",
      " x3: (1, 2, 3)\r\n",
      " mat:\r\n  (1.000000, 5.000000, 9.000000, 13.000000)\r\n  (2.000000, 6.000000, 10.000000, 14.000000)\r\n"
      "  (3.000000, 7.000000, 11.000000, 15.000000)\r\n  (4.000000, 8.000000, 12.000000, 16.000000)\r\n",
      " q: (0.000000; 0.000000, 1.000000, 0.000000)\r\n",
      " ps: (1000.000000, 5.000000, -600.000000) 2.000000 (1.000000; 0.000000, 0.000000, 0.000000)\r\n",
      " pn: (0.000000, 0.000000, 0.000000) (1.000000, 1.000000, 1.000000) (1.000000; 0.000000, 0.000000, "
      "0.000000)\r\n",
      " plane: (0.000000, 1.000000, 0.000000) 2.000000\r\n",
      " sphere: (0.000000, 0.000000, 0.000000) -1.000000\r\n",
      " box: (340282346638528859811704183484516925440.000000, 340282346638528859811704183484516925440.000000, "
      "340282346638528859811704183484516925440.000000) (-340282346638528859811704183484516925440.000000, "
      "-340282346638528859811704183484516925440.000000, -340282346638528859811704183484516925440.000000)\r\n",
      " i32: -1\r\n",
      " u32: nil\r\n",
      " u32s: 1\r\n u32s[0]: 7\r\n",
      " i16: -32768\r\n",
      " u16: nil\r\n",
      " u16s: 1\r\n u16s[0]: 65534\r\n",
      " i64: -9000000000\r\n",
      " u64: nil\r\n",
      " u64s: 1\r\n u64s[0]: 18446744073709551614\r\n",
      " i2: (-1, 2)\r\n",
      " u2: (3, 4294967295)\r\n",
      " b: true\r\n",
      " bs: 0\r\n",
      " e: blue\r\n",
      " es: 1\r\n es[0]: green\r\n",
      " own: null\r\n",
      " lnk: v\r\n",
      "}\r\n\r\n}\r\n",
  };
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Every line ends with CR LF.
  for (uint64_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
}

TEST_F(unit_save_test, enum_values_outside_the_table_are_written_as_numbers_with_a_warning) {
  every_u* u = hold<every_u>("v");
  u->e = 7;
  u->es.append(3);  // listed without a name
  const std::string text = save_units({u});
  EXPECT_NE(text.find(" e: 7\r\n"), std::string::npos);
  EXPECT_NE(text.find(" es[0]: 3\r\n"), std::string::npos);
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] Unit 'v' (type 'every') attribute 'e' value is outside its domain - 7!"));
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] Unit 'v' (type 'every') attribute 'es' value is outside its domain - 3!"));
}

// ---- load, save, load, save ----

TEST_F(unit_save_test, a_loaded_file_saves_the_same_bytes_after_reloading) {
  // The input uses forms that a save does not write: bare LF, name[] to append, yes for true, and
  // a plane that gets normalised, (0, 2, 0) 4 becoming (0, 1, 0) 2. So the first save is compared
  // with the second and not with this text.
  const std::string text =
      "UkvNunit\n{\n"
      "every : root.unit {\n"
      "  str : \"dots.and \\\"quotes\\\" \\x01 \\xc3\\xa9 back\\\\slash\"\n"
      "  strs[] : plain_word\n  strs[] : \"\"\n  strs[] : \"a.b\"\n"
      "  tok : Hello_42\n  toks[] : one\n"
      "  f1 : 0.1\n  f1s[] : 1234567\n  f1s[] : -2.5\n  f1s[] : &7fc00000\n  f1s[] : &ff800000\n"
      "  f2 : (0.25, 0.75)\n  f2s[] : (1, 2)\n"
      "  f3 : (1, 2, 3)\n  f3s[] : (4, 5, 6)\n"
      "  f4 : (1, 2, 3, 4)\n  f4s[] : (5, 6, 7, 8)\n"
      "  x1 : 384\n  x1s[] : -1\n  x2 : (1, 2)\n  x2s[] : (3, 4)\n"
      "  x3 : (1, 2, 3)\n  x3s[] : (4, 5, 6)\n  x4 : (1, 2, 3, 4)\n  x4s[] : (5, 6, 7, 8)\n"
      "  mat : (1, 2, 3, 4) (5, 6, 7, 8) (9, 10, 11, 12) (13, 14, 15, 16)\n"
      "  mats[] : (1, 0, 0, 0) (0, 1, 0, 0) (0, 0, 1, 0) (0, 0, 0, 1)\n"
      "  q : (0; 0, 1, 0)\n  qs[] : (1; 0, 0, 0)\n"
      "  pl : (1000, 5, -600) (1; 0, 0, 0)\n  pls[] : (-1, 0, 1) (0; 1, 0, 0)\n"
      "  ps : (-1, 0, 1) 2 (0; 1, 0, 0)\n  pss[] : (1, 2, 3) 0.5 (1; 0, 0, 0)\n"
      "  pn : (10, 20, 30) (1, 2, 3) (1; 0, 0, 0)\n  pns[] : (-10, 0, 10) (3, 2, 1) (0; 0, 0, 1)\n"
      "  plane : (0, 2, 0) 4\n  planes[] : (1, 0, 0) 1\n"
      "  sphere : (1, 2, 3) 4\n  spheres[] : (0, 0, 0) 1\n"
      "  box : (0, 0, 0) (1, 1, 1)\n  boxs[] : (-1, -1, -1) (0, 0, 0)\n"
      "  i32 : -123456\n  i32s[] : 1\n  u32 : nil\n  u32s[] : 7\n  u32s[] : 4294967295\n"
      "  i16 : -32768\n  i16s[] : 5\n  u16 : 65535\n  u16s[] : 65534\n  u16s[] : nil\n"
      "  i32b : -1\n  i32bs[] : 2\n  u32b : 4294967295\n  u32bs[] : 3\n"
      "  i64 : -9000000000\n  i64s[] : 9\n  u64 : 18446744073709551615\n  u64s[] : 10\n"
      "  i2 : (-1, 2)\n  i2s[] : (3, -4)\n  u2 : (3, 4294967295)\n  u2s[] : (5, 6)\n"
      "  b : yes\n  bs[] : true\n  bs[] : 0\n"
      "  e : blue\n  es[] : 1\n  es[] : green\n"
      "  own : .inner\n  owns[] : .first_kid\n  owns[] : null\n"
      "  lnk : other.unit\n  lnks[] : root.unit\n  lnks[] : null\n"
      "  opt : null\n  opts[] : other.unit\n"
      "}\n"
      "every : .inner { i32 : 1 }\n"
      "every : .first_kid { i32 : 2 }\n"
      "every : other.unit { lnk : root.unit }\n"
      "}\n";
  unit_name_map_t first_names;
  const std::string first = save_loaded(load_text(text, &first_names), &first_names);
  // Still the first loader at this point, and to be read before loaders is cleared. Its result
  // list holds root.unit and other.unit; the owned units are reached through root.unit.
  const unit_load_file_t* second_loader = loaders.back().get();
  ASSERT_EQ(second_loader->result_list.size(), 2u);
  // The first units are let go before the same names are loaded into the same unit system again.
  // The second load gets a map of its own, because the first is keyed by those units.
  loaders.clear();
  unit_drain_deferred();

  unit_name_map_t second_names;
  const std::string second = save_loaded(load_text(first, &second_names), &second_names);
  EXPECT_EQ(first, second);

  // The owned units follow root.unit in the order of its attributes, and other.unit, the second
  // root, comes last.
  EXPECT_EQ(unit_lines(first), (std::vector<std::string>{"every root.unit", "every _nameless.inner",
                                                          "every _nameless.first_kid", "every other.unit"}));
  const char* const lines[] = {
      " str: \"dots.and \\\"quotes\\\" \\x01 \\xc3\\xa9 back\\\\slash\"\r\n",
      " strs: 3\r\n strs[0]: plain_word\r\n strs[1]: \"\"\r\n strs[2]: \"a.b\"\r\n",
      " f1s: 4\r\n f1s[0]: 1234567.000000\r\n f1s[1]: -2.500000\r\n f1s[2]: &7fc00000\r\n f1s[3]: &ff800000\r\n",
      " pl: (1000.000000, 5.000000, -600.000000) (1.000000; 0.000000, 0.000000, 0.000000)\r\n",
      " plane: (0.000000, 1.000000, 0.000000) 2.000000\r\n",
      " u16: nil\r\n u16s: 2\r\n u16s[0]: 65534\r\n u16s[1]: nil\r\n",
      " u32b: nil\r\n",
      " own: _nameless.inner\r\n owns: 2\r\n owns[0]: _nameless.first_kid\r\n owns[1]: null\r\n",
      " lnk: other.unit\r\n lnks: 2\r\n lnks[0]: root.unit\r\n lnks[1]: null\r\n",
  };
  for (const char* line : lines) EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
}

// ---- the save set ----

// root owns a and b (its unit system) and x (another system) and links c;
// c owns d; a links back to root.
class unit_save_graph_test : public unit_save_test {
 protected:
  unit_save_graph_test() : other({save_bank, 3}) {
    // The test holds the roots; the rest are owned.
    root = hold<node_u>("root");
    c = hold<node_u>("c.peer");
    a = make_unit<node_u>(system);
    b = make_unit<node_u>(system);
    d = make_unit<node_u>(system);
    x = make_unit<node_u>(other);
    // x needs a name because root's kids refer to it even in the modes that leave it out of the
    // set; without one those saves would fail.
    give_name(x, "x.foreign");
    root->child.store(a);
    root->kids.append_null();
    root->kids[0].store(b);
    root->kids.append_null();
    root->kids[1].store(x);
    root->peer.store(c);
    c->child.store(d);
    // Closes a cycle: a unit that is already in the set must not be followed again.
    a->peer.store(root);
  }
  ~unit_save_graph_test() override {
    // x belongs to other, a member that is gone before the base destructor runs, so the units have
    // to be released and drained here.
    holders.clear();
    unit_drain_deferred();
  }

  unit_system_t other;
  node_u *root, *a, *b, *x, *c, *d;
};

TEST_F(unit_save_graph_test, each_traversal_mode_follows_its_references_depth_first) {
  // Nameless units are named by their place in the save set: a and b come
  // right after the root in every mode that follows owners.
  const std::string na = "_nameless.1.0001", nb = "_nameless.1.0002";
  // Indexed by mode: 0 takes only the added units, 1 follows owners within the unit system, 2 adds
  // links to that, 3 follows owners into other systems too, and 4 adds links to 3. The numbers
  // count named units as well: d has place 4 in mode 2, after root, a, b and c, and place 5 in
  // mode 4, where x comes before c.
  const std::vector<std::string> expected[] = {
      {"node root"},
      {"node root", "node " + na, "node " + nb},
      {"node root", "node " + na, "node " + nb, "node c.peer", "node _nameless.1.0004"},
      {"node root", "node " + na, "node " + nb, "node x.foreign"},
      {"node root", "node " + na, "node " + nb, "node x.foreign", "node c.peer", "node _nameless.1.0005"},
  };
  for (int32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    capture.messages.clear();
    bool saved = false;
    const std::string text = save_units({root}, mode, nullptr, &saved);
    if (mode == 0) {
      // The owned units are nameless and outside the save set.
      EXPECT_FALSE(saved);
      EXPECT_TRUE(has_message(msg_level_error,
                              "[unit] Attempt to serialise nameless unit - attribute 'child' of unit 'root'"));
      EXPECT_TRUE(has_message(msg_level_error,
                              "[unit] Attempt to serialise nameless unit - attribute 'kids' of unit 'root'"));
      EXPECT_EQ(text, "");
      // Added by hand, they are written in the order added, and nothing else.
      EXPECT_EQ(unit_lines(save_units({root, b, a}, 0, nullptr, &saved)),
                (std::vector<std::string>{"node root", "node _nameless.1.0001", "node _nameless.1.0002"}));
      EXPECT_TRUE(saved) << messages_text();
      // With b added before a, child reads _nameless.1.0002 here, so the checks below do not
      // apply.
      continue;
    }
    EXPECT_TRUE(saved) << messages_text();
    EXPECT_EQ(unit_lines(text), expected[mode]);
    // A nameless unit carries one name in its block and in every reference.
    EXPECT_NE(text.find(" child: " + na + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(" kids[0]: " + nb + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(" peer: root\r\n"), std::string::npos);
  }
  // The marks last as long as the saver.
  EXPECT_EQ(root->flags.load() & unit_flag_save_mark, 0u);
  {
    auto_ptr_t<mem_file_t> file;
    ASSERT_TRUE(mem_file_create(file));
    unit_save_t saver(file.get(), 4);
    saver.add(root);
    saver.add(a);  // already in
    EXPECT_EQ(saver.units.size(), 6u);
    for (unit_t* u : {static_cast<unit_t*>(root), static_cast<unit_t*>(x), static_cast<unit_t*>(d)})
      EXPECT_NE(u->flags.load() & unit_flag_save_mark, 0u);
  }
  for (unit_t* u : {static_cast<unit_t*>(root), static_cast<unit_t*>(x), static_cast<unit_t*>(d)})
    EXPECT_EQ(u->flags.load() & unit_flag_save_mark, 0u);
}

TEST_F(unit_save_graph_test, a_nameless_link_target_needs_adding_in_modes_that_do_not_follow_links) {
  // c loses its name.
  unit_name_remove_from_lookup(c);
  c->name = 0;
  bool saved = true;
  save_units({root}, 1, nullptr, &saved);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(has_message(msg_level_error,
                          "[unit] Attempt to serialise nameless unit - attribute 'peer' of unit 'root'"));
  // Once c is in the set it gets a name from its place, 3, and root's link uses that name. Mode 1
  // also brings in d, owned by c, at place 4.
  const std::string text = save_units({root, c}, 1, nullptr, &saved);
  EXPECT_TRUE(saved) << messages_text();
  // root, a and b, then c and what c owns.
  EXPECT_EQ(unit_lines(text), (std::vector<std::string>{"node root", "node _nameless.1.0001", "node _nameless.1.0002",
                                                         "node _nameless.1.0003", "node _nameless.1.0004"}));
  EXPECT_NE(text.find(" peer: _nameless.1.0003\r\n"), std::string::npos);
}

TEST_F(unit_save_graph_test, an_unknown_traversal_mode_is_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        unit_save_t saver(nullptr, 5);
        saver.add(root);
      },
      "unit_save_t::add\\(\\): Unknown unit traversal mode.");
}

// An owner chain deeper than the stack is followed all the same, in order.
TEST_F(unit_save_test, an_owner_chain_200000_deep_is_saved_root_first) {
  constexpr uint64_t depth = 200000;
  node_u* root = hold<node_u>("chain.root");
  node_u* last = root;
  // Starts at 1 because root is the first of the depth units. Each further unit is held by the
  // child reference of the one before it.
  for (uint64_t i = 1; i < depth; ++i) {
    node_u* next = make_unit<node_u>(system);
    last->child.store(next);
    last = next;
  }
  bool saved = false;
  const std::string text = save_units({root}, 1, nullptr, &saved);
  EXPECT_TRUE(saved) << messages_text();
  const std::vector<std::string> lines = unit_lines(text);
  ASSERT_EQ(lines.size(), depth);
  EXPECT_EQ(lines[0], "node chain.root");
  EXPECT_EQ(lines[1], "node _nameless.1.0001");
  // The last unit is 0x10000 + 199999 = 0x40d3f, owned by the one before.
  EXPECT_EQ(lines.back(), "node _nameless.4.0d3f");
  EXPECT_NE(text.find(" child: _nameless.4.0d3f\r\n"), std::string::npos);
}

// ---- hooks and failures ----

TEST_F(unit_save_test, a_failed_preparation_recovers_the_prepared_units_and_writes_nothing) {
  node_u* units[3];
  for (int i = 0; i < 3; ++i) {
    units[i] = hold<node_u>(("n" + std::to_string(i)).c_str());
    units[i]->tag = i;
  }
  units[1]->fail_prepare = true;
  bool saved = true;
  EXPECT_EQ(save_units({units[0], units[1], units[2]}, 0, nullptr, &saved), "");
  EXPECT_FALSE(saved);
  // After a failed preparation the recovery runs backwards and includes the unit that failed; unit
  // 2 was never prepared and gets no call.
  EXPECT_EQ(node_u::hooks, (std::vector<std::string>{"prepare 0", "prepare 1", "recover 1", "recover 0"}));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] The unit 'n1' (of type 'node') failed to prepare itself for saving."));

  node_u::hooks.clear();
  units[1]->fail_prepare = false;
  units[1]->fail_recover = true;
  const std::string text = save_units({units[0], units[1], units[2]}, 0, nullptr, &saved);
  // A failed recovery comes too late to stop the writing: the text is complete and the later units
  // still recover, but the result is false. Here the recovery runs forward.
  EXPECT_FALSE(saved);
  EXPECT_EQ(unit_lines(text), (std::vector<std::string>{"node n0", "node n1", "node n2"}));
  EXPECT_EQ(node_u::hooks, (std::vector<std::string>{"prepare 0", "prepare 1", "prepare 2", "recover 0",
                                                      "recover 1", "recover 2"}));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] The unit 'n1' (of type 'node') failed to recover itself for saving."));
}

TEST_F(unit_save_test, a_failed_write_is_reported_and_the_units_still_recover) {
  node_u* n = hold<node_u>("n");
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  // Writes to the memory file are refused from here on. The unit is already prepared when that
  // shows, so it must still get its recover call.
  file->read_only = 1;
  unit_save_t saver(file.get(), 0);
  saver.add(n);
  EXPECT_FALSE(saver.save());
  EXPECT_TRUE(has_message(msg_level_error, "[unit] Error while writing units to file '" +
                                               std::string(fs_file_location(file.get()).c_str()) + "'"))
      << messages_text();
  EXPECT_EQ(node_u::hooks, (std::vector<std::string>{"prepare 0", "recover 0"}));
}

TEST_F(unit_save_test, a_disposed_unit_in_the_save_set_is_skipped) {
  node_u* kept = hold<node_u>("kept");
  node_u* gone = hold<node_u>("gone");
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  unit_save_t saver(file.get(), 0);
  saver.add(kept);
  saver.add(gone);
  holders.back().release();  // disposes `gone`; the saver's reference keeps its memory
  ASSERT_TRUE(saver.save());
  EXPECT_EQ(unit_lines(file_contents(*file)), std::vector<std::string>{"node kept"});
}

// ---- names of nameless units ----

TEST_F(unit_save_test, a_name_map_names_nameless_units_and_keeps_their_names_unique) {
  node_u* recorded = hold<node_u>();
  node_u* colliding = hold<node_u>();
  node_u* referrer = hold<node_u>("referrer");
  referrer->peer.store(colliding);
  unit_name_map_t names;
  // The unit itself stays nameless; the save takes the name from the map unchanged.
  named_unit_map_insert(names, recorded, "chosen.name");
  // Upper-case forms of the colliding unit's own text (it is second in the
  // save set) and of its first replacement are taken; the counter's second
  // replacement gives the own text again.
  int dummy[2];
  // Names are compared without regard to case. The colliding unit starts from _nameless.1.0001;
  // counter 0 gives _nameless.1.0000 and counter 1 its own text again, both taken, so counter 2
  // settles on _nameless.1.0002. The dummy addresses serve only as keys that differ from the real
  // units.
  named_unit_map_insert(names, reinterpret_cast<unit_t*>(&dummy[0]), "_NAMELESS.1.0001");
  named_unit_map_insert(names, reinterpret_cast<unit_t*>(&dummy[1]), "_NAMELESS.1.0000");

  bool saved = false;
  const std::string text = save_units({recorded, colliding, referrer}, 0, &names, &saved);
  EXPECT_TRUE(saved) << messages_text();
  const std::string unique = "_nameless.1.0002";
  EXPECT_EQ(unit_lines(text), (std::vector<std::string>{"node chosen.name", "node " + unique, "node referrer"}));
  EXPECT_NE(text.find(" peer: " + unique + "\r\n"), std::string::npos);
  // The name that was found goes into the map, so the unit's block and the references to it agree.
  ASSERT_NE(names.find(colliding), nullptr);
  EXPECT_EQ(std::string(names.find(colliding)->c_str()), unique);
}

TEST_F(unit_save_test, nameless_units_are_named_by_their_place_so_one_save_set_gives_one_text) {
  // The same units built twice, the second time at other addresses.
  std::string texts[2];
  // The first pair is still held during the second pass, so the new units cannot get the same
  // addresses.
  for (std::string& text : texts) {
    node_u* root = hold<node_u>();
    node_u* kid = make_unit<node_u>(system);
    root->kids.append_null();
    root->kids[0].store(kid);
    kid->peer.store(root);
    bool saved = false;
    text = save_units({root}, 1, nullptr, &saved);
    EXPECT_TRUE(saved) << messages_text();
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(unit_lines(texts[0]), (std::vector<std::string>{"node _nameless.1.0000", "node _nameless.1.0001"}));
  EXPECT_NE(texts[0].find(" kids[0]: _nameless.1.0001\r\n"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(" peer: _nameless.1.0000\r\n"), std::string::npos) << texts[0];
}

TEST_F(unit_save_test, a_nameless_unit_that_cannot_be_given_a_unique_name_fails_the_save) {
  node_u* n = hold<node_u>();
  const std::string own = "_nameless.1.0000";  // first in the save set
  // The counter's digits overwrite the end of the name. It has at most three hex digits, so four
  // characters after the last dot keep the dot out of reach.
  const uint64_t tail = own.size() - own.rfind('.') - 1;
  ASSERT_EQ(tail, 4u);
  // Every text the counter can make (0 to fff) is taken.
  unit_name_map_t names;
  // One key for each of the 4096 counter values and one for the name itself, each with its own
  // address.
  std::vector<int> keys(4097);
  named_unit_map_insert(names, reinterpret_cast<unit_t*>(&keys[4096]), own.c_str());
  for (uint32_t counter = 0; counter < 0x1000; ++counter) {
    char digits[8];
    const int count = std::snprintf(digits, sizeof digits, "%x", counter);
    // As many characters are cut as the counter has digits, so the length stays the same: 1f turns
    // _nameless.1.0000 into _nameless.1.001f.
    const std::string taken = own.substr(0, own.size() - count) + digits;
    named_unit_map_insert(names, reinterpret_cast<unit_t*>(&keys[counter]), taken.c_str());
  }
  bool saved = true;
  save_units({n}, 0, &names, &saved);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(has_message(msg_level_error, "[unit] Unable to make the name '" + own.substr(0, own.size() - 3) +
                                               "fff' of a nameless unit unique"))
      << messages_text();
  // A failed search leaves no entry for the unit in the map.
  EXPECT_EQ(names.find(n), nullptr);
}

}  // namespace
}  // namespace zarun::test
