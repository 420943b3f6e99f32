/*
 * Builds binary unit streams byte by byte with stream_t, loads them and checks the resulting
 * units, messages and leftovers. A stream is a header followed by records: a class definition
 * gives an id, attribute types and names, and later unit records use that id and list bare values
 * in the order of the definition. Good streams are compared value by value; malformed ones must
 * fail with a given message and leave no unit, name or load state behind. The live count of
 * beacon_u shows whether units outlive a failed load.
 */
#include "qvcore/units/unit_binary_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvcore/thread/locks.h"
#include "qvcore/units/unit_binary_format.h"
#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_load_state.h"
#include "qvcore/units/unit_system.h"
#include "unit_load_test_support.h"
#include "unit_save_test_support.h"

namespace zarun::test {
namespace {

// Counts its living instances, so that a test can tell whether a failed load really destroyed the
// units it had created.
class beacon_u : public unit_t {
  ZARUN_UNIT_CLASS(beacon_u)
  beacon_u() { ++live; }
  ~beacon_u() override { --live; }
  static inline int live = 0;

  int32_t s32 = 0;
  array_dyn_t<string_dyn_t> tags;
  placement_t place;
  int32_t kind = 0;
};

// Streams carry their own number for each enum name. The reader goes from the stream's number to
// the name and from there to the value listed here, so the two numberings may differ.
const enum_entry_t kind_entries[] = {{1, "alpha"}, {2, "beta"}};
const enum_attribute_extra_t kind_enum{0, 2, kind_entries};

ZARUN_UNIT_DEFINE(beacon, unit_t,
                  ZARUN_UNIT_ATTR(s32, unit_attr_int32, nullptr),
                  ZARUN_UNIT_ATTR(tags, unit_attr_string_array, nullptr),
                  ZARUN_UNIT_ATTR(place, unit_attr_placement, nullptr),
                  ZARUN_UNIT_ATTR(kind, unit_attr_enum, &kind_enum))

// Builds a binary unit stream.
struct stream_t {
  // The header takes 8 bytes, four of magic and four of version. Tests that cut streams short rely
  // on that size.
  explicit stream_t(uint32_t version) {
    bytes = "BUKV";
    u32(version);
  }
  stream_t& u8(uint8_t v) {
    bytes += static_cast<char>(v);
    return *this;
  }
  stream_t& u32(uint32_t v) {
    // Shifting writes the low byte first whatever the byte order of the host: 7 becomes 07 00 00
    // 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    return *this;
  }
  stream_t& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i));
    return *this;
  }
  stream_t& f32(float f) {
    uint32_t bits;
    // Copies the bit pattern; a conversion would write the rounded integer instead.
    std::memcpy(&bits, &f, 4);
    return u32(bits);
  }
  stream_t& str(const std::string& s) {
    // The length goes first and no terminator follows, so the reader depends on this number to
    // find the next field.
    u32(static_cast<uint32_t>(s.size()));
    bytes += s;
    return *this;
  }
  // A unit name of tokens.
  stream_t& name(const std::vector<std::string>& components) {
    // One byte holds the number of components, and 255 is taken as the mark of a local name, so a
    // token name has at most 254. An empty list writes a single 0, which stands for null.
    u8(static_cast<uint8_t>(components.size()));
    for (const std::string& c : components) {
      token_t token;
      EXPECT_TRUE(text_to_token(token, c.c_str())) << c;
      u64(token.value());
    }
    return *this;
  }
  // The mark 255 replaces the component count and is followed by one 64-bit id in place of tokens.
  stream_t& local_name(uint64_t id) { return u8(255).u64(id); }
  // A class definition up to its attribute list.
  stream_t& define(uint32_t id, const std::string& class_name) { return u32(0).u8(1).u32(id).str(class_name); }
  // An enum attribute must be followed by its value list: a count, then a number and a name for
  // each value. Adding 1 to a scalar type makes the array type, whose values start with an element
  // count in the unit record.
  stream_t& attribute(uint32_t type, const std::string& attribute_name) { return u32(type).str(attribute_name); }
  // A type of 0 in place of the next attribute closes the list.
  stream_t& end_definition() { return u32(0); }
  // Class id 0 introduces a service record, and service type 0 ends the stream. A definition uses
  // the same id 0 with type 1, which is why no class may have the id 0.
  stream_t& end() { return u32(0).u8(0); }

  std::string bytes;
};

class unit_binary_reader_test : public unit_load_fixture_t {
 protected:
  unit_binary_reader_test() { register_unit_type(system, &beacon_u::descriptor); }
  ~unit_binary_reader_test() override {
    // The loader goes first because its result list refers to loaded units. The drain then
    // destroys those that lost their last reference, and the count can be checked.
    loader.reset();
    unit_drain_deferred();
    EXPECT_EQ(beacon_u::live, 0);
  }

  // Loads the stream, expects it to fail with the error `message` and checks
  // that nothing is left of it.
  void expect_refused(const std::string& bytes, const std::string& message,
                      const std::vector<std::string>& names = {}) {
    capture.messages.clear();
    EXPECT_FALSE(load(bytes));
    EXPECT_TRUE(has_message(msg_level_error, message)) << messages_text();
    expect_nothing_left(names);
    EXPECT_EQ(beacon_u::live, 0);
    // Read by the binary reader alone, the stream fails the same way and
    // leaves nothing of itself in the load's state either.
    const std::string first = messages_text();
    // The text of the first run was copied just above, so clearing here leaves only the messages
    // of the second run to compare.
    capture.messages.clear();
    EXPECT_FALSE(load_keeping_state(bytes));
    EXPECT_EQ(messages_text(), first);
    expect_nothing_left(names);
  }

  // Reads the stream as load_unit_file does, but with a load state of its own
  // that is looked at after the reader: the reader must leave nothing of the
  // stream in it. True when the units were read and the load finished.
  bool load_keeping_state(const std::string& bytes) {
    // Resetting first lets the old results go before the new loader is built. The loader is a
    // member and not a local so that callers can look at its result list after this returns.
    loader.reset();
    loader = std::make_unique<unit_load_file_t>(&system.handle);
    loader->on_main_thread = true;
    // Declared before the state, the guard is destroyed after it, so the lock covers reading,
    // finishing or discarding, and the state's own destruction.
    critical_section_guard_t guard(unit_load_lock());
    unit_load_state_t state(*loader);
    const bool read = load_binary_unit_buffer(state, bytes.data(), bytes.size(), "test.ukv", fs_device_type_system);
    // All bits set is the value outside a read; it cannot be confused with the versions 1 to 3
    // that the tests load.
    EXPECT_EQ(state.binary_version, ~uint32_t{0});
    EXPECT_EQ(state.mode, unit_load_mode_idle);
    EXPECT_FALSE(state.binary_stream);
    EXPECT_TRUE(state.binary_classes.is_empty());
    EXPECT_EQ(state.current_class_metadata, nullptr);
    // A failed read skips finish_load. Whichever of the two fails, the state is discarded below so
    // that units already created do not stay behind.
    const bool finished = read && state.finish_load();
    if (!finished) state.discard();
    return finished;
  }
};

// The packed word of a version 2 or 3 position that moves sector x by one
// and leaves sector z.
const float packed_x_plus_one = 2049.0f + 2048.0f * 4096.0f;

// Defines class 7 with one attribute of each kind beacon_u has, then one unit named lamp.post. The
// unit's values must follow in exactly the order of the attribute calls, since nothing in the unit
// record says which attribute a value belongs to.
stream_t beacon_stream() {
  stream_t s(2);
  s.define(7, "beacon")
      .attribute(binary_attr_int32, "s32")
      .attribute(binary_attr_string + 1, "tags")
      .attribute(binary_attr_placement, "place")
      .attribute(binary_attr_enum, "kind")
      .u32(2)
      .u32(1)
      .str("alpha")
      .u32(2)
      .str("beta")
      .end_definition();
  s.u32(7).name({"lamp", "post"});
  s.u32(static_cast<uint32_t>(-7));
  s.u32(2).str("red").str("a.b");
  // A version 2 placement is x, y, z, the packed sector word and then the rotation with w first.
  // Here x is 1000, z is -600 and the rotation is (1, 0, 0, 0).
  s.f32(1000).f32(5).f32(-600).f32(packed_x_plus_one).f32(1).f32(0).f32(0).f32(0);
  s.u32(2);
  s.end();
  return s;
}

TEST_F(unit_binary_reader_test, a_named_unit_loads_every_value_and_saves_as_text) {
  ASSERT_TRUE(load_keeping_state(beacon_stream().bytes)) << messages_text();
  EXPECT_TRUE(capture.messages.empty()) << messages_text();
  ASSERT_EQ(root_names(), std::vector<std::string>{"lamp.post"});
  beacon_u* b = root<beacon_u>(0);
  EXPECT_EQ(unit_name_find_unit("lamp.post"), b);
  EXPECT_EQ(b->s32, -7);
  ASSERT_EQ(b->tags.size(), 2u);
  EXPECT_STREQ(b->tags[0].c_str(), "red");
  EXPECT_STREQ(b->tags[1].c_str(), "a.b");
  // Sectors are 512 wide. The x of 1000 is one sector and 488, and the packed word adds one more,
  // giving sector 2. The z of -600 is sector -1 and -88, with the packed word adding nothing.
  EXPECT_EQ(b->place.position.sector_x, 2);
  EXPECT_EQ(b->place.position.x, 488.0f);
  EXPECT_EQ(b->place.position.y, 5.0f);
  EXPECT_EQ(b->place.position.sector_z, -1);
  EXPECT_EQ(b->place.position.z, -88.0f);
  EXPECT_EQ(b->place.rotation.w, 1.0f);
  EXPECT_EQ(b->place.rotation.x, 0.0f);
  EXPECT_EQ(b->kind, 2);

  bool saved = false;
  // The text holds whole coordinates again: 2 * 512 + 488 is 1512, and -1 * 512 - 88 is -600. The
  // enum is saved by name, and the tag with a dot needs quotes.
  EXPECT_EQ(save_units({b}, 0, nullptr, &saved),
            "UkvNunit\r\n{\r\n"
            "beacon : lamp.post {\r\n"
            " s32: -7\r\n"
            " tags: 2\r\n"
            " tags[0]: red\r\n"
            " tags[1]: \"a.b\"\r\n"
            " place: (1512.000000, 5.000000, -600.000000) (1.000000; 0.000000, 0.000000, 0.000000)\r\n"
            " kind: beta\r\n"
            "}\r\n\r\n"
            "}\r\n");
  EXPECT_TRUE(saved);
}

TEST_F(unit_binary_reader_test, every_truncation_fails_with_one_read_error_and_leaves_nothing) {
  const std::string whole = beacon_stream().bytes;
  // Starts one byte short of the whole stream and stops at the bare header of 8 bytes. The cuts
  // fall inside definitions, names, arrays and the end record, and each must give the same single
  // error.
  for (uint64_t size = whole.size() - 1; size >= 8; --size) {
    SCOPED_TRACE(size);
    capture.messages.clear();
    EXPECT_FALSE(load(whole.substr(0, size)));
    ASSERT_EQ(capture.messages.size(), 1u) << messages_text();
    EXPECT_EQ(capture.messages[0].level, msg_level_error);
    EXPECT_EQ(capture.messages[0].text, "[unit] Error while reading stream");
    expect_nothing_left({"lamp.post"});
    EXPECT_EQ(beacon_u::live, 0);
  }
}

TEST_F(unit_binary_reader_test, the_smallest_stream_loads_nothing) {
  const std::string bytes = stream_t(1).end().bytes;
  // Four bytes of magic, four of version, four for the id 0 and one for the end type.
  ASSERT_EQ(bytes.size(), 13u);
  ASSERT_TRUE(load(bytes));
  EXPECT_TRUE(loader->result_list.empty());
  EXPECT_TRUE(capture.messages.empty()) << messages_text();
  // Bytes after the end record are not read.
  ASSERT_TRUE(load(bytes + "anything"));
}

// One stream that must be refused: a label for the failure trace, the bytes, and the error
// expected from them.
struct refused_stream_t {
  const char* what;
  std::string bytes;
  std::string message;
};

TEST_F(unit_binary_reader_test, malformed_streams_fail_with_their_message_and_leave_nothing) {
  // The chained calls return a reference to the temporary builder, so the result has to be copied
  // here; a reference would dangle. The cases below copy it again before extending it, which keeps
  // it const and shared.
  const stream_t sample_u_definition = stream_t(1).define(3, "sample").attribute(binary_attr_int32, "s32").end_definition();
  // A long enum list whose last entry repeats one from its middle.
  stream_t long_enum_list = stream_t(1).define(3, "beacon").attribute(binary_attr_enum + 1, "kind").u32(5001);
  for (int32_t i = 0; i < 5000; ++i) long_enum_list.u32(static_cast<uint32_t>(7 * i - 20000)).str("alpha");
  // The list steps by 7 from -20000, so its first 5000 values differ. Entry 1234 is 7 * 1234 -
  // 20000 = -11362, and repeating it at the end makes the duplicate lie far from its twin.
  long_enum_list.u32(static_cast<uint32_t>(7 * 1234 - 20000)).str("again").end_definition().end();
  // The cases run from the header through definitions and unit records to links resolved by name.
  // Versions 0 and 4 lie just outside the accepted range of 1 to 3. Cases about a unit's values
  // first give a valid definition, so that the reader gets as far as the value and fails there.
  const refused_stream_t cases[] = {
      {"version 0", stream_t(0).end().bytes, "[unit] Unsupported version 0 of binary format"},
      {"version 4", stream_t(4).end().bytes, "[unit] Unsupported version 4 of binary format"},
      {"no end record", stream_t(1).bytes, "[unit] Error while reading stream"},
      {"service type 2", stream_t(1).u32(0).u8(2).bytes, "[unit] Unknown service record type 2"},
      {"class used before its definition",
       stream_t(1).u32(9).name({"u"}).end().bytes, "[unit] Unknown unit class id 9"},
      {"class id defined twice",
       stream_t(sample_u_definition).define(3, "beacon").end_definition().end().bytes,
       "[unit] Duplicate class id 3"},
      {"attribute type 69", stream_t(1).define(3, "sample").attribute(69, "s32").end_definition().end().bytes,
       "[unit] Invalid attribute type 69"},
      {"enum value listed twice",
       stream_t(1).define(3, "beacon").attribute(binary_attr_enum + 1, "kind").u32(2).u32(1).str("alpha").u32(1)
           .str("again").end_definition().end().bytes,
       "[unit] Duplicate enum value 1 -> 'again'"},
      {"enum value listed twice in a long list", long_enum_list.bytes, "[unit] Duplicate enum value -11362 -> 'again'"},
      {"unit without a name", stream_t(sample_u_definition).u32(3).u8(0).u32(1).end().bytes,
       "[unit] NULL is not valid name of unit"},
      {"class name the unit system lacks", stream_t(1).define(3, "nothing").end_definition().u32(3).name({"u"})
           .end().bytes,
       "[unit] The 'nothing' is not a unit type name."},
      {"attribute the class lacks",
       stream_t(1).define(3, "sample").attribute(binary_attr_int32, "nope").end_definition().u32(3).name({"u"})
           .u32(1).end().bytes,
       "[unit] The unit 'u' of type 'sample' has no attribute named 'nope'."},
      {"array of two into a scalar",
       stream_t(1).define(3, "sample").attribute(binary_attr_int32 + 1, "s32").end_definition().u32(3).name({"u"})
           .u32(2).u32(1).u32(2).end().bytes,
       "[unit] Attempting to load array which contains more than one entry into non-array attribute 's32' of unit "
       "'u' of type 'sample'"},
      {"u16 into s32",
       stream_t(1).define(3, "sample").attribute(binary_attr_uint16, "s32").end_definition().u32(3).name({"u"})
           .u8(1).u8(0).end().bytes,
       "[unit] Incompatible attribute type 43 while loading signed integer attribute 's32' of unit 'u' (of type "
       "'sample')."},
      {"float into a string",
       stream_t(1).define(3, "sample").attribute(binary_attr_float, "text").end_definition().u32(3).name({"u"})
           .f32(1).end().bytes,
       "[unit] Incompatible attribute type 5 while loading attribute 'text' of unit 'u' (of type 'sample')."},
      {"name defined twice",
       stream_t(sample_u_definition).u32(3).name({"u"}).u32(1).u32(3).name({"u"}).u32(2).end().bytes,
       "[unit] The unit name 'u' is already taken by an existing unit (of type 'sample')."},
      {"link to a name never defined",
       stream_t(1).define(3, "sample").attribute(binary_attr_link, "target").end_definition().u32(3).name({"u"})
           .name({"ghost"}).end().bytes,
       "[unit] The unit 'u' of type 'sample' has dangling pointer (to 'ghost') in the attribute named 'target'."},
  };
  for (const refused_stream_t& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.bytes, c.message, {"u", "ghost"});
  }
}

// Sizes read from the stream are checked against what is left of it before
// anything is reserved or read for them.
TEST_F(unit_binary_reader_test, sizes_beyond_the_stream_fail_before_anything_is_reserved) {
  const uint32_t huge = 0xFFFFFFFFu;
  // The u32 array count is 0x40000000: times 4 bytes it is 2^32, which would wrap to 0 in 32 bits
  // and look as if it fitted. The name case promises 254 components of 8 bytes, 2032 in all, but
  // holds one. The class name case keeps the first 17 bytes, up to the id, and puts a huge length
  // in place of the empty name's.
  const refused_stream_t cases[] = {
      {"class name length", stream_t(1).define(3, "").bytes.substr(0, 17) + std::string("\xFF\xFF\xFF\xFF", 4),
       "[unit] Error while reading stream"},
      {"enum value count",
       stream_t(1).define(3, "beacon").attribute(binary_attr_enum, "kind").u32(huge).bytes,
       "[unit] Error while reading stream"},
      {"string array count",
       stream_t(1).define(3, "sample").attribute(binary_attr_string + 1, "texts").end_definition().u32(3)
           .name({"u"}).u32(huge).bytes,
       "[unit] Error while reading stream"},
      {"u32 array count",
       stream_t(1).define(3, "sample").attribute(binary_attr_uint32 + 1, "u32s").end_definition().u32(3)
           .name({"u"}).u32(0x40000000u).str(std::string(64, 'x')).bytes,
       "[unit] Error while reading stream"},
      {"count of an unknown attribute",
       stream_t(1).define(3, "probe").attribute(binary_attr_mat44 + 1, "extra").end_definition().u32(3)
           .name({"u"}).u32(huge).bytes,
       "[unit] Error while reading stream"},
      {"string value length",
       stream_t(1).define(3, "sample").attribute(binary_attr_string, "text").end_definition().u32(3).name({"u"})
           .u32(huge).bytes,
       "[unit] Error while reading stream"},
      {"name components",
       stream_t(1).define(3, "sample").end_definition().u32(3).u8(254).u64(1).bytes,
       "[unit] Error while reading stream"},
  };
  for (const refused_stream_t& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.bytes, c.message, {"u"});
    // Counts the messages of the second run inside expect_refused, which were already compared
    // with those of the first. One message means the failure is not reported again on the way out.
    EXPECT_EQ(capture.messages.size(), 1u) << messages_text();
  }
}

// A stream may define many classes and list many enum values; each is found
// again whatever the order of definition and use.
TEST_F(unit_binary_reader_test, every_class_id_and_enum_value_of_long_lists_is_found) {
  const uint32_t class_count = 3000;
  // The multiplier is odd, so distinct indices give distinct ids modulo 2^32, and starting from i
  // + 1 keeps clear of 0, the id of service records.
  const auto class_id = [](uint32_t i) { return (i + 1) * 2654435761u; };  // spread, never 0
  // The largest product, 19999 * 40503, is about 810 million and fits an int32_t, so the values
  // are distinct and start at -1000000.
  const auto enum_value = [](uint32_t i) { return static_cast<int32_t>(i * 40503u) - 1000000; };
  stream_t s(2);
  for (uint32_t i = 0; i < class_count; ++i) s.define(class_id(i), "beacon").attribute(binary_attr_int32, "s32").end_definition();
  const uint32_t enum_class = class_id(class_count);
  const uint32_t enum_count = 20000;
  const uint32_t beta_at = 12345;
  s.define(enum_class, "beacon").attribute(binary_attr_enum, "kind").u32(enum_count);
  // Thousands of numbers share the name alpha; just the one at beta_at is called beta. Only
  // numbers have to be unique in a list, not names.
  for (uint32_t i = 0; i < enum_count; ++i) s.u32(static_cast<uint32_t>(enum_value(i))).str(i == beta_at ? "beta" : "alpha");
  s.end_definition();
  // The units use the classes in the reverse of their order of definition. The test comes before
  // the decrement, so the unsigned index runs from 2999 down to 0 inside the body.
  for (uint32_t i = class_count; i-- > 0;) s.u32(class_id(i)).name({"u" + std::to_string(i)}).u32(i);
  s.u32(enum_class).name({"beta"}).u32(static_cast<uint32_t>(enum_value(beta_at)));
  s.u32(enum_class).name({"alpha"}).u32(static_cast<uint32_t>(enum_value(enum_count - 1)));
  s.end();
  ASSERT_TRUE(load(s.bytes)) << messages_text();
  ASSERT_EQ(loader->result_list.size(), class_count + 2);
  for (uint32_t j = 0; j < class_count; ++j) {
    const beacon_u* b = root<beacon_u>(j);
    // The result list follows the stream, so root j came from index class_count - 1 - j: root 0 is
    // u2999.
    ASSERT_EQ(name_of(b), "u" + std::to_string(class_count - 1 - j));
    ASSERT_EQ(b->s32, static_cast<int32_t>(class_count - 1 - j));
  }
  // The stream's number for beta is 12345 * 40503 - 1000000 = 499009535, yet the unit gets 2, the
  // value beacon_u itself lists under that name.
  EXPECT_EQ(root<beacon_u>(class_count)->kind, 2);
  EXPECT_EQ(root<beacon_u>(class_count + 1)->kind, 1);
}

TEST_F(unit_binary_reader_test, units_refer_to_each_other_by_name_and_by_local_id) {
  // a links b (defined later) and owns a local unit; the local unit's id
  // holds 1, 2, 3 and 4 in its four fields.
  const uint64_t local = 1 | 2ull << 8 | 3ull << 16 | 4ull << 32;
  stream_t s(3);
  s.define(5, "sample")
      .attribute(binary_attr_link, "target")
      .attribute(binary_attr_owner, "part")
      .attribute(binary_attr_int16, "s32")
      .attribute(binary_attr_bool, "u32")
      .end_definition();
  // The values of a are the link b, the owned local unit, the two bytes of an int16 and one byte
  // of a boolean. FE FF read low byte first is 0xFFFE, or -2.
  s.u32(5).name({"a"}).name({"b"}).local_name(local).u8(0xFE).u8(0xFF).u8(1);
  // Five zero bytes fill the four attributes: a null link, a null owner, a two-byte 0 and false. A
  // zero name is fine as a reference, although a unit itself may not be named that way.
  s.u32(5).local_name(local).u8(0).u8(0).u8(0).u8(0).u8(0);
  s.u32(5).name({"b"}).u8(0).u8(0).u8(0).u8(0).u8(0);
  s.end();
  unit_name_map_t names;
  file = std::make_unique<memory_file_t>("test.ukv", s.bytes);
  loader = std::make_unique<unit_load_file_t>(&system.handle);
  loader->on_main_thread = true;
  // The map records the names the stream used for its units, the only place where the local name
  // can be looked up afterwards.
  loader->name_map = &names;
  loader->file = file.get();
  ASSERT_TRUE(load_unit_file(*loader)) << messages_text();

  // The local unit is owned by a, so it is not among the roots.
  EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "b"}));
  sample_u* a = root(0);
  EXPECT_EQ(a->target.get(), root(1));
  ASSERT_NE(a->part.get(), nullptr);
  // An s16 value is sign-extended into the s32 attribute; a boolean is one
  // byte for a u32 attribute.
  EXPECT_EQ(a->s32, -2);
  EXPECT_EQ(a->u32, 1u);
  // The local name is the stream's own: it names nothing after the load.
  const string_local_t<257>* recorded = names.find(a->part.get());
  ASSERT_NE(recorded, nullptr);
  // The id splits from its low end into fields of 8, 8, 16 and 32 bits, printed in hex with
  // leading zeros.
  EXPECT_STREQ(recorded->c_str(), "_nameless.01.02.0003.00000004");
  EXPECT_EQ(a->part->name, 0u);
  EXPECT_EQ(unit_name_find_unit("_nameless.01.02.0003.00000004"), nullptr);
}

TEST_F(unit_binary_reader_test, attributes_the_class_lacks_reach_the_hook_of_classes_that_take_them) {
  stream_t s(1);
  s.define(5, "probe")
      .attribute(binary_attr_placement_scale, "gone")
      .attribute(binary_attr_string + 1, "list")
      .attribute(binary_attr_link, "who")
      .attribute(binary_attr_int32, "s32")
      .end_definition();
  // The values for the three unknown attributes still have to be consumed at their exact sizes. If
  // one were read too short or too long, the 42 for s32 at the end would come out wrong.
  s.u32(5).name({"p"});
  for (int i = 0; i < 3 + 4 + 1; ++i) s.f32(1);  // a version 1 position, a quaternion, a scale
  s.u32(2).str("x").str("yz");
  s.name({"some", "one"});
  s.u32(42);
  s.end();
  ASSERT_TRUE(load(s.bytes)) << messages_text();
  // An unknown array reaches the hook once per element with its index, while the scalars arrive
  // once under their plain name.
  EXPECT_EQ(probe_u::unknown, (std::vector<std::string>{"gone=<none>", "list[0]=<none>", "list[1]=<none>",
                                                         "who=<none>"}));
  EXPECT_EQ(root<probe_u>(0)->s32, 42);
}

TEST_F(unit_binary_reader_test, arrays_and_scalars_meet_their_counterparts) {
  stream_t s(1);
  s.define(5, "sample")
      .attribute(binary_attr_float, "weights")
      .attribute(binary_attr_float + 1, "weight")
      .attribute(binary_attr_float + 1, "free_weight")
      .attribute(binary_attr_uint32 + 1, "old_list")
      .end_definition();
  // In order: a bare 0.5 for the array weights, an array of one for weight, an empty array for
  // free_weight, and two elements for the obsolete list.
  s.u32(5).name({"u"}).f32(0.5f).u32(1).f32(0.25f).u32(0).u32(2).u32(7).u32(8);
  s.end();
  ASSERT_TRUE(load(s.bytes)) << messages_text();
  sample_u* u = root(0);
  ASSERT_EQ(u->weights.size(), 1u);
  EXPECT_EQ(u->weights[0], 0.5f);
  EXPECT_EQ(u->weight, 0.25f);
  // An empty array has no value to give a scalar, so the attribute keeps what it had.
  EXPECT_EQ(u->free_weight, 0.0f);
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] Scalar value loaded into array attribute 'weights' of unit 'u' of type 'sample'"));
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] Array value loaded into scalar attribute 'weight' of unit 'u' of type 'sample'"));
  EXPECT_TRUE(has_message(
      msg_level_warning,
      "[unit] Empty array interpreted as missing attribute 'free_weight' of unit 'u' of type 'sample'"));
  // An obsolete array warns once for the attribute and once per element.
  int obsolete = 0;
  for (const captured_message_t& m : capture.messages)
    obsolete += m.text == "Ignoring obsolete attribute 'old_list' of unit 'u' (of type 'sample').";
  EXPECT_EQ(obsolete, 3);
}

TEST_F(unit_binary_reader_test, strict_mode_reserves_at_most_64_for_large_counts) {
  stream_t s(1);
  s.define(5, "sample").attribute(binary_attr_uint32 + 1, "u32s").end_definition();
  s.u32(5).local_name(9).u32(100);
  for (uint32_t i = 0; i < 100; ++i) s.u32(i);
  s.end();
  ASSERT_TRUE(load(s.bytes, true)) << messages_text();
  EXPECT_TRUE(has_message(msg_level_warning,
                          "[unit] slow strict mode array loading due to huge array size declaration (100)"));
  const sample_u* u = root(0);
  // The limit applies to what is reserved up front and not to what is loaded: the array grows past
  // it and keeps all 100 elements.
  ASSERT_EQ(u->u32s.size(), 100u);
  EXPECT_EQ(u->u32s[99], 99u);
}

}  // namespace
}  // namespace zarun::test
