/*
 * Pins what goes into the build cache's keys, since any change there makes existing entries
 * unreachable. The option tests swap the hash for a recorder and compare the exact byte stream.
 * The key tests run a real hashed cache, from the arguments' seed through the fed values to the
 * entry path, and compare whole paths. A last test covers the reset of a conversion record.
 */
#include "cache_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/hashed_cache.h"

namespace zarun {
namespace {

// Records what is fed to it, as hex text, instead of hashing it.
class recording_calculator_t final : public digest_calculator_t {
 public:
  // No digest is ever made: the size is zero and finalize writes nothing, so a test reads `hex`
  // directly.
  uint32_t digest_size() const override { return 0; }
  void append_bytes(const void* data, uint64_t size) override {
    for (uint64_t i = 0; i < size; ++i) {
      // Two digits and the terminating zero; a larger format would be cut off by snprintf.
      char digits[3];
      std::snprintf(digits, sizeof(digits), "%02X", static_cast<const uint8_t*>(data)[i]);
      hex += digits;
    }
  }
  void restart() override { hex.clear(); }
  void finalize(uint8_t*) override {}
  void set_key(const void*, uint64_t) override {}
  std::string hex;
};

// A sized value in hex: the byte count as a u64, little-endian, then `value`.
std::string sized(const std::string& value) {
  // Sixteen digits and the terminator. Only the lowest size byte is filled in, so `value` must
  // stay under 256 bytes. For example, "02000000" is 8 digits, or 4 bytes, and gains the prefix
  // 0400000000000000.
  char size[17];
  std::snprintf(size, sizeof(size), "%02X00000000000000", static_cast<unsigned>(value.size() / 2));
  return size + value;
}

texture_convert_options_t mode2_options() {
  texture_convert_options_t options;
  options.mode = texture_mode_compress;
  return options;
}

mipgen_command_t step(uint32_t kind, uint32_t parameter, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
  mipgen_command_t command;
  command.kind = kind;
  command.parameter = parameter;
  command.color[0] = r;
  command.color[1] = g;
  command.color[2] = b;
  return command;
}

mipgen_command_t float_step(uint32_t kind, float parameter) {
  // The integer parameter is a placeholder; the next call replaces it with the float.
  mipgen_command_t command = step(kind, 0);
  command.set_parameter_float(parameter);
  return command;
}

std::string options_hex(const texture_convert_options_t& options) {
  recording_calculator_t recorder;
  hash_conversion_options(recorder, options);
  return recorder.hex;
}

// The one-byte flags in the order they are fed: nocompress, normal_map, nomips, linear, hdr. With
// its size prefix each takes 9 bytes, 45 together.
const std::string default_flags = sized("00") + sized("00") + sized("00") + sized("00") + sized("00");

TEST(HashConversionOptions, DefaultMode2OptionsAreExactly82Bytes) {
  // The mode takes 8 + 4 bytes, the five flags 45, the mipgen command count 8 + 8 and the quality
  // 8 + 1, which adds up to 82.
  const std::string expected = "040000000000000002000000"
                               "010000000000000000"
                               "010000000000000000"
                               "010000000000000000"
                               "010000000000000000"
                               "010000000000000000"
                               "08000000000000000000000000000000"
                               "010000000000000000";
  EXPECT_EQ(options_hex(mode2_options()), expected);
  // The text holds two digits for each byte.
  EXPECT_EQ(expected.size(), 82u * 2);
}

// Each case changes one option from the mode-2 defaults and spells out the whole stream, so two
// flags fed in swapped order would fail even though the length stays the same.
TEST(HashConversionOptions, EachFieldHasItsPlaceAndSize) {
  const std::string count0 = sized("0000000000000000");
  const struct {
    const char* name;
    std::function<void(texture_convert_options_t&)> set;
    std::string hex;
  } cases[] = {
      {"mode 1", [](texture_convert_options_t& o) { o.mode = 1; }, sized("01000000") + default_flags + count0 + sized("00")},
      {"nocompress", [](texture_convert_options_t& o) { o.nocompress = 1; },
       sized("02000000") + sized("01") + sized("00") + sized("00") + sized("00") + sized("00") + count0 + sized("00")},
      {"normal_map", [](texture_convert_options_t& o) { o.normal_map = 1; },
       sized("02000000") + sized("00") + sized("01") + sized("00") + sized("00") + sized("00") + count0 + sized("00")},
      {"nomips", [](texture_convert_options_t& o) { o.nomips = 1; },
       sized("02000000") + sized("00") + sized("00") + sized("01") + sized("00") + sized("00") + count0 + sized("00")},
      {"linear", [](texture_convert_options_t& o) { o.linear = 1; },
       sized("02000000") + sized("00") + sized("00") + sized("00") + sized("01") + sized("00") + count0 + sized("00")},
      {"hdr", [](texture_convert_options_t& o) { o.hdr = 1; },
       sized("02000000") + sized("00") + sized("00") + sized("00") + sized("00") + sized("01") + count0 + sized("00")},
      {"quality", [](texture_convert_options_t& o) { o.quality = 1; },
       sized("02000000") + default_flags + count0 + sized("01")},
  };
  for (const auto& c : cases) {
    texture_convert_options_t options = mode2_options();
    c.set(options);
    EXPECT_EQ(options_hex(options), c.hex) << c.name;
  }
}

TEST(HashConversionOptions, EachMipgenKindFeedsItsOwnValues) {
  // Floats are fed as their bits, lowest byte first: 0.5 is 0x3F000000 and appears as 0000003F.
  // The fade level takes four bytes but an alpha method only one. A kind outside the known ones
  // feeds its number alone, and its parameter 0x12345678 must not show up.
  const struct {
    const char* name;
    mipgen_command_t command;
    std::string values;  // after the command count
  } cases[] = {
      {"sharpen 0.5", float_step(texobj_mipgen_sharpen, 0.5f), sized("02000000") + sized("0000003F")},
      {"normal fade 0.25", float_step(texobj_mipgen_normal_fade, 0.25f), sized("03000000") + sized("0000803E")},
      {"color fade 2 255 0 0", step(texobj_mipgen_color_fade, 2, 255, 0, 0),
       sized("04000000") + sized("02000000") + sized("FF") + sized("00") + sized("00")},
      {"color fade 1 1 2 3", step(texobj_mipgen_color_fade, 1, 1, 2, 3),
       sized("04000000") + sized("01000000") + sized("01") + sized("02") + sized("03")},
      {"alpha pyramid", step(texobj_mipgen_alpha, texobj_alpha_pyramid), sized("00000000") + sized("01")},
      {"alphaspec area", step(texobj_mipgen_alphaspec, texobj_alpha_area), sized("01000000") + sized("02")},
      {"a kind no step has", step(7, 0x12345678), sized("07000000")},
  };
  for (const auto& c : cases) {
    texture_convert_options_t options = mode2_options();
    // append returns null when it fails, and the comparison below would then be about an empty
    // command list.
    ASSERT_NE(options.mipgen.append(c.command), nullptr);
    // The command's values sit between the count, now 1, and the quality byte, which stays last.
    EXPECT_EQ(options_hex(options),
              sized("02000000") + default_flags + sized("0100000000000000") + c.values + sized("00"))
        << c.name;
  }
}

TEST(PyramidSeed, FirstFourBytesOfThePathLittleEndian) {
  // Characters after the fourth have no influence, and a shorter path leaves the missing high
  // bytes at zero, so the empty path gives 0.
  const struct {
    const char* path;
    uint32_t seed;
  } cases[] = {
      {"/tex/a.tga", 0x7865742F},
      {"abcd", 0x64636261},
      {"/t", 0x0000742F},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pyramid_seed(c.path), c.seed) << c.path;
}

const char* const sample_arguments[] = {"-build_cache", "-root", "sample"};

TEST(CacheSeed, VersionMarkerAndOptionArgumentsWithTheirZeros) {
  // One digest serves both cases: input files named before the first option must not reach the
  // seed, or each set of inputs would get cache entries of its own. The value moves whenever the
  // hashed marker or arguments change, and the known entry path further down moves with it.
  const std::string expected = "DB3ECCFCA199DC2940A12E638BB027E5C4D0FA4B29D1BE0075524C171458009A";
  const struct {
    const char* name;
    std::vector<const char*> arguments;
  } cases[] = {
      {"options only", {"-build_cache", "-root", "sample"}},
      {"inputs before the options", {"/textures/a.tobj", "/textures/b.tobj", "-build_cache", "-root", "sample"}},
  };
  for (const auto& c : cases) {
    uint8_t seed[digest_sha256_size];
    ASSERT_TRUE(cache_seed_from_arguments(seed, c.arguments.data(), static_cast<uint32_t>(c.arguments.size())));
    // The raw digest is turned into text so that a failure prints readable values.
    string_dyn_t hex;
    hex.assign_hex(seed, sizeof(seed));
    EXPECT_STREQ(hex.c_str(), expected.c_str()) << c.name;
  }
}

// The 82-byte Targa file of a 4x4 image of opaque red texels.
std::string red_targa() {
  // The explicit length is needed because the header holds zero bytes, at which a plain C string
  // would end. It describes an uncompressed true-colour image, 4 wide and 4 high, with 32 bits per
  // texel.
  std::string bytes("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x04\x00\x20\x28", 18);
  // Targa stores blue, green, red, alpha, so 00 00 FF FF is opaque red. Sixteen of them after the
  // 18-byte header make 82 bytes.
  for (int i = 0; i < 16; ++i) bytes += std::string("\x00\x00\xFF\xFF", 4);
  return bytes;
}

// The inputs of one mode-2 or PNG key.
struct key_input_t {
  // The defaults describe one complete key, so a test case only has to state what differs from it.
  std::vector<const char*> arguments{std::begin(sample_arguments), std::end(sample_arguments)};
  texture_convert_options_t options = mode2_options();
  std::string image_path = "/textures/stone.tga";
  std::string source = red_targa();
  // A PNG normal map instead, when it has samples.
  std::vector<uint16_t> png_samples;
  uint32_t png_width = 0;
  uint32_t png_height = 0;
};

// The entry path of the key, computed by the cache as the converter does.
std::string entry_path_of(const key_input_t& input) {
  // The order matters: the seed has to be in place before start_item, the values follow, and
  // lookup_item closes the key and fills entry_path. Whether the lookup hits is of no interest
  // here, so its result is dropped.
  hashed_cache_t cache;
  EXPECT_TRUE(cache_seed_from_arguments(cache.seed, input.arguments.data(),
                                        static_cast<uint32_t>(input.arguments.size())));
  cache.start_item();
  // A non-empty sample array selects the PNG route, where neither the options nor the image path
  // is passed to the hash.
  if (input.png_samples.empty()) {
    hash_image_key_values(*cache.calculator, input.options, input.image_path.c_str(), input.source.data(),
                          input.source.size());
  } else {
    hash_png_normal_map_key_values(*cache.calculator, input.png_samples.data(), input.png_width, input.png_height);
  }
  cache.lookup_item();
  return cache.entry_path.c_str();
}

TEST(ImageKey, SampleTargaUnderTheSampleSeedHasItsKnownEntry) {
  // The path is built from the key's hex text: its first two digits, then the third, then all 64
  // digits as the file name.
  EXPECT_EQ(entry_path_of(key_input_t{}),
            "23/3/233823A48F325ABA4BBACF7687B8AA4566461A5AD5F7DC61106A586DD853771D");
}

TEST(ImageKey, WhatChangesTheKeyAndWhatDoesNot) {
  using change_t = std::function<void(key_input_t&)>;
  const auto with_step = [](mipgen_command_t command) {
    // The command is captured by value because the returned function runs after with_step has
    // ended.
    return [command](key_input_t& k) { k.options.mipgen.append(command); };
  };
  const auto at_path = [](const char* path) { return [path](key_input_t& k) { k.image_path = path; }; };
  const auto png = [](uint32_t width, uint32_t height) {
    return [width, height](key_input_t& k) {
      k.options = texture_convert_options_t{};
      k.options.mode = texture_mode_png_normal;
      // Sixteen texels of four channels. 2x8, 8x2 and 4x4 all fit this count, so the swapped case
      // differs in its dimensions alone. The largest sample is 63 * 1000, which still fits 16
      // bits.
      k.png_samples.assign(16 * 4, 0);
      for (size_t i = 0; i < k.png_samples.size(); ++i) k.png_samples[i] = static_cast<uint16_t>(i * 1000);
      k.png_width = width;
      k.png_height = height;
    };
  };
  const change_t nothing = [](key_input_t&) {};
  // The path counts where it changes the result. The alpha pyramid is seeded by the first four
  // characters, so "/tex" against "/els" gives another key, while "/textures/renamed.tga" keeps
  // it. Alpha distribute takes no seed and ignores the path. The extension counts as well, as the
  // .tga and .png cases over the same bytes show.
  const struct {
    const char* name;
    change_t both;    // applied to both inputs
    change_t second;  // applied to the second only
    bool same_key;
  } cases[] = {
      {"another mipgen parameter", with_step(float_step(texobj_mipgen_sharpen, 0.5f)),
       [](key_input_t& k) { k.options.mipgen[0].set_parameter_float(0.25f); }, false},
      {"quality", nothing, [](key_input_t& k) { k.options.quality = 1; }, false},
      {"linear", nothing, [](key_input_t& k) { k.options.linear = 1; }, false},
      {"nomips", nothing, [](key_input_t& k) { k.options.nomips = 1; }, false},
      {"another platform (another seed)", nothing,
       [](key_input_t& k) { k.arguments.insert(k.arguments.end(), {"-platform", "console"}); }, false},
      {"the options in another order", nothing,
       [](key_input_t& k) { k.arguments = {"-root", "sample", "-build_cache"}; }, false},
      {"one source byte", nothing, [](key_input_t& k) { k.source.back() = '\xFE'; }, false},
      {"the same bytes under another path", nothing, at_path("/elsewhere/renamed.tga"), true},
      {"another path, alpha distribute", with_step(step(texobj_mipgen_alpha, texobj_alpha_distribute)),
       at_path("/elsewhere/renamed.tga"), true},
      {"another path, alpha pyramid", with_step(step(texobj_mipgen_alpha, texobj_alpha_pyramid)),
       at_path("/elsewhere/renamed.tga"), false},
      {"another path, alphaspec pyramid", with_step(step(texobj_mipgen_alphaspec, texobj_alpha_pyramid)),
       at_path("/elsewhere/renamed.tga"), false},
      {"another path with the same first four bytes, alpha pyramid",
       with_step(step(texobj_mipgen_alpha, texobj_alpha_pyramid)), at_path("/textures/renamed.tga"), true},
      {"the same bytes under a .png name, read without the Targa header", nothing, at_path("/textures/stone.png"),
       false},
      {"two .png names", at_path("/textures/a.png"), at_path("/elsewhere/b.png"), true},
      {"radiance bytes under another name", [](key_input_t& k) { k.options.hdr = 1; }, at_path("/textures/sky.hdr"),
       true},
      {"png samples 2x8 and 8x2", png(2, 8), [](key_input_t& k) { std::swap(k.png_width, k.png_height); }, false},
      {"png samples under another path", png(4, 4), at_path("/elsewhere/renamed.png"), true},
  };
  for (const auto& c : cases) {
    key_input_t first;
    c.both(first);
    key_input_t second;
    // `both` has to run before `second`, because a second change may edit what the first one set
    // up, such as mipgen[0] or the PNG dimensions.
    c.both(second);
    c.second(second);
    // Only equality is compared, so these cases hold even when the key's contents are extended and
    // its absolute value moves.
    EXPECT_EQ(entry_path_of(first) == entry_path_of(second), c.same_key) << c.name;
  }
}

TEST(ConversionRecord, ResetEmptiesVersionSourcesAndOutputs) {
  texture_conversion_record_t record;
  // Version, sources and outputs are filled first, so that the checks after the reset cannot pass
  // on a record that was empty from the start.
  record.dependencies.version.assign_cstr(texdup_version);
  record.dependencies.set_primary_source("/textures/a.tobj");
  record.dependencies.add_dependency("/textures/a.tga");
  record.outputs.append(string_dyn_t("/textures/a.dds"));
  conversion_record_reset(record);
  EXPECT_EQ(record.dependencies.version.length(), 0u);
  EXPECT_TRUE(record.dependencies.sources.empty());
  EXPECT_TRUE(record.outputs.empty());
}

}  // namespace
}  // namespace zarun
