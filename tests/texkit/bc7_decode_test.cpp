// The BC7 decoder: known blocks of every mode (partitions with anchors in
// every position class, rotations, mode 4's index selection, the reserved
// mode), and pseudo-random blocks of every mode against Pillow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "texkit/dds_header.h"
#include "texkit/texkit.h"
#include "pil_decode.h"

namespace zarun {
namespace {

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); ) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Block bytes and the 16 texels as RRGGBBAA, texel 0 first.
TEST(TexkitBc7Decode, KnownAnswers) {
  struct row_t {
    const char* block;
    const char* texels;
  };
  const row_t rows[] = {
      // mode 0, partition 1 (three subsets; anchors of subsets 1 and 2: texels 3 and 8)
      {"23139b9b5ee5a6d1f8455ac5d7f96b56",
       "9792b7ff 9677c1ff 9acaa1ff 84a563ff 9be496ff 9cff8cff 9b807fff d621c6ff"
       " ce7bffff d63121ff d621c6ff bf46aaff d53b40ff d3507fff d4465fff 9b807fff"},
      // mode 1, partition 34 (two subsets; anchor of subset 1: texel 6)
      {"8aed4342ef260ccfa9ed5b267fcf965d",
       "95a859ff 590dcaff 719076ff 880b7dff 880b7dff 3e6e9fff 710ca2ff 849d67ff"
       " 3e6e9fff 880b7dff 849d67ff 710ca2ff 880b7dff 849d67ff 420eefff 95a859ff"},
      // mode 2, partition 24 (three subsets; anchors: texel 5 for subset 1, texel 3 for subset 2)
      {"c4ccdeb7ff7cd7c14de370dd2e0a6a5e",
       "6ac8d1ff c84482ff efc673ff efc673ff 6ac8d1ff d34f43ff efc673ff efc673ff"
       " a5c3cbff a5c3cbff c84482ff d34f43ff a5c3cbff debdc6ff 6ac8d1ff 6ac8d1ff"},
      // mode 3, partition 18 (two subsets; anchor of subset 1: texel 8)
      {"280dac5537516304e23e4a3ba52375b3",
       "3c6c60ff 068870ff 3c6c60ff ac343eff 3c6c60ff 068870ff 3c6c60ff 76504eff"
       " ab8d95ff 3c6c60ff ac343eff 3c6c60ff dc80ecff ab8d95ff dc80ecff 76504eff"},
      // mode 4, rotation 1 (swap R and A), index selection 1
      {"b05a91ad2153e44dd73abae6b1be2398",
       "273ccac3 30de8452 1456bfb1 1471b39e 1dc39065 2771b39e 1d8ea78a 1da99b77"
       " 14c39065 1dde8452 1dc39065 273ccac3 2756bfb1 1421d6d6 27c39065 308ea78a"},
      // mode 4, rotation 3 (swap B and A), index selection 0
      {"70b9cf1fbdab4edd11afc80cc1473468",
       "d9bcbaaf d9bcb8af e4dfb3d4 e4dfacd4 e4dfbad4 efffb6f7 e4dfbad4 efffacf7"
       " ce9caa8c e4dfbad4 ce9cb88c e4dfb6d4 efffb3f7 d9bcbaaf d9bcb6af d9bcb3af"},
      // mode 5, rotation 2 (swap G and A)
      {"a02dae5bdd37b6bfc27fa84c829bd0ae",
       "5ad9fbdd 5aedfbdd 9aedb1d8 b9c38dd5 b9af8dd5 b9c38dd5 b9d98dd5 5ac3fbdd"
       " 5aedfbdd 79edd7da 79d9d7da 79afd7da 9ac3b1d8 79afd7da 9ac3b1d8 5ac3fbdd"},
      // mode 5, rotation 0
      {"20230b9a3d008d15e15c822e3435f11f",
       "46d10663 46d10659 2cd94045 3dd41963 35d62d59 2cd94059 35d62d45 46d10663"
       " 3dd41959 46d10663 46d10645 3dd41945 2cd94045 3dd41945 3dd41959 46d10663"},
      // mode 6
      {"c0cbf00788f2f533b6f2a253adf4d900",
       "4064b3d7 6f21e18c 3a6caee0 8600f866 3a6caee0 6929dc95 4064b3d7 4b55bec5"
       " 7a12ec7a 6929dc95 455db9ce 8600f866 6233d5a0 7a12ec7a 2e7ea2f4 2e7ea2f4"},
      // mode 7, partition 55 (two subsets; anchor of subset 1: texel 2)
      {"8077233c3646c34c1acf144d49a530d3",
       "6d6d9e9e 54698282 e7a6d78e c872d06f c872d06f 54698282 39656565 a93cca4f"
       " e7a6d78e e7a6d78e 20614949 6d6d9e9e 20614949 e7a6d78e c872d06f 20614949"},
      // reserved: byte 0 = 0x00 (transparent black)
      {"006635d1f9769fafbaa95f69eff8d6fd",
       "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
       " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
      // mode 5 and mode 2 blocks of solid red; sixteen zero bytes are reserved
      {"20ff3f000000fcff0300000000000000",
       "ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff"
       " ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff"},
      {"04feffff7f0000000000000000000000",
       "ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff"
       " ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff ff0000ff"},
      {"00000000000000000000000000000000",
       "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
       " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
  };
  for (const row_t& row : rows) {
    const std::vector<uint8_t> block = from_hex(row.block);
    const std::vector<uint8_t> expected = from_hex(row.texels);
    ASSERT_EQ(block.size(), 16u);
    ASSERT_EQ(expected.size(), 64u);
    uint8_t rgba[64];
    ASSERT_TRUE(texkit_decode_block(texkit_format_t::bc7, block.data(), rgba));
    for (uint32_t i = 0; i < 64; ++i)
      ASSERT_EQ(int(rgba[i]), int(expected[i])) << row.block << " texel " << i / 4 << " channel " << i % 4;
  }
}

// Pillow decodes BC7 exactly as we must (integer rules, no rounding
// freedom), so pseudo-random blocks of every mode, 64 each, must decode
// identically; only the reserved mode differs (Pillow gives it alpha 255).
TEST(TexkitBc7Decode, PillowAgreesOnRandomBlocks) {
  const uint32_t blocks_per_mode = 64, modes = 9;  // modes 0-7, then the reserved byte 0
  const uint32_t width = 4 * blocks_per_mode, height = 4 * modes;
  std::vector<uint8_t> data(size_t(blocks_per_mode) * modes * 16);
  uint32_t seed = 2024;
  for (size_t i = 0; i < data.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    data[i] = uint8_t(seed >> 24);
  }
  for (uint32_t mode = 0; mode < modes; ++mode)
    for (uint32_t b = 0; b < blocks_per_mode; ++b) {
      uint8_t& first = data[(size_t(mode) * blocks_per_mode + b) * 16];
      // Keep the random bits above the mode bit; clear the ones below it.
      first = mode < 8 ? uint8_t((first | (1u << mode)) & ~((1u << mode) - 1)) : 0;
    }
  const std::vector<uint8_t> theirs = test::pil_decode_level(98, width, height, data);
  ASSERT_FALSE(theirs.empty()) << "pil_decode.py did not run (needs python3-pil)";
  std::vector<uint8_t> ours(size_t(width) * height * 4);
  ASSERT_TRUE(texkit_decode_level_rgba8(texkit_format_t::bc7, width, height, data.data(), data.size(), ours.data()));
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const uint32_t row = uint32_t(i / 4 / width / 4);
    const int expected = row == 8 && i % 4 == 3 ? 0 : theirs[i];
    ASSERT_EQ(int(ours[i]), expected) << "mode row " << row << " texel " << i / 4 << " channel " << i % 4;
  }
}

}  // namespace
}  // namespace zarun
