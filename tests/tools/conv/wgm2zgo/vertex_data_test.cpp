// The packed vertex attributes and the padding of index blocks.

#include "vertex_data.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using bytes4_t = std::array<uint8_t, 4>;

// Checks the byte-level helpers for vertex data: colour and factor packing, padding to four bytes,
// and the bone indices and weights of a vertex. Each is called directly with small inputs and its
// output bytes are compared with literals. The colour cases show two scales: red, green and blue
// cover 0 to 2 in one byte, so 1.0 gives 0x80, while alpha covers 0 to 1.
TEST(VertexData, ColoursAndFactors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    const char* name;
    std::array<float, 4> colour;
    bytes4_t expected;
  } colours[] = {
      {"1.0 lands in the upper half, 0.5 in the lower", {1.0f, 0.5f, 0.0f, 1.0f}, {0x80, 0x40, 0x00, 0xFF}},
      // G: 0.499 * 255 + 0.5 = 127.745.
      {"2.0 is the largest colour, alpha 0.5 the upper half", {2.0f, 0.998f, 0.0f, 0.5f}, {0xFF, 0x7F, 0x00, 0x80}},
      {"zero", {0, 0, 0, 0}, {0, 0, 0, 0}},
      // 0.999 * 0.5 * 255 + 0.5 rounds to 128, held in the lower half.
      {"just below 1.0 stays at most 127", {0.999f, 0.999f, 0.999f, 0.4999f}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"out of range is clamped", {-1.0f, 7.0f, -0.0f, 3.0f}, {0x00, 0xFF, 0x00, 0xFF}},
      {"NaN gives 0", {nan, nan, nan, nan}, {0, 0, 0, 0}},
  };
  // A colour channel is halved, scaled by 255, rounded and cut: 0.5 gives 0.25 * 255 + 0.5 =
  // 64.25, stored as 0x40. Alpha is not halved, so 0.4999 gives 127.97, stored as 0x7F.
  for (const case_t& c : colours) {
    SCOPED_TRACE(c.name);
    const float in[4] = {c.colour[0], c.colour[1], c.colour[2], c.colour[3]};
    uint8_t out[4];
    pack_vertex_color(in, out);
    EXPECT_EQ((bytes4_t{out[0], out[1], out[2], out[3]}), c.expected);
  }
  // The same case type serves here, with factors in the colour member. Values are cut to an
  // integer and its low byte is kept: -3.7 becomes -3, or 0xFD, and 300 becomes 300 - 256 = 44.
  const case_t factors[] = {
      {"truncated toward zero", {3.7f, -3.7f, 0.99f, 255.9f}, {3, 0xFD, 0, 255}},
      {"low 8 bits", {300.0f, 256.0f, -256.0f, 511.0f}, {44, 0, 0, 0xFF}},
      {"NaN and out of range give the low byte of 0x80000000", {nan, 3e9f, -3e9f, 1.0f}, {0, 0, 0, 1}},
  };
  for (const case_t& c : factors) {
    SCOPED_TRACE(c.name);
    const float in[4] = {c.colour[0], c.colour[1], c.colour[2], c.colour[3]};
    uint8_t out[4];
    pack_vertex_factor(in, out);
    EXPECT_EQ((bytes4_t{out[0], out[1], out[2], out[3]}), c.expected);
  }
}

TEST(VertexData, PaddingToAMultipleOfFour) {
  struct case_t {
    // The length of the block before padding. 18 needs 2 bytes to reach 20, while 0 and 12 are
    // multiples of four already and get none.
    uint64_t so_far;
    size_t written;
  } cases[] = {{0, 0}, {6, 2}, {30, 2}, {18, 2}, {12, 0}, {7, 1}, {5, 3}};
  for (const case_t& c : cases) {
    test::memory_file_t out("/o.zgo", "");
    ASSERT_TRUE(write_padding(out, c.so_far));
    // Compares content as well as length, so the padding has to be zero bytes.
    EXPECT_EQ(out.contents, std::string(c.written, '\0')) << c.so_far;
  }
  test::message_capture_t capture;
  test::memory_file_t failing("/o.zgo", "");
  failing.fail_writes = true;
  // A length of 3 calls for one byte, so a write is attempted and can fail; the failure must
  // return false and leave exactly one message.
  EXPECT_FALSE(write_padding(failing, 3));
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "[wgm2zgo] mem:/o.zgo: Failed to write the padding.");
}

// The output is four bone indices followed by four weights. Unused index slots repeat the last
// bone and their weights are 0, so the sum stays 255.
TEST(VertexData, SkinBytesRepeatTheLastBone) {
  piece_info_t info;
  influence_set_t one;
  one.count = 1;
  one.bones[0] = 9;
  one.weights[0] = 255;
  influence_set_t three;
  three.count = 3;
  const uint8_t bones[] = {1, 4, 200};
  const uint8_t weights[] = {100, 100, 55};
  for (int k = 0; k < 3; ++k) {
    three.bones[k] = bones[k];
    three.weights[k] = weights[k];
  }
  info.sets.append(one);
  info.sets.append(three);
  // The second number selects the influence set. The two orderings name the sets in reverse, so
  // output vertex 0 must show the three-bone set and vertex 1 the single bone; mixing up vertex
  // and set index would swap them.
  info.orderings.append(ordering_t{5, 1});
  info.orderings.append(ordering_t{2, 0});
  uint8_t out[8];
  pack_vertex_skin(info, 0, out);
  EXPECT_EQ((std::array<uint8_t, 8>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]}),
            (std::array<uint8_t, 8>{1, 4, 200, 200, 100, 100, 55, 0}));
  pack_vertex_skin(info, 1, out);
  EXPECT_EQ((std::array<uint8_t, 8>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]}),
            (std::array<uint8_t, 8>{9, 9, 9, 9, 255, 0, 0, 0}));
}

}  // namespace
}  // namespace zarun
