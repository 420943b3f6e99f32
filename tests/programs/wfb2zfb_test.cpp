// The prefab converter end to end: the compiled prefab of a small tee
// junction byte for byte, the messages and exit codes of its failures, and an
// earlier output kept through a terrain overlap.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_install.h"
#include "qvcore/strings/token.h"

namespace zarun::test {
namespace {

const std::string fixtures = std::string(ZARUN_TEST_FIXTURES_DIR) + "/wfb2zfb";

// Little-endian fields appended one after the other.
class bytes_t {
 public:
  // Each append returns the object itself, so the calls chain in the order the fields lie in the
  // file.
  bytes_t& u8(uint8_t v) {
    text.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first: 0x0102 becomes 02 01. The wider appends are built on this one, so the order
  // holds for them whatever the byte order of the host.
  bytes_t& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  bytes_t& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  bytes_t& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  // Appends the exact bit pattern, so a float that differs from the program's in its last bit
  // shows up as a byte difference.
  bytes_t& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  bytes_t& f32s(std::initializer_list<float> values) {
    for (float v : values) f32(v);
    return *this;
  }
  bytes_t& u32s(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) u32(v);
    return *this;
  }
  bytes_t& repeat_u32(uint32_t v, int count) {
    for (int i = 0; i < count; ++i) u32(v);
    return *this;
  }
  // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros need a function that returns
  // void.
  bytes_t& token(const char* name) {
    token_t t;
    EXPECT_TRUE(text_to_token(t, name)) << name;
    return u64(t.value());
  }
  std::string text;
};

// Fills 32-bit index slots that point at nothing; the 16-bit slots of the navigation nodes take
// 0xFFFF instead.
constexpr uint32_t none = 0xFFFFFFFFu;

// One way out of a navigation node. The target counts navigation nodes in file order and the curve
// counts prefab curves, so {3, 10.0f, 0} leads to the fourth node along the trunk.
struct connection_t {
  uint16_t target;
  float length;
  uint16_t curve;
};

// Appends a record of fixed size: 4 leading bytes and eight slots of 23 bytes, 188 in all. Pass at
// most eight connections, since the loop drops the rest while the count byte would still include
// them.
void nav_node(bytes_t& b, uint8_t kind, uint16_t index, std::vector<connection_t> connections) {
  b.u8(kind).u16(index).u8(static_cast<uint8_t>(connections.size()));
  for (size_t j = 0; j < 8; ++j) {
    if (j < connections.size()) {
      b.u16(connections[j].target).f32(connections[j].length).u8(1).u16(connections[j].curve);
      for (int k = 1; k < 8; ++k) b.u16(0xFFFF);
    } else {
      // An unused slot must take the same 23 bytes as a used one: 2 + 4 + 1 + 8 * 2.
      b.u16(0xFFFF).u32(0x7F7FFFFF).u8(0);
      for (int k = 0; k < 8; ++k) b.u16(0xFFFF);
    }
  }
}

// The compiled tee, written out from what each field must hold.
std::string expected_tee() {
  // A branch end lies 10 units from the trunk's end at (0, 0, -10), turned by 25 degrees: 10 * sin
  // 25 = 4.226 and -10 - 10 * cos 25 = -19.063.
  const float side = 4.2261825f, far = -19.063078f;
  bytes_t b;
  // Record counts come first, then section offsets, and both must follow any change below. The
  // header is 24 * 4 = 96 bytes; three nodes of 104 end at 408, three curves of 132 at 804, four
  // map points of 48 at 996 and two intersections of 16 at 1028, where the navigation nodes begin.
  b.u32s({25, 3, 3, 0, 0, 0, 0, 0, 4, 0, 2, 4, 96, 408, 804, 804, 804, 804, 804, 804, 804, 996, 996, 1028});
  // Nodes.
  b.u32s({0, 0, 0, 0}).f32s({0, 0, 0, 0, 0, -1}).u32(0).repeat_u32(none, 15);
  // The branch ends leave all sixteen index slots unused, while node 0 has curve 0 in its first.
  b.u32s({0, 0, 0, 0}).f32s({side, 0, far, 0, 0, -1}).repeat_u32(none, 16);
  b.u32s({0, 0, 0, 0}).f32s({-side, 0, far, 0, 0, -1}).repeat_u32(none, 16);
  // Curves.
  b.token("trunk").u32s({0, 6}).f32s({0, 0, 0, 0, 0, -10, 1, 0, 0, 0, 1, 0, 0, 0, 10});
  // Four slots for following curves, four for preceding ones, then how many of each are used: the
  // trunk leads into curves 1 and 2 and follows none. The branches mirror this with curve 0 as
  // their one predecessor.
  b.u32s({1, 2, none, none}).repeat_u32(none, 4).u32s({2, 0, none}).u64(0).u32(3);
  // Cosine and sine of 12.5 degrees, half the branch's turn, as a unit quaternion with w first
  // needs. The sign of y tells right from left.
  const float w = 0.976296f, y = 0.21643962f;
  b.token("right").u32s({0, 2}).f32s({0, 0, -10, side, 0, far, w, 0, -y, 0, w, 0, -y, 0, 10.5f});
  b.repeat_u32(none, 4).u32s({0, none, none, none}).u32s({0, 1, none}).u64(0).u32(1);
  b.token("left").u32s({0, 4}).f32s({0, 0, -10, -side, 0, far, w, 0, y, 0, w, 0, y, 0, 10.5f});
  b.repeat_u32(none, 4).u32s({0, none, none, none}).u32s({0, 1, none}).u64(0).u32(2);
  // Map points: the three node points, then the centre.
  b.u32s({0xE00, 0x301}).f32s({0, 0, 0}).u32s({3, 0, 0, 0, 0, 0, 1});
  b.u32s({0xE00, 0x302}).f32s({side, 0, far}).u32s({3, 0, 0, 0, 0, 0, 1});
  b.u32s({0xE00, 0x304}).f32s({-side, 0, far}).u32s({3, 0, 0, 0, 0, 0, 1});
  // The centre is the mean of the three node points: z = (0 - 19.063078 - 19.063078) / 3 =
  // -12.708719. It links to points 0, 1 and 2, and each of them links back to 3.
  b.u32s({0xE4D, 0x207}).f32s({0, 0, -12.708719f}).u32s({0, 1, 2, 0, 0, 0, 3});
  // Intersections: the split at the end of the trunk, one cluster of two.
  const float distance = 10.5f / 2147483648.0f;
  // Dividing by 2 to the power 31 changes only the float's exponent, so the expected value carries
  // no rounding of its own.
  b.u32(1).f32(distance).u32(0x409FFFFB).u32(0x10020);
  b.u32(2).f32(distance).u32(0x409FFFFB).u32(0);
  // Navigation nodes: the prefab nodes, then the end of the trunk, whose
  // left branch was walked first.
  nav_node(b, 0, 0, {{3, 10.0f, 0}});
  nav_node(b, 0, 1, {});
  nav_node(b, 0, 2, {});
  // The order of the connections matters to the comparison: left, curve 2, stands before right,
  // curve 1.
  nav_node(b, 1, 0, {{2, 10.5f, 2}, {1, 10.5f, 1}});
  return b.text;
}

class wfb2zfb_test : public ::testing::Test {
 protected:
  wfb2zfb_test() { install.add_program("wfb2zfb"); }
  program_run_t wfb2zfb(const std::vector<std::string>& arguments) const { return install.run("wfb2zfb", arguments); }
  void add_tee(const std::string& path) { write_file(install.source(path), read_file(fixtures + "/tee.wfb")); }
  program_install_t install;
};

TEST_F(wfb2zfb_test, compiles_the_tee_byte_for_byte_with_its_dependency_file) {
  add_tee("/prefabs/tee.wfb");
  const program_run_t run = wfb2zfb({"/prefabs/tee.wfb", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::string built = read_file(install.cache("/prefabs/tee.zfb"));
  const std::string expected = expected_tee();
  // Checks the expectation itself first: 96 + 3 * 104 + 3 * 132 + 4 * 48 + 2 * 16 + 4 * 188 =
  // 1780.
  ASSERT_EQ(expected.size(), 1780u);
  EXPECT_EQ(built.size(), expected.size());
  // The size check above does not stop the test, so the loop is bounded by both lengths. It ends
  // at the first difference, as one shifted field would otherwise report nearly every later byte.
  for (size_t i = 0; i < built.size() && i < expected.size(); ++i) {
    if (built[i] != expected[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      break;
    }
  }
  EXPECT_EQ(read_file(install.dep("/prefabs/tee.zfb")), "version:4.4\r\n/prefabs/tee.wfb\r\n");
}

TEST_F(wfb2zfb_test, reports_its_command_line_and_input_failures) {
  add_tee("/prefabs/tee.wfb");
  // Differs from the first file only in case, so the test relies on a file system that tells the
  // two names apart.
  add_tee("/prefabs/TEE.WFB");
  write_file(install.source("/prefabs/broken.wfb"), "Header { FormatVersion: 2 }\n");
  struct case_t {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"no parameters", {}, 1, "", error_line("wfb2zfb: not enough parameters")},
      {"version", {"-V"}, 0, "version:4.4\r\n", ""},
      {"upper-case extension", {"/prefabs/TEE.WFB", "-root", "proj"}, 1, "",
       error_line("/prefabs/TEE.WFB: invalid filename (should end with '.wfb')")},
      {"name shorter than the extension", {"wfb", "-root", "proj"}, 1, "",
       error_line("wfb: invalid filename (should end with '.wfb')")},
      {"missing input", {"/prefabs/gone.wfb", "-root", "proj"}, 1, "",
       error_line("/prefabs/gone.wfb: Failed to open") + error_line("[fs] Reason: No such file or directory")},
      {"unreadable prefab and a good one", {"/prefabs/broken.wfb", "/prefabs/tee.wfb", "-root", "proj"}, 1, "",
       ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const program_run_t run = wfb2zfb(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    // An empty err with a failing exit code marks the case whose error text is searched for one
    // line instead of being compared whole.
    if (c.err.empty() && c.exit_code != 0) {
      // The parse's own messages come first; the input's failure ends them.
      EXPECT_NE(run.err.find(error_line("cannot parse /prefabs/broken.wfb")), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
  EXPECT_FALSE(exists(install.cache("/prefabs/broken.zfb")));
  EXPECT_FALSE(exists(install.cache("/prefabs/TEE.zfb")));
  // Only the last case names this input, after the broken one, so its output shows that a failed
  // input does not stop those that follow.
  EXPECT_TRUE(exists(install.cache("/prefabs/tee.zfb")));
}

// A node whose two terrain points lie 0.005 apart.
std::string overlapping_terrain() {
  // The total in the header and the count in the first node are raised together, from 0 to 2, to
  // keep the text consistent. If the fixture's wording changes, find returns npos and replace
  // throws, so the edit cannot be skipped unnoticed.
  std::string text = read_file(fixtures + "/tee.wfb");
  const std::string global = "NodeCount: 3 TerrainPointCount: 0";
  text.replace(text.find(global), global.size(), "NodeCount: 3 TerrainPointCount: 2");
  const std::string node = "TerrainPointCount: 0\n  StreamCount: 0\n";
  text.replace(text.find(node), node.size(),
               "TerrainPointCount: 2\n  StreamCount: 2\n"
               "  Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 0.0 ) 1 ( 0.005 0.0 0.0 ) }\n"
               "  Stream { Format: FLOAT3 Tag: \"_NORMAL\" 0 ( 0.0 1.0 0.0 ) 1 ( 0.0 1.0 0.0 ) }\n");
  return text;
}

TEST_F(wfb2zfb_test, a_terrain_overlap_fails_and_leaves_the_earlier_output_untouched) {
  add_tee("/prefabs/tee.wfb");
  ASSERT_EQ(wfb2zfb({"/prefabs/tee.wfb", "-root", "proj"}).exit_code, 0);
  const std::string output = install.cache("/prefabs/tee.zfb");
  const std::string deps = install.dep("/prefabs/tee.zfb");
  const std::string output_bytes = read_file(output), deps_bytes = read_file(deps);
  // The times are taken as well as the bytes, because a rewrite with identical content would pass
  // a comparison of bytes alone.
  const auto output_time = std::filesystem::last_write_time(output);
  const auto deps_time = std::filesystem::last_write_time(deps);

  write_file(install.source("/prefabs/tee.wfb"), overlapping_terrain());
  const program_run_t run = wfb2zfb({"/prefabs/tee.wfb", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("/prefabs/tee.wfb: detected overlapping terrain points"));
  EXPECT_EQ(read_file(output), output_bytes);
  EXPECT_EQ(read_file(deps), deps_bytes);
  EXPECT_EQ(std::filesystem::last_write_time(output), output_time);
  EXPECT_EQ(std::filesystem::last_write_time(deps), deps_time);
}

TEST_F(wfb2zfb_test, a_prefab_that_cannot_be_built_removes_the_earlier_output) {
  add_tee("/prefabs/tee.wfb");
  ASSERT_EQ(wfb2zfb({"/prefabs/tee.wfb", "-root", "proj"}).exit_code, 0);
  std::string text = read_file(fixtures + "/tee.wfb");
  // Only the first match is changed, from curve 0 to 9. The tee has three curves, so valid indices
  // end at 2 and the message reads 9 >= 3.
  const std::string lane = "InputLanes: ( 0 -1";
  text.replace(text.find(lane), lane.size(), "InputLanes: ( 9 -1");
  write_file(install.source("/prefabs/tee.wfb"), text);
  const program_run_t run = wfb2zfb({"/prefabs/tee.wfb", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  // Joining both lines into one search string requires them to be adjacent and in this order,
  // while other messages may surround them.
  EXPECT_NE(run.err.find(error_line("Encountered invalid index of nav curve 9 >= 3") +
                         error_line("Failed to generate navigational nodes! (/prefabs/tee.wfb)")),
            std::string::npos)
      << run.err;
  // Unlike the terrain overlap, this failure must leave neither the output nor its dependency file
  // from the first run.
  EXPECT_FALSE(exists(install.cache("/prefabs/tee.zfb")));
  EXPECT_FALSE(exists(install.dep("/prefabs/tee.zfb")));
}

}  // namespace
}  // namespace zarun::test
