// The quality and speed measures of texkit's encoders, and the shared steps
// of bench/texkit/anchors.sh (not part of the build's tests):
//   texkit_anchors mosaic <out_rgb.png> <out_rgba.png> <image>...
//       centre-crops each image to a square, resizes it to 512² with
//       stb_image_resize and tiles the images (repeated in order) into a
//       2048² mosaic; the RGBA variant gets a smooth alpha pattern.
//   texkit_anchors ours <image.png> <bc1|bc3|bc4|bc5> <threads> <default|best>
//       encodes the image with texkit, best of three runs; prints the PSNR
//       over the channels the format keeps and the speed.
//   texkit_anchors memory <side> <bc1|bc3|bc4|bc5>
//       encodes a generated side² float chain on every processor and prints
//       the peak resident size against the chain plus the output: texkit
//       encodes from the caller's levels and keeps no float copy.
//   texkit_anchors score <image.png> <file.dds> <bc1|bc3|bc4|bc5>
//       decodes level 0 of a DDS file (an anchor's output) with texkit's
//       decoders and prints its PSNR against the image.
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "anchor_image.h"
#include "texkit/dds_header.h"

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace zarun::bench {

namespace {

constexpr uint32_t tile_side = 512, tiles_per_side = 4;

int make_mosaic(int argc, char** argv) {
  if (argc < 5) return 2;
  const uint32_t side = tile_side * tiles_per_side;
  std::vector<uint8_t> mosaic(size_t(side) * side * 4);
  const int images = argc - 4;
  for (uint32_t t = 0; t < tiles_per_side * tiles_per_side; ++t) {
    rgba8_image_t image;
    if (!load_png(argv[4 + t % images], image)) return 1;
    const uint32_t crop = image.width < image.height ? image.width : image.height;
    const uint32_t x0 = (image.width - crop) / 2, y0 = (image.height - crop) / 2;
    std::vector<uint8_t> tile(size_t(tile_side) * tile_side * 4);
    stbir_resize_uint8(image.texels.data() + (size_t(y0) * image.width + x0) * 4, int(crop), int(crop),
                       int(image.width * 4), tile.data(), int(tile_side), int(tile_side), 0, 4);
    const uint32_t tx = t % tiles_per_side, ty = t / tiles_per_side;
    for (uint32_t y = 0; y < tile_side; ++y)
      std::memcpy(&mosaic[((size_t(ty) * tile_side + y) * side + tx * tile_side) * 4], &tile[size_t(y) * tile_side * 4],
                  tile_side * 4);
  }
  for (size_t i = 0; i < size_t(side) * side; ++i) mosaic[i * 4 + 3] = 255;
  if (!stbi_write_png(argv[2], int(side), int(side), 4, mosaic.data(), int(side * 4))) return 1;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const double a = 0.5 + 0.5 * std::sin(x * 0.013) * std::cos(y * 0.021 + x * 0.004);
      mosaic[(size_t(y) * side + x) * 4 + 3] = uint8_t(std::floor(a * 255.0 + 0.5));
    }
  return stbi_write_png(argv[3], int(side), int(side), 4, mosaic.data(), int(side * 4)) ? 0 : 1;
}

int measure_ours(int argc, char** argv) {
  if (argc != 6) return 2;
  rgba8_image_t image;
  const format_name_t* format = find_format(argv[3]);
  if (!format || !load_png(argv[2], image)) return 2;
  std::vector<float> texels(image.texels.size());
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = float(image.texels[i]) / 255.0f;
  texkit_settings_t settings;
  settings.format = format->format;
  settings.bc7_mode_mask = format->bc7_mode_mask;
  settings.thread_count = uint32_t(std::atoi(argv[4]));
  settings.effort = std::string(argv[5]) == "best" ? texkit_effort_t::best : texkit_effort_t::default_effort;
  const texkit_level_t level{image.width, image.height, texels.data()};
  std::vector<uint8_t> out(texkit_level_bytes(format->format, image.width, image.height));
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (texkit_encode_levels(&level, 1, settings, out.data(), out.size()) != texkit_ok) return 1;
    const double s = seconds_since(start);
    best = s < best ? s : best;
  }
  std::printf("texkit %s threads=%s effort=%s: %.3f dB, %.2f Mpix/s\n", argv[3], argv[4], argv[5],
              blocks_psnr(image, *format, out.data(), out.size()), double(image.width) * image.height / best / 1e6);
  return 0;
}

int measure_memory(int argc, char** argv) {
  if (argc != 4) return 2;
  const uint32_t side = uint32_t(std::atoi(argv[2]));
  const format_name_t* format = find_format(argv[3]);
  if (!format || side == 0) return 2;
  std::vector<std::vector<float>> chain;
  std::vector<texkit_level_t> levels;
  uint64_t chain_bytes = 0;
  for (uint32_t s = side;; s = s / 2) {
    chain.emplace_back(size_t(s) * s * 4);
    std::vector<float>& texels = chain.back();
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = float(((i * 2654435761u) >> 24) & 0xFF) / 255.0f;
    chain_bytes += texels.size() * sizeof(float);
    if (s == 1) break;
  }
  uint32_t s = side;
  for (const std::vector<float>& texels : chain) {
    levels.push_back({s, s, texels.data()});
    s = s / 2;
  }
  texkit_settings_t settings;
  settings.format = format->format;
  const uint64_t out_bytes = texkit_chain_bytes(format->format, levels.data(), uint32_t(levels.size()));
  std::vector<uint8_t> out(out_bytes, 0);
  const auto start = std::chrono::steady_clock::now();
  if (texkit_encode_levels(levels.data(), uint32_t(levels.size()), settings, out.data(), out.size()) != texkit_ok)
    return 1;
  const double seconds = seconds_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mib = 1024.0 * 1024.0;
  std::printf("texkit %s %u² chain: peak RSS %.0f MiB, chain %.0f MiB + output %.0f MiB = %.0f MiB (%.1f s)\n", argv[3],
              side, double(usage.ru_maxrss) * 1024.0 / mib, double(chain_bytes) / mib, double(out_bytes) / mib,
              double(chain_bytes + out_bytes) / mib, seconds);
  return 0;
}

int score_dds(int argc, char** argv) {
  if (argc != 5) return 2;
  rgba8_image_t image;
  const format_name_t* format = find_format(argv[4]);
  if (!format || !load_png(argv[2], image)) return 2;
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  texkit_dds_info_t info;
  if (!texkit_dds_read(file.data(), file.size(), info) || info.width != image.width || info.height != image.height) {
    std::fprintf(stderr, "%s: not a DDS file of the image's size that texkit reads\n", argv[3]);
    return 1;
  }
  std::printf("%.3f\n", blocks_psnr(image, *format, file.data() + info.header_bytes, file.size() - info.header_bytes));
  return 0;
}

}  // namespace
}  // namespace zarun::bench

int main(int argc, char** argv) {
  using namespace zarun::bench;
  const std::string command = argc > 1 ? argv[1] : "";
  int result = 2;
  if (command == "mosaic") result = make_mosaic(argc, argv);
  if (command == "ours") result = measure_ours(argc, argv);
  if (command == "score") result = score_dds(argc, argv);
  if (command == "memory") result = measure_memory(argc, argv);
  if (result == 2) std::fprintf(stderr, "usage: see the head of texkit_anchors.cpp\n");
  return result;
}
