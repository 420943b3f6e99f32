// The BC6H UF16 decoder: known blocks of every mode (every field layout,
// partitions with anchors in each position class, the wrap-around of the
// deltas, the reserved modes), and pseudo-random blocks of every mode
// against Pillow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "texkit/bc6h_decode.h"
#include "texkit/dds_header.h"
#include "texkit/texkit.h"
#include "pil_decode.h"

namespace zarun {
namespace {

std::vector<uint8_t> block_bytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// "rrrr:gggg:bbbb" per texel, separated by spaces.
std::vector<uint16_t> halves(const std::string& text) {
  std::vector<uint16_t> values;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == ':') {
      ++i;
      continue;
    }
    values.push_back(uint16_t(std::stoul(text.substr(i, 4), nullptr, 16)));
    i += 4;
  }
  return values;
}

// Block bytes and the 16 texels' half bit patterns.
TEST(TexkitBc6hDecode, KnownAnswers) {
  struct row_t {
    const char* block;
    const char* texels;
  };
  const row_t rows[] = {
      // mode 0 (two regions, transformed, partition 17, anchor of region 1: texel 2)
      {"4cb1acba03b2ffb0913c8a5d0ff25f4e",
       "2fc5:29bc:39db 30bd:28fd:3975 2ff9:2a1d:3a2c 2f2d:2b47:3aea"
       " 2fc5:2993:39e8 2fc5:2986:39ed 2fc5:29af:39df 30bd:28fd:3975"
       " 2fc5:29bc:39db 2fc5:2986:39ed 2fc5:2979:39f1 2fc5:2979:39f1"
       " 2fc5:2993:39e8 2fc5:29a0:39e4 2fc5:29af:39df 2fc5:29bc:39db"},
      // mode 1 (two regions, transformed, partition 18, anchor of region 1: texel 8)
      {"bdc55b713f90ee7a1e43ce43264e2c99",
       "2ef0:30dc:323d 2fff:2f0b:3092 32dc:2a24:2c14 2c14:35c4:36bc"
       " 2dfc:327f:33bc 31e7:2bc6:2d93 2fff:2f0b:3092 2c14:35c4:36bc"
       " 36ee:300f:2c2f 2d08:3421:353c 2d08:3421:353c 31e7:2bc6:2d93"
       " 3828:2f60:2b80 3828:2f60:2b80 331d:322d:2e4d 2fff:2f0b:3092"},
      // mode 2 (two regions, transformed, partition 5, anchor of region 1: texel 15)
      {"e26d565fcf5061d000b0e04bdb0025fb",
       "3540:2971:3920 34e3:2921:3920 3540:2933:38c3 3540:2907:3948"
       " 3521:2957:3920 3540:290f:392e 3540:290f:392e 3540:290f:392e"
       " 3540:2971:3920 3540:28f5:397d 3540:2907:3948 3540:28fe:3963"
       " 3540:28fe:3963 3540:290f:392e 3540:2933:38c3 3540:290f:392e"},
      // mode 6 (two regions, transformed, partition 24, anchor of region 1: texel 2)
      {"e6f9b3e96d58c05432053f5e414da2fc",
       "3afc:34d1:2da0 3afc:34d1:2da0 3aa3:357e:2dec 3ab3:3540:2dfc"
       " 3aee:34da:2d7f 3b03:34cc:2daf 3b10:34c4:2dcd 3aa8:356c:2df1"
       " 3aee:34da:2d7f 3b09:34c8:2dbe 3b09:34c8:2dbe 3aa6:3575:2def"
       " 3b03:34cc:2daf 3b09:34c8:2dbe 3ae1:34e3:2d61 3ae1:34e3:2d61"},
      // mode 10 (two regions, transformed, partition 21, anchor of region 1: texel 8)
      {"aa6ce3771d55bc45a0a2e6ac8cc76531",
       "34ac:3a89:2a72 34cd:3a9f:2aed 34ac:3a89:2a72 34b9:3a91:2aa2"
       " 34dc:3ab8:2a3e 34c0:3a96:2abd 34ac:3a89:2a72 34cd:3a9f:2aed"
       " 34c6:3a7d:29f0 34a5:3a27:2981 34d3:3aa3:2b04 34b2:3a8d:2a8a"
       " 34e8:3ad5:2a63 34bb:3a60:29cb 34d2:3a9c:2a19 34ac:3a89:2a72"},
      // mode 14 (two regions, transformed, partition 13, anchor of region 1: texel 15)
      {"8ed76eaf3983b7f55ba8cd887ac37d84",
       "2e5e:353c:3550 2ea1:3515:35bb 2de4:3582:3490 2e21:355f:34f0"
       " 2ea1:3515:35bb 2e21:355f:34f0 2f59:34ad:36db 2ede:34f2:361b"
       " 2fd0:322e:3438 2cbd:32b6:3511 2dd6:3285:34c4 29c7:3339:35e3"
       " 2dd6:3285:34c4 2cbd:32b6:3511 30cd:3203:33f3 2ed3:325a:347e"},
      // mode 18 (two regions, transformed, partition 30, anchor of region 1: texel 2)
      {"d22abded1ec28f0a7cc72b8cb65362d9",
       "2a4e:3b10:37e6 2b1c:3412:38fd 28ee:3412:3966 2f97:3412:3826"
       " 29e6:3b56:3966 2af1:3aa3:3591 2af1:3aa3:3591 2e80:3412:385a"
       " 2c33:3412:38c9 2a4e:3b10:37e6 2a1a:3b33:38a6 2a1a:3b33:38a6"
       " 2f97:3412:3826 2b1c:3412:38fd 2f97:3412:3826 2b25:3a80:34d1"},
      // mode 22 (two regions, transformed, partition 2, anchor of region 1: texel 15)
      {"76ed2abab0cf17e74b4b54594abe538d",
       "3363:2947:2e3e 3145:30a2:2ee4 3472:2e4d:2d9f 303f:3162:2f4d"
       " 32b5:2924:2f32 3472:2e4d:2d9f 3578:2d8d:2d36 3578:2d8d:2d36"
       " 2f3a:2872:3412 336d:2f0d:2e07 2f3a:3222:2fb6 324a:2fe2:2e7c"
       " 32b5:2924:2f32 3145:30a2:2ee4 3578:2d8d:2d36 3472:2e4d:2d9f"},
      // mode 26 (two regions, transformed, partition 28, anchor of region 1: texel 8)
      {"9acca9e2269849b37f80337aa3bf64b6",
       "30ae:2872:36fa 317f:2ae5:31a9 31cc:2bce:2fb2 309c:2d02:31c6"
       " 317f:2ae5:31a9 3066:2da5:33af 3079:2d6a:3300 309c:2d02:31c6"
       " 3066:2da5:33af 30ae:2cce:312a 3054:2dd9:344c 3139:2a14:336f"
       " 309c:2d02:31c6 31cc:2bce:2fb2 3212:2c9f:2dec 3212:2c9f:2dec"},
      // mode 30 (two regions, not transformed, partition 9, anchor of region 1: texel 15)
      {"3efb0a2db5baca6bab2a99531582c203",
       "2fc5:29a8:2c23 3096:29a8:2bdd 29a8:3168:3548 29a8:34ad:3548"
       " 2fc5:29a8:2c23 29a8:3396:3548 29a8:36fa:3548 29a8:3928:3548"
       " 29a8:3811:3548 29a8:3928:3548 29a8:3396:3548 29a8:3928:3548"
       " 29a8:327f:3548 29a8:35e3:3548 29a8:3928:3548 29a8:3928:3548"},
      // mode 3 (one region, not transformed)
      {"a3b4b60c238f38ceca291ac7a4c176bc",
       "358b:2fb7:3029 391e:34a7:3168 3792:3283:30de 341d:2dbd:2fa9"
       " 382a:3356:3113 3384:2ceb:2f74 369d:3132:3089 391e:34a7:3168"
       " 3511:2f0e:2ffe 382a:3356:3113 3384:2ceb:2f74 391e:34a7:3168"
       " 3623:308a:305e 369d:3132:3089 391e:34a7:3168 38a4:33ff:313e"},
      // mode 7 (one region, transformed)
      {"e7f3d3832e403fbd7c7d75189997ed50",
       "3847:387e:2f2b 384c:3878:2ea9 386b:3854:2b7e 384c:3878:2ea9"
       " 3841:3885:2fcd 384c:3878:2ea9 3851:3872:2e27 382d:389e:31f5"
       " 3856:386d:2da6 3856:386d:2da6 384c:3878:2ea9 3856:386d:2da6"
       " 386b:3854:2b7e 3870:384d:2adc 3828:38a4:3277 3841:3885:2fcd"},
      // mode 11 (one region, transformed)
      {"2bbf81c57c31c611d32a77d8bd3f5726",
       "2e64:3672:318c 2f86:37a1:3264 2f42:375a:3231 2e80:3690:31a1"
       " 2ef8:370d:31fa 2ef8:370d:31fa 2f0f:3725:320b 2f86:37a1:3264"
       " 2f86:37a1:3264 2f59:3772:3242 2fb9:37d6:328a 2e97:36a8:31b2"
       " 2ef8:370d:31fa 2ec5:36d7:31d4 2ee1:36f5:31e9 2e80:3690:31a1"},
      // mode 15 (one region, transformed)
      {"0f359c6e6e231cd43ab2089eacff9b07",
       "2f4c:36d7:2c2d 2f4c:36d7:2c2d 2f4d:36d7:2c2e 2f4c:36d7:2c2b"
       " 2f4c:36d7:2c2c 2f4d:36d7:2c2e 2f4b:36d7:2c2b 2f4c:36d7:2c2c"
       " 2f4c:36d7:2c2b 2f4c:36d7:2c2c 2f4b:36d7:2c2a 2f4b:36d7:2c2a"
       " 2f4c:36d7:2c2b 2f4c:36d7:2c2c 2f4c:36d7:2c2c 2f4d:36d7:2c2e"},
      // mode 11 (one region, transformed; the red and green of E1 are reached through the wrap-around)
      {"2b82fe871aa4ef73e706bcd007370ee5",
       "18f2:6381:28a3 713b:0b38:2815 315e:4b16:287c 0087:7bec:28cb"
       " 6053:1c20:2830 58d0:23a4:283c 0087:7bec:28cb 67d6:149d:2824"
       " 38e1:4392:2870 0087:7bec:28cb 38e1:4392:2870 18f2:6381:28a3"
       " 713b:0b38:2815 0087:7bec:28cb 27f9:547a:288b 713b:0b38:2815"},
      // reserved mode 19 (decodes to 0, 0, 0)
      {"331e83d86e415e9686306a539910e5ee",
       "0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"},
      // mode 11 with all six endpoint channels 495: 1.0 everywhere
      {"e3bdf7de7befbdf70000000000000000",
       "3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00"
       " 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00"
       " 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00"
       " 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00 3c00:3c00:3c00"},
      // the other reserved modes, 23, 27 and 31, with bits set everywhere else
      {"f7ffffffffffffffffffffffffffffff",
       "0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"},
      {"fbffffffffffffffffffffffffffffff",
       "0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"},
      {"ffffffffffffffffffffffffffffffff",
       "0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"
       " 0000:0000:0000 0000:0000:0000 0000:0000:0000 0000:0000:0000"},
  };
  for (const row_t& row : rows) {
    const std::vector<uint8_t> block = block_bytes(row.block);
    const std::vector<uint16_t> expected = halves(row.texels);
    ASSERT_EQ(block.size(), 16u);
    ASSERT_EQ(expected.size(), 48u);
    uint16_t rgb[48];
    texkit_decode_bc6h_block(block.data(), rgb);
    for (uint32_t i = 0; i < 48; ++i)
      ASSERT_EQ(rgb[i], expected[i]) << row.block << " texel " << i / 3 << " channel " << i % 3;
    // The level decoder gives the same values as floats, alpha 1.
    float rgba[64];
    ASSERT_TRUE(texkit_decode_level_f32(texkit_format_t::bc6h_uf16, 4, 4, block.data(), 16, rgba));
    for (uint32_t t = 0; t < 16; ++t) {
      for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(rgba[t * 4 + c], texkit_half_to_float(expected[t * 3 + c]));
      ASSERT_EQ(rgba[t * 4 + 3], 1.0f);
    }
  }
}

TEST(TexkitBc6hDecode, HalfToFloat) {
  struct row_t {
    uint16_t half;
    float value;
  };
  const row_t rows[] = {{0x0000, 0.0f},       {0x3C00, 1.0f},          {0x3800, 0.5f},
                        {0x7BFF, 65504.0f},   {0x0001, 0x1p-24f},      {0x03FF, 1023 * 0x1p-24f},
                        {0x0400, 0x1p-14f},   {0xBC00, -1.0f},         {0x7C00, INFINITY}};
  for (const row_t& row : rows) EXPECT_EQ(texkit_half_to_float(row.half), row.value) << std::hex << row.half;
}

// Pillow decodes BC6H too and returns about floor(value · 255) clamped to
// 0-255 (its half-to-8-bit step lands one lower on some values, so one step
// of difference is allowed: a wrong field, partition or index shows far
// larger), so pseudo-random blocks of every mode (64 each, the mode bits set
// on random bytes) must give the same 8-bit values. Random endpoints are
// mostly above 1.0; the blocks' high bits are cleared in half of them so
// that values below 1.0, where the comparison sees the bits, are common.
TEST(TexkitBc6hDecode, PillowAgreesOnRandomBlocks) {
  const uint32_t mode_values[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19};
  const uint32_t blocks_per_mode = 64, modes = uint32_t(std::size(mode_values));
  const uint32_t width = 4 * blocks_per_mode, height = 4 * modes;
  std::vector<uint8_t> data(size_t(blocks_per_mode) * modes * 16);
  uint32_t seed = 77;
  for (size_t i = 0; i < data.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    data[i] = uint8_t(seed >> 24);
  }
  for (uint32_t m = 0; m < modes; ++m)
    for (uint32_t b = 0; b < blocks_per_mode; ++b) {
      uint8_t* block = &data[(size_t(m) * blocks_per_mode + b) * 16];
      const uint32_t bits = mode_values[m] < 2 ? 2 : 5;
      block[0] = uint8_t((block[0] & ~((1u << bits) - 1)) | mode_values[m]);
      // Every other block: the top bits of the endpoint fields cleared.
      if (b % 2) block[1] &= 0x0F, block[2] &= 0x0F, block[3] &= 0x0F, block[4] &= 0x0F;
    }
  const std::vector<uint8_t> theirs = test::pil_decode_level(95, width, height, data);
  ASSERT_FALSE(theirs.empty()) << "pil_decode.py did not run (needs python3-pil)";
  std::vector<float> ours(size_t(width) * height * 4);
  ASSERT_TRUE(texkit_decode_level_f32(texkit_format_t::bc6h_uf16, width, height, data.data(), data.size(), ours.data()));
  ASSERT_EQ(theirs.size(), ours.size());
  uint32_t below_one = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (i % 4 == 3) continue;
    const float v = ours[i];
    const int expected = v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(std::floor(v * 255.0f));
    below_one += v < 1.0f;
    ASSERT_LE(std::abs(int(theirs[i]) - expected), 1) << "mode " << mode_values[i / 4 / width / 4] << " texel " << i / 4
                                        << " channel " << i % 4 << " value " << v;
  }
  EXPECT_GT(below_one, width * height / 4);
}

}  // namespace
}  // namespace zarun
