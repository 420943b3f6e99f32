// texkit's decoders against an independent one (Pillow, run through
// /usr/bin/python3): the encoded mosaic must decode the same, up to the one
// step that decoders may differ by in their rounding of interpolated values.
// This catches faults that a test of our encoder through our own decoder
// cannot see: a texel order, a channel order or a palette rule that both get
// wrong the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_images.h"
#include "texkit/dds_header.h"
#include "texkit/format_table.h"
#include "texkit/texkit.h"

namespace zarun {
namespace {

TEST(TexkitIndependentDecode, PillowAgreesWithinOneStep) {
  char folder[] = "/tmp/texkit_pil_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const uint32_t width = 48, height = 32;
  const test::float_image_t image = test::make_mosaic(width, height);
  struct row_t {
    texkit_format_t format;
    bool alpha_threshold;  // BC1 with transparent texels (index 3 of three-colour blocks)
  };
  const row_t rows[] = {
      {texkit_format_t::bc1, false}, {texkit_format_t::bc1, true}, {texkit_format_t::bc3, false},
      {texkit_format_t::bc4, false}, {texkit_format_t::bc5, false},
  };
  // Every file is written first, then one Pillow run decodes them all.
  std::vector<std::vector<uint8_t>> encoded;
  std::string command = "/usr/bin/python3 " ZARUN_TEXKIT_TEST_DIR "/pil_decode.py";
  for (size_t r = 0; r < std::size(rows); ++r) {
    texkit_settings_t settings;
    settings.format = rows[r].format;
    settings.bc1_alpha_allowed = rows[r].alpha_threshold;
    settings.bc1_alpha_threshold = 0.5f;
    encoded.push_back(test::encode_chain({image}, settings));
    ASSERT_FALSE(encoded.back().empty());
    std::vector<uint8_t> file(texkit_dds_dx10_header_bytes);
    texkit_dds_write_header(texkit_format_info(rows[r].format).dxgi_unorm, width, height, 1, file.data());
    file.insert(file.end(), encoded.back().begin(), encoded.back().end());
    const std::string name = std::string(folder) + "/" + std::to_string(r);
    std::ofstream(name + ".dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    command += " " + name + ".dds " + name + ".rgba";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (needs python3-pil)";
  for (size_t r = 0; r < std::size(rows); ++r) {
    const std::string name = std::string(folder) + "/" + std::to_string(r);
    std::ifstream in(name + ".rgba", std::ios::binary);
    const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> ours(size_t(width) * height * 4);
    ASSERT_TRUE(texkit_decode_level_rgba8(rows[r].format, width, height, encoded[r].data(), encoded[r].size(),
                                          ours.data()));
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
      ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), 1)
          << "format " << uint32_t(rows[r].format) << " texel " << i / 4 << " channel " << i % 4;
    std::remove((name + ".dds").c_str());
    std::remove((name + ".rgba").c_str());
  }
  ::rmdir(folder);
}

}  // namespace
}  // namespace zarun
