/*
 * Checks how attribute values of units are loaded, first from text and then from a binary stream.
 * The text tests pass a whole file to the fixture's load() and then inspect the units through
 * root() and the log through capture.messages, which tests that count messages clear before the
 * load. The binary tests bypass the file: load_value() puts one value into a memory stream,
 * selects the attribute and calls load_attribute_value() on a hand-built unit_load_state_t.
 * Refused text loads are followed by expect_nothing_left(), because a failed load must not leave
 * its units or their names behind.
 */
#include "qvcore/units/unit_load_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "qvcore/units/unit_binary_format.h"
#include "unit_load_test_support.h"

namespace zarun::test {
namespace {

// Returns a std::string so that a comparison checks the characters and a failure prints them. The
// return value copies the text before the local string is destroyed.
std::string token_text(token_t token) {
  string_dyn_t text;
  token_to_text(text, token);
  return text.c_str();
}

using unit_load_values_test = unit_load_fixture_t;

// One file that uses every value form: comments, a byte order mark, nil and
// NILU, "&" and "$" floats, array counts, appends and indexes.
TEST_F(unit_load_values_test, every_attribute_kind_loads_from_text) {
  // The byte order mark is written as three hex escapes. A hex escape takes every hex digit that
  // follows it, so the text after \xBF must not begin with one; "U" ends the escape here.
  const std::string text =
      "\xEF\xBB\xBFUkvNunit\r\n"
      "// a line comment\r\n"
      "{\r\n"
      "  sample : first {\r\n"
      "    text : \"hello world\"\r\n"
      "    texts : 2\r\n"
      "    texts[0] : alpha\r\n"
      "    texts[1] : \"beta gamma\"\r\n"
      "    texts[] : delta   # appended without an index\r\n"
      "    code : Hello_42\r\n"
      "    codes[] : one\r\n"
      "    codes[ ] : two\r\n"
      "    weight : 0.5\r\n"
      "    free_weight : &3f800000\r\n"
      "    weights : 3\r\n"
      "    weights[0] : 1.5f\r\n"
      "    weights[1] : $0000803f\r\n"
      "    weights[2] : -2\r\n"
      "    uv : (0.25, 0.75)\r\n"
      "    position : ( 1 , 2 , 3 )\r\n"
      "    points[] : (1, 0, 0)\r\n"
      "    points[] : (0, 1, 0)\r\n"
      "    color : (0.5, 0.25, 0.125, 1)\r\n"
      "    fixed : 384\r\n"
      "    fixed3 : (256, -128, 010)\r\n"
      "    matrix : (1, 2, 3, 4) (5, 6, 7, 8) (9, 10, 11, 12) (13, 14, 15, 16)\r\n"
      "    rotation : (0; 0, 1, 0)\r\n"
      "    place : (1000, 5, -600) (1; 0, 0, 0)\r\n"
      "    place_scaled : (-1, 0, 1) 2 (0; 1, 0, 0)\r\n"
      "    place_stretched : (10, 20, 30) (1, 2, 3) (1; 0, 0, 0)\r\n"
      "    plane : (0, 2, 0) 4\r\n"
      "    sphere : (1, 2, 3) 4\r\n"
      "    box : (0, 0, 0) (1, 1, 1)\r\n"
      "    s32 : -123456\r\n"
      "    u32 : nil\r\n"
      "    u32s[] : 7\r\n"
      "    u32s[] : NILU\r\n"
      "    u32s[2] : 0x10\r\n"
      "    s16 : -32768\r\n"
      "    u16 : 65535\r\n"
      "    u16s[] : nil\r\n"
      "    s64 : -9000000000\r\n"
      "    u64 : 18446744073709551615\r\n"
      "    i2 : (-1, 2)\r\n"
      "    u2 : (3, 4294967295)\r\n"
      "    flag : yes\r\n"
      "    switches[] : true\r\n"
      "    switches[] : 0\r\n"
      "    mode : beta\r\n"
      "    modes[] : 1\r\n"
      "    modes[] : \"alpha\"\r\n"
      "    target : second\r\n"
      "    targets[] : second\r\n"
      "    targets[] : first\r\n"
      "    optional : null\r\n"
      "    part : .inner\r\n"
      "    /* a block\r\n"
      "       comment */\r\n"
      "    old_weight : 7\r\n"
      "  }\r\n"
      "  sample : .inner { s32 : 5 }\r\n"
      "  sample : second { text : two }\r\n"
      "}\r\n";
  // ASSERT rather than EXPECT, because everything below dereferences units that exist only after a
  // successful load.
  ASSERT_TRUE(load(text)) << messages_text();

  // The local unit .inner is defined between these two but is not a root: "first" holds it through
  // its part attribute.
  ASSERT_EQ(root_names(), (std::vector<std::string>{"first", "second"}));
  sample_u* u = root(0);
  sample_u* second = root(1);
  EXPECT_STREQ(u->text.c_str(), "hello world");
  // The text announces 2 elements and then appends a third with "[]". The count is a reservation,
  // not a limit.
  ASSERT_EQ(u->texts.size(), 3u);
  EXPECT_STREQ(u->texts[0].c_str(), "alpha");
  EXPECT_STREQ(u->texts[1].c_str(), "beta gamma");
  EXPECT_STREQ(u->texts[2].c_str(), "delta");
  // Written as Hello_42 in the text: tokens fold to lower case.
  EXPECT_EQ(token_text(u->code), "hello_42");
  ASSERT_EQ(u->codes.size(), 2u);
  EXPECT_EQ(token_text(u->codes[1]), "two");
  EXPECT_EQ(u->weight, 0.5f);
  // "&3f800000" gives the bits of the float with the most significant byte first; 0x3f800000 is
  // 1.0f.
  EXPECT_EQ(u->free_weight, 1.0f);
  ASSERT_EQ(u->weights.size(), 3u);
  EXPECT_EQ(u->weights[0], 1.5f);
  // "$0000803f" is the same float with its bytes in the opposite order, lowest first: 00 00 80 3f.
  EXPECT_EQ(u->weights[1], 1.0f);
  EXPECT_EQ(u->weights[2], -2.0f);
  EXPECT_EQ(u->uv.x, 0.25f);
  EXPECT_EQ(u->uv.y, 0.75f);
  EXPECT_EQ(u->position.z, 3.0f);
  ASSERT_EQ(u->points.size(), 2u);
  EXPECT_EQ(u->points[1].y, 1.0f);
  EXPECT_EQ(u->color.z, 0.125f);
  // Fixed-point attributes take the raw integer from the text, with no scaling: 384 is stored as
  // 384.
  EXPECT_EQ(u->fixed.raw, 384);
  EXPECT_EQ(u->fixed3.x.raw, 256);
  EXPECT_EQ(u->fixed3.y.raw, -128);
  // 010 has a leading zero and is read as octal, hence 8 and not 10.
  EXPECT_EQ(u->fixed3.z.raw, 8);
  // Each parenthesised group of the text ends up spread over memory with a stride of four: 1, 2,
  // 3, 4 land at indexes 0, 4, 8 and 12. The byte comparison below therefore catches a transposed
  // matrix, which a check of the diagonal alone would miss.
  const float expected_matrix[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
  EXPECT_EQ(std::memcmp(&u->matrix, expected_matrix, sizeof expected_matrix), 0);
  EXPECT_EQ(u->rotation.w, 0.0f);
  EXPECT_EQ(u->rotation.y, 1.0f);
  // Positions are split into a sector number and a remainder, with 512 units to a sector: 1000 = 1
  // * 512 + 488. The division truncates towards zero, so -600 becomes sector -1 with remainder
  // -88, not sector -2 with remainder 424.
  EXPECT_EQ(u->place.position.sector_x, 1);
  EXPECT_EQ(u->place.position.x, 488.0f);
  EXPECT_EQ(u->place.position.y, 5.0f);
  EXPECT_EQ(u->place.position.sector_z, -1);
  EXPECT_EQ(u->place.position.z, -88.0f);
  EXPECT_EQ(u->place_scaled.scale, 2.0f);
  EXPECT_EQ(u->place_scaled.rotation.x, 1.0f);
  EXPECT_EQ(u->place_scaled.position.x, -1.0f);
  EXPECT_EQ(u->place_stretched.scale.z, 3.0f);
  EXPECT_EQ(u->place_stretched.position.z, 30.0f);
  EXPECT_EQ(u->plane.normal.y, 1.0f);
  // The plane is normalised on load. The normal (0, 2, 0) has length 2, so normal and distance are
  // both divided by 2 and the distance 4 becomes 2.
  EXPECT_EQ(u->plane.distance, 2.0f);
  EXPECT_EQ(u->sphere.radius, 4.0f);
  EXPECT_EQ(u->box.max.x, 1.0f);
  EXPECT_EQ(u->s32, -123456);
  // nil in an unsigned attribute means all bits set, at the width of the attribute: 4294967295
  // here and 65535 for the 16-bit array below. NILU gives the same result for u32s[1].
  EXPECT_EQ(u->u32, 4294967295u);
  ASSERT_EQ(u->u32s.size(), 3u);
  EXPECT_EQ(u->u32s[1], 4294967295u);
  EXPECT_EQ(u->u32s[2], 16u);
  EXPECT_EQ(u->s16, -32768);
  EXPECT_EQ(u->u16, 65535);
  ASSERT_EQ(u->u16s.size(), 1u);
  EXPECT_EQ(u->u16s[0], 65535);
  EXPECT_EQ(u->s64, -9000000000);
  EXPECT_EQ(u->u64, ~uint64_t{0});
  EXPECT_EQ(u->i2.x, -1);
  EXPECT_EQ(u->u2.y, 4294967295u);
  EXPECT_TRUE(u->flag);
  ASSERT_EQ(u->switches.size(), 2u);
  EXPECT_TRUE(u->switches[0]);
  EXPECT_FALSE(u->switches[1]);
  // The enum table maps alpha to 1 and beta to 2. The modes array gets the number 1 and then the
  // quoted name "alpha", so both of its elements are 1.
  EXPECT_EQ(u->mode, 2);
  ASSERT_EQ(u->modes.size(), 2u);
  EXPECT_EQ(u->modes[0], 1);
  EXPECT_EQ(u->modes[1], 1);
  // "second" is defined after the unit that refers to it, so a link may name a unit that comes
  // later in the file.
  EXPECT_EQ(u->target.get(), second);
  ASSERT_EQ(u->targets.size(), 2u);
  EXPECT_EQ(u->targets[0].get(), second);
  // "first" names itself in targets, so a self-reference has to resolve as well.
  EXPECT_EQ(u->targets[1].get(), u);
  EXPECT_EQ(u->optional.get(), nullptr);
  ASSERT_NE(u->part.get(), nullptr);
  // The cast is valid because the text defines .inner as a sample; the pointer type of part does
  // not say so.
  EXPECT_EQ(static_cast<sample_u*>(u->part.get())->s32, 5);
  EXPECT_STREQ(second->text.c_str(), "two");
  EXPECT_TRUE(has_message(msg_level_warning,
                          "Ignoring obsolete attribute 'old_weight' of unit 'first' (of type 'sample')."));

  // Named units own their names; the local one has none after the load.
  EXPECT_EQ(unit_name_find_unit("first"), u);
  EXPECT_EQ(unit_name_find_unit("second"), second);
  EXPECT_EQ(unit_name_find_unit("_nameless.inner"), nullptr);
  EXPECT_EQ(u->part->name, 0u);
}

// One refused value and its error. The messages are written for a unit named 'a'; for strict cases
// the loop puts the local name in its place.
struct domain_case_t {
  const char* attribute_line;
  const char* message;  // the error after the location line
  // Some values are refused only in strict mode. The box (0, 0, 0) (1, 1, 1), for example, loads
  // in the test above and is an error here.
  bool strict;
};

// Values outside their domain fail the load with the type's message, after
// the location line, and leave nothing behind.
TEST_F(unit_load_values_test, values_outside_their_domain_fail_with_their_message) {
  // Several values sit just past a limit: 65536, -32769 and 2147483648 are one beyond u16, s16 and
  // s32, and "thirteenchars" is one character longer than a token can hold. The rotation (1; 1, 0,
  // 0) is refused because its squared length is 2, not 1. In the last case the element number
  // 18446744073709551615 is the index that "[]" carries, all bits set, since no index was written.
  const domain_case_t cases[] = {
      {"weight : 1.5",
       "[unit] The requested value '1.5' of the attribute 'weight' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"weight : &7fc00000",
       "[unit] The requested value 'nan' of the attribute 'weight' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"free_weight : &7fc00000",
       "[unit] The requested value 'nan' of the attribute 'free_weight' of unit 'a' (of type 'sample') is out of "
       "the attribute domain.",
       true},
      {"position : (1, &7f800000, 3)",
       "[unit] The requested value '(1, inf, 3)' of the attribute 'position' of unit 'a' (of type 'sample') is out "
       "of the attribute domain.",
       true},
      {"text : \"seventeen chars!!\"",
       "[unit] The requested value 'seventeen chars!!' of the attribute 'text' of unit 'a' (of type 'sample') is "
       "out of the attribute domain.",
       false},
      {"code : \"not-a-token\"",
       "[unit] The requested value 'not-a-token' of the attribute 'code' of unit 'a' (of type 'sample') is out of "
       "the attribute domain.",
       false},
      {"code : thirteenchars",
       "[unit] The requested value 'thirteenchars' of the attribute 'code' of unit 'a' (of type 'sample') is out "
       "of the attribute domain.",
       false},
      {"u16 : 65536",
       "[unit] The requested value 65536 of the attribute 'u16' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"s16 : -32769",
       "[unit] The requested value -32769 of the attribute 's16' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"s32 : 2147483648",
       "[unit] The requested value 2147483648 of the attribute 's32' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"u32s[] : 4294967296",
       "[unit] The requested value 4294967296 of the attribute 'u32s' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       false},
      {"rotation : (1; 1, 0, 0)",
       "[unit] The requested value '(1; 1, 0, 0)' of the attribute 'rotation' of unit 'a' (of type 'sample') is "
       "out of the attribute domain.",
       true},
      {"place : (0, 5000, 0) (1; 0, 0, 0)",
       "[unit] The requested value of the attribute 'place' of unit 'a' (of type 'sample') is out of the attribute "
       "domain.",
       true},
      {"plane : (0, 1, 0) 0",
       "[unit] The requested value of the attribute 'plane' of unit 'a' (of type 'sample') is out of the attribute "
       "domain.",
       true},
      {"sphere : (0, 0, 0) 1",
       "[unit] The requested value of the attribute 'sphere' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       true},
      {"box : (0, 0, 0) (1, 1, 1)",
       "[unit] The requested value of the attribute 'box' of unit 'a' (of type 'sample') is out of the attribute "
       "domain.",
       true},
      {"matrix : (1, 0, 0, 0) (0, 1, 0, 0) (0, 0, 1, 0) (0, 0, 0, &ff800000)",
       "[unit] The requested value of the attribute 'matrix' of unit 'a' (of type 'sample') is out of the "
       "attribute domain.",
       true},
      {"mode : 4294967296",
       "[unit] The requested value 4294967296 of the attribute 'mode' of unit 'a' (of type 'sample') is too large.",
       false},
      {"modes[] : -4294967296",
       "[unit] The requested value -4294967296 of the element 18446744073709551615 of the attribute 'modes' of "
       "unit 'a' (of type 'sample') is too large.",
       false},
  };
  for (const domain_case_t& c : cases) {
    SCOPED_TRACE(c.attribute_line);
    // The checks below look at the last two messages, which must come from this case and not from
    // the one before.
    capture.messages.clear();
    // Strict mode allows only local names.
    const std::string name = c.strict ? ".a" : "a";
    EXPECT_FALSE(load(unit_file("sample : " + name + " { " + c.attribute_line + " }"), c.strict));
    const std::string unit_name = c.strict ? ".a" : "a";
    std::string expected = c.message;
    // The 8 characters of "unit 'a'" are replaced, giving "unit '.a'". Only the first occurrence
    // changes, and each message contains just one.
    if (c.strict) expected.replace(expected.find("unit 'a'"), 8, "unit '" + unit_name + "'");
    // Must be an ASSERT: with fewer than two messages, back() or the index size() - 2 below would
    // reach outside the vector.
    ASSERT_GE(capture.messages.size(), 2u) << messages_text();
    const captured_message_t& last = capture.messages.back();
    EXPECT_EQ(last.text, expected);
    EXPECT_EQ(last.level, msg_level_error);
    // The location is a message of its own, logged directly before the error. The line number 3
    // depends on where unit_file() places the unit text.
    EXPECT_EQ(capture.messages[capture.messages.size() - 2].text, "[unit] File 'test.ukv', line 3:")
        << messages_text();
    // Both spellings are checked, since a strict case uses the local name .a instead of a.
    expect_nothing_left({"a", "_nameless.a"});
  }
}

// The accepting side of the limits. Strict mode is on, so the checks that apply only there run
// too: a height of -4999 loads, while 5000 is refused in the test above.
TEST_F(unit_load_values_test, values_at_the_edges_of_their_domain_load) {
  ASSERT_TRUE(load(unit_file("sample : .a { weight : 1  rotation : (1; 0, 0, 0)  place : (511, -4999, -511) (1; 0, "
                             "0, 0)  u16 : nil  s16 : 32767 }"),
                   true))
      << messages_text();
  EXPECT_EQ(root(0)->weight, 1.0f);
  EXPECT_EQ(root(0)->u16, 65535);
  // Outside strict mode an unlimited float takes a NaN.
  ASSERT_TRUE(load(unit_file("sample : a { free_weight : &7fc00000 }")));
  // A NaN never compares equal, not even to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(root(0)->free_weight));
}

// Enum values: names in the table, numbers of named entries, nothing else.
TEST_F(unit_load_values_test, enum_values_by_name_and_number) {
  ASSERT_TRUE(load(unit_file("sample : a { mode : alpha  modes[] : beta  modes[] : 2 }"))) << messages_text();
  EXPECT_EQ(root(0)->mode, 1);
  ASSERT_EQ(root(0)->modes.size(), 2u);
  EXPECT_EQ(root(0)->modes[1], 2);
  // Drops the loader of the successful load first: the refused loads below reuse the name "a" and
  // then check that no unit of that name is left.
  loader.reset();

  // Covers an unknown name, a number without an entry, and names on both sides of the known ones:
  // "aaa" sorts before alpha and "gamma" after beta. The number 3 is quoted in its message just
  // like a name.
  struct {
    const char* line;
    const char* message;
  } const refused[] = {
      {"mode : gamma",
       "[unit] The requested value 'gamma' is outside the domain of the attribute 'mode' of unit 'a' (of type "
       "'sample')."},
      {"mode : 3",
       "[unit] The requested value '3' is outside the domain of the attribute 'mode' of unit 'a' (of type "
       "'sample')."},
      {"mode : aaa",
       "[unit] The requested value 'aaa' is outside the domain of the attribute 'mode' of unit 'a' (of type "
       "'sample')."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    capture.messages.clear();
    EXPECT_FALSE(load(unit_file(std::string("sample : a { ") + c.line + " }")));
    // These two messages come without the location line.
    ASSERT_EQ(capture.messages.size(), 1u) << messages_text();
    EXPECT_EQ(capture.messages[0].text, c.message);
    expect_nothing_left({"a"});
  }
}

// Arrays: a count line reserves, element lines append in order, "[]"
// appends without a check, and an index must equal the current size.
TEST_F(unit_load_values_test, array_lines) {
  ASSERT_TRUE(load(unit_file("sample : a { u32s : 3  u32s[0] : 10  u32s[1] : 11  u32s[2] : 12 }")));
  EXPECT_EQ(root(0)->u32s.size(), 3u);
  // A lower bound only, because the array may reserve more than the count asks for.
  EXPECT_GE(root(0)->u32s.capacity(), 3u);
  EXPECT_EQ(root(0)->u32s[2], 12u);

  // A count that promises more than follows, and appends without a count.
  ASSERT_TRUE(load(unit_file("sample : a { weights : 10  weights[0] : 1  points[] : (1, 2, 3) }")));
  // The count of 10 creates no elements: the size follows the one element line, and the missing
  // nine are not an error.
  EXPECT_EQ(root(0)->weights.size(), 1u);
  EXPECT_GE(root(0)->weights.capacity(), 10u);
  EXPECT_EQ(root(0)->points.size(), 1u);
  loader.reset();

  capture.messages.clear();
  // After the first element the array has size 1, so the only index accepted next would be 1.
  // Index 2 would leave a gap and fails the load.
  EXPECT_FALSE(load(unit_file("sample : a { u32s[0] : 1\n u32s[2] : 2 }")));
  EXPECT_TRUE(has_message(msg_level_error,
                          "[unit] The values in array attribute 'u32s' of unit 'a' (of type 'sample') must be "
                          "specified in order - trying to set the element 2 of array of size 1."))
      << messages_text();
  expect_nothing_left({"a"});

  // An obsolete array takes its count with a warning and drops its elements.
  capture.messages.clear();
  // Index 5 would be refused in a live array that is still empty. Here the element is dropped, so
  // its index does not matter.
  ASSERT_TRUE(load(unit_file("sample : a { old_list : 2  old_list[5] : 1 }"))) << messages_text();
  // One message for the count line and one for the element line.
  EXPECT_EQ(capture.messages.size(), 2u);
  EXPECT_TRUE(has_message(msg_level_warning,
                          "Ignoring obsolete attribute 'old_list' of unit 'a' (of type 'sample')."));
}

TEST_F(unit_load_values_test, strict_mode_reserves_at_most_64_for_large_counts) {
  ASSERT_TRUE(load(unit_file("sample : .a { u32s : 100 }"), true)) << messages_text();
  // Strict mode does not take the announced size on trust: 100 is cut to 64 and a warning is
  // logged. The load still succeeds, as the count is only a reservation.
  EXPECT_EQ(root(0)->u32s.capacity(), 64u);
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] slow strict mode array loading due to huge array size declaration (100)"));

  capture.messages.clear();
  // 64 is the largest count reserved in full, so neither a cut nor a warning is expected.
  ASSERT_TRUE(load(unit_file("sample : .a { u32s : 64 }"), true));
  EXPECT_EQ(root(0)->u32s.capacity(), 64u);
  EXPECT_TRUE(capture.messages.empty()) << messages_text();
}

// Undeclared attributes go to the class's hook when it takes them.
TEST_F(unit_load_values_test, unknown_attributes_reach_the_hook_of_classes_that_take_them) {
  ASSERT_TRUE(load(unit_file("probe : p { colour : red  list[] : (1, 2)  list[4] : x }"))) << messages_text();
  // The hook receives the raw text of each value. "[]" arrives as the index with all bits set,
  // index 4 passes without an order check, and the value in parentheses keeps the two spaces that
  // follow it in the text.
  EXPECT_EQ(probe_u::unknown, (std::vector<std::string>{"colour=red", "list[18446744073709551615]=(1, 2)  ",
                                                        "list[4]=x"}));
  loader.reset();

  capture.messages.clear();
  // sample has no such hook, so the same undeclared attribute fails the load.
  EXPECT_FALSE(load(unit_file("sample : s { colour : red }")));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] The unit 's' of type 'sample' has no attribute named 'colour'."));
  expect_nothing_left({"s"});
}

// ---- the binary entry points ----

// A loader in binary mode over a stream in memory, positioned on one unit.
class binary_values_test : public unit_load_fixture_t {
 protected:
  // Sets by hand what reading a file would have set up: the current unit and its name, binary
  // mode, the format version and the attribute definition. The state keeps a pointer to the member
  // definition, so load_value() can switch the stream type by changing definition.type.
  binary_values_test() {
    loader = std::make_unique<unit_load_file_t>(&system.handle);
    state = std::make_unique<unit_load_state_t>(*loader);
    unit = make_unit<sample_u>(system);
    state->current_unit = unit;
    state->current_unit_name.assign_cstr("b");
    state->mode = unit_load_mode_binary;
    state->binary_version = 2;
    state->current_binary_attribute = &definition;
  }
  // The order matters. The state lets go of the unit before it is destroyed, so that this fixture
  // alone disposes and frees the unit. The state is also reset here explicitly, because definition
  // is declared after it and would otherwise be destroyed first, leaving the state with a dangling
  // pointer.
  ~binary_values_test() override {
    state->current_unit = nullptr;
    state.reset();
    unit->dispose();
    destroy_now(unit);
  }

  // Loads the attribute `name` from `bytes` as binary type `type`.
  bool load_value(const char* name, uint32_t type, const std::string& bytes) {
    // Each call gets a fresh stream that holds only the value, so bytes left unread by an earlier
    // call, including a failed one, cannot leak into this one.
    state->binary_stream.reset(new memory_file_t("stream", bytes));
    // The type found in the stream, which may differ from the declared type of the attribute; the
    // conversions between the two are what the tests exercise.
    definition.type = type;
    state->current_attribute = gadget(name);
    // For an array attribute the value is loaded as a single element, so each successful call
    // appends one entry, as with u32s and texts below.
    state->element_mode = unit_attr_type_is_array(state->current_attribute->type);
    return state->load_attribute_value();
  }
  // find_attribute() is given only a name and works on the state's current unit, so that unit is
  // set first.
  const unit_attribute_t* gadget(const char* name) {
    state->current_unit = unit;
    return state->find_attribute(name);
  }

  std::unique_ptr<unit_load_state_t> state;
  // Must stay at the same address while state exists, which points to it from the constructor on.
  unit_load_state_t::binary_attribute_t definition;
  // Owned by the fixture through a plain pointer and released in the destructor.
  sample_u* unit = nullptr;
};

// Emits the low byte first whatever the byte order of the host: 0x3f800000 becomes 00 00 80 3f.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
// memcpy reads the bits of the float without breaking the aliasing rules, as a pointer cast would.
std::string f32(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return le32(bits);
}

TEST_F(binary_values_test, integers_follow_the_stream_element_type) {
  // The bytes FE FF are 0xFFFE, which as a signed 16-bit value is -2. Widening to 32 bits has to
  // keep the sign. The explicit length matters for strings such as "\x01\x00" below, which would
  // otherwise end at the zero byte.
  ASSERT_TRUE(load_value("s32", binary_attr_int16, std::string("\xFE\xFF", 2)));
  EXPECT_EQ(unit->s32, -2);
  ASSERT_TRUE(load_value("u32", binary_attr_bool, std::string("\x01", 1)));
  EXPECT_EQ(unit->u32, 1u);
  // The type after binary_attr_uint16 is its array form, and the element is read as its two-byte
  // element type. FF FF stays 65535 because unsigned values are widened with zeros.
  ASSERT_TRUE(load_value("u32s", binary_attr_uint16 + 1, std::string("\xFF\xFF", 2)));
  EXPECT_EQ(unit->u32s[0], 65535u);
  // The value 2 shows that the flag is set from a number other than 1 too.
  ASSERT_TRUE(load_value("flag", binary_attr_uint32, le32(2)));
  EXPECT_TRUE(unit->flag);

  // The value 1 would fit into s32, but the types decide: an unsigned stream type is refused for a
  // signed attribute.
  EXPECT_FALSE(load_value("s32", binary_attr_uint16, std::string("\x01\x00", 2)));
  EXPECT_TRUE(has_message(msg_level_error,
                          "[unit] Incompatible attribute type 43 while loading signed integer attribute 's32' of "
                          "unit 'b' (of type 'sample')."));
  // Only 3 of the 8 bytes are present. The types match, so the failure comes from the read and has
  // its own message.
  EXPECT_FALSE(load_value("s64", binary_attr_int64, std::string("\x01\x02\x03", 3)));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] Error while reading stream"));
}

TEST_F(binary_values_test, values_and_names_from_the_stream) {
  ASSERT_TRUE(load_value("position", binary_attr_float3, f32(1) + f32(2) + f32(3)));
  EXPECT_EQ(unit->position.y, 2.0f);
  // The extra component is not dropped: a float4 in the stream is an error for a three-component
  // attribute.
  EXPECT_FALSE(load_value("position", binary_attr_float4, f32(1) + f32(2) + f32(3) + f32(4)));
  EXPECT_TRUE(has_message(msg_level_error,
                          "[unit] Incompatible attribute type 11 while loading attribute 'position' of unit 'b' (of "
                          "type 'sample')."));

  // Version 2 positions carry packed sector offsets.
  const float packed = 2049.0f + 2048.0f * 4096.0f;
  // packed holds two sector offsets, each biased by 2048, with z multiplied by 4096. Here x is
  // 2049 - 2048 = 1 and z is 2048 - 2048 = 0. The x offset is added to the sector from the split
  // of 1000, giving 1 + 1 = 2, while z stays at -1. The sum 8390657 is below 2 to the power of 24,
  // so a float holds it exactly.
  ASSERT_TRUE(load_value("place", binary_attr_placement,
                         f32(1000) + f32(5) + f32(-600) + f32(packed) + f32(1) + f32(0) + f32(0) + f32(0)));
  EXPECT_EQ(unit->place.position.sector_x, 2);
  EXPECT_EQ(unit->place.position.x, 488.0f);
  EXPECT_EQ(unit->place.position.sector_z, -1);
  EXPECT_EQ(unit->place.position.z, -88.0f);

  // Strings drop zero bytes; tokens become their text.
  ASSERT_TRUE(load_value("text", binary_attr_string, le32(4) + std::string("a\0bc", 4)));
  EXPECT_STREQ(unit->text.c_str(), "abc");
  token_t token;
  text_to_token(token, "xyz");
  std::string token_bytes(8, '\0');
  // A token travels as its 64-bit value, low byte first.
  for (int i = 0; i < 8; ++i) token_bytes[i] = static_cast<char>(token.value() >> (8 * i));
  ASSERT_TRUE(load_value("texts", binary_attr_token, token_bytes));
  EXPECT_STREQ(unit->texts[0].c_str(), "xyz");

  // An owner-pointer value read into a string warns and gives the name.
  capture.messages.clear();
  // An owner-pointer value is one byte followed by the token of the name. That byte must be
  // consumed before the token, or the text would come out wrong.
  ASSERT_TRUE(load_value("text", binary_attr_owner, std::string("\x01", 1) + token_bytes));
  EXPECT_STREQ(unit->text.c_str(), "xyz");
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] Loading owner ptr value into non-owner attribute 'text' of unit 'b' (of type "
                          "'sample')."));
}

TEST_F(binary_values_test, enum_numbers_named_by_the_class_definition_load_by_name) {
  // The stream brings its own names for its enum numbers. 7 is beta there, and beta is looked up
  // in the table of the attribute, which yields 2; the number 7 itself is not stored.
  definition.enum_names.insert(7, string_dyn_t("beta"));
  ASSERT_TRUE(load_value("mode", binary_attr_enum, le32(7)));
  EXPECT_EQ(unit->mode, 2);
  // A plain integer type is matched by number, without the names of the definition.
  ASSERT_TRUE(load_value("mode", binary_attr_int32, le32(1)));
  EXPECT_EQ(unit->mode, 1);
}

// Maps an array type to the type of its elements. Subtracting one is not enough: 61 and 62 both
// have the element type 59.
TEST(unit_binary_format_test, element_types) {
  EXPECT_EQ(binary_attribute_type_element_type(0), 0u);
  EXPECT_EQ(binary_attribute_type_element_type(58), 57u);
  EXPECT_EQ(binary_attribute_type_element_type(61), 59u);
  EXPECT_EQ(binary_attribute_type_element_type(62), 59u);
  EXPECT_EQ(binary_attribute_type_element_type(64), 63u);
  // The threadsafe style runs the test binary again for the child process instead of only forking,
  // which is more reliable if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression, so the parentheses are escaped. The statement runs
  // in a child process, and the test itself survives the abort.
  EXPECT_DEATH(binary_attribute_type_element_type(69), "binary_attribute_type_element_type\\(\\): Unknown type.");
}

}  // namespace
}  // namespace zarun::test
