// The quality and speed measures of texkit's encoders, and the shared steps
// of bench/texkit/anchors.sh (not part of the build's tests):
//   texkit_anchors mosaic <out_rgb.png> <out_rgba.png> <image>...
//       centre-crops each image to a square, resizes it to 512² with
//       stb_image_resize and tiles the images (repeated in order) into a
//       2048² mosaic; the RGBA variant gets a smooth alpha pattern.
//   texkit_anchors ours <image.png> <bc1|bc3|bc4|bc5|bc7rgb|bc7rgba> <threads> <default|best>
//       encodes the image with texkit, best of three runs; prints the PSNR
//       over the channels the format keeps and the speed (in processor
//       time for one thread, as bc7enc reports its own; wall time for more).
//   texkit_anchors memory <side> <bc1|bc3|bc4|bc5>
//       encodes a generated side² float chain on every processor and prints
//       the peak resident size against the chain plus the output: texkit
//       encodes from the caller's levels and keeps no float copy.
//   texkit_anchors score <image.png> <file.dds> <bc1|bc3|bc4|bc5>
//       decodes level 0 of a DDS file (an anchor's output) with texkit's
//       decoders and prints its PSNR against the image.
//   texkit_anchors bc6h <mosaic_rgb.png>
//       BC6H UF16 without an outside anchor, single thread: on an HDR
//       reference made from the mosaic, the default effort's log2-RMSE and
//       speed against the best effort's; on the mosaic itself (values
//       v / 255), the PSNR of the BC6H result read back as 8 bits (rounded)
//       beside our BC1's.
#include <sys/resource.h>

#include <algorithm>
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
    const run_timer_t timer{settings.thread_count == 1};
    if (texkit_encode_levels(&level, 1, settings, out.data(), out.size()) != texkit_ok) return 1;
    const double s = timer.seconds();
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


// The HDR reference: the mosaic's sRGB values made linear and scaled by
// 2^(12·x / width − 6) (2^-6 at the left edge to 2^6 at the right), its top
// tile row replaced by a sky: a vertical gradient from a deep blue to a pale
// horizon with a sun disc 4096 times as bright as the sky around it. RGB
// floats, A 1.
std::vector<float> hdr_reference(const rgba8_image_t& mosaic) {
  const uint32_t w = mosaic.width, h = mosaic.height, sky_rows = h / tiles_per_side;
  std::vector<float> texels(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float* out = &texels[(size_t(y) * w + x) * 4];
      out[3] = 1.0f;
      if (y < sky_rows) {
        const float f = float(y) / float(sky_rows);
        const float zenith[3] = {0.10f, 0.22f, 0.65f}, horizon[3] = {0.75f, 0.85f, 1.0f};
        const float dx = float(x) - 0.75f * float(w), dy = float(y) - 0.45f * float(sky_rows);
        const float sun = dx * dx + dy * dy < 40.0f * 40.0f ? 4096.0f : 1.0f;
        for (uint32_t c = 0; c < 3; ++c) out[c] = sun * (zenith[c] + (horizon[c] - zenith[c]) * f);
        continue;
      }
      const float scale = std::exp2(12.0f * float(x) / float(w) - 6.0f);
      for (uint32_t c = 0; c < 3; ++c) {
        const float v = float(mosaic.texels[(size_t(y) * w + x) * 4 + c]) / 255.0f;
        const float linear = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        out[c] = linear * scale;
      }
    }
  return texels;
}

// log2-RMSE over R, G, B with both sides floored at 2^-14.
double log2_rmse(const std::vector<float>& reference, const std::vector<float>& decoded) {
  double sum = 0;
  size_t count = 0;
  const float floor_value = std::exp2(-14.0f);
  for (size_t i = 0; i < reference.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = std::log2(std::max(reference[i], floor_value)) - std::log2(std::max(decoded[i], floor_value));
    sum += d * d;
    ++count;
  }
  return std::sqrt(sum / double(count));
}

// Encodes `texels` as BC6H single-threaded; the seconds of the fastest of
// `runs`, the blocks in `out`.
double encode_bc6h(uint32_t w, uint32_t h, const std::vector<float>& texels, texkit_effort_t effort, int runs,
                   std::vector<uint8_t>& out) {
  texkit_settings_t settings;
  settings.format = texkit_format_t::bc6h_uf16;
  settings.thread_count = 1;
  settings.effort = effort;
  const texkit_level_t level{w, h, texels.data()};
  out.assign(texkit_level_bytes(settings.format, w, h), 0);
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const run_timer_t timer{true};
    if (texkit_encode_levels(&level, 1, settings, out.data(), out.size()) != texkit_ok) return -1;
    best = std::min(best, timer.seconds());
  }
  return best;
}

int measure_bc6h(int argc, char** argv) {
  if (argc != 3) return 2;
  rgba8_image_t mosaic;
  if (!load_png(argv[2], mosaic)) return 2;
  const uint32_t w = mosaic.width, h = mosaic.height;
  const double pixels = double(w) * h;
  const std::vector<float> hdr = hdr_reference(mosaic);
  std::vector<uint8_t> blocks;
  std::vector<float> decoded(hdr.size());
  double log_rmse[2], speed[2];
  for (int e = 0; e < 2; ++e) {
    const texkit_effort_t effort = e ? texkit_effort_t::best : texkit_effort_t::default_effort;
    const double seconds = encode_bc6h(w, h, hdr, effort, e ? 1 : 3, blocks);
    if (seconds < 0 ||
        !texkit_decode_level_f32(texkit_format_t::bc6h_uf16, w, h, blocks.data(), blocks.size(), decoded.data()))
      return 1;
    log_rmse[e] = log2_rmse(hdr, decoded);
    speed[e] = pixels / seconds / 1e6;
    std::printf("texkit bc6h HDR reference threads=1 effort=%s: log2-RMSE %.4f, %.3f Mpix/s\n", e ? "best" : "default",
                log_rmse[e], speed[e]);
  }
  std::printf("texkit bc6h default against best: log2-RMSE ratio %.3f, speed ratio %.1f\n", log_rmse[0] / log_rmse[1],
              speed[0] / speed[1]);
  // The LDR mosaic through BC6H, read back as 8 bits rounded to nearest.
  std::vector<float> ldr(size_t(w) * h * 4);
  for (size_t i = 0; i < ldr.size(); ++i) ldr[i] = float(mosaic.texels[i]) / 255.0f;
  if (encode_bc6h(w, h, ldr, texkit_effort_t::default_effort, 1, blocks) < 0 ||
      !texkit_decode_level_f32(texkit_format_t::bc6h_uf16, w, h, blocks.data(), blocks.size(), decoded.data()))
    return 1;
  std::vector<uint8_t> bytes(decoded.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(std::floor(std::min(1.0f, std::max(0.0f, decoded[i])) * 255.0f + 0.5f));
  const double bc6h_psnr = texkit_compare_rgba8(mosaic.texels.data(), bytes.data(), uint64_t(w) * h, 0x7).psnr;
  std::vector<uint8_t> bc1(texkit_level_bytes(texkit_format_t::bc1, w, h));
  texkit_settings_t settings;
  settings.format = texkit_format_t::bc1;
  settings.thread_count = 1;
  const texkit_level_t level{w, h, ldr.data()};
  if (texkit_encode_levels(&level, 1, settings, bc1.data(), bc1.size()) != texkit_ok) return 1;
  const double bc1_psnr = blocks_psnr(mosaic, *find_format("bc1"), bc1.data(), bc1.size());
  std::printf("texkit bc6h LDR mosaic as 8 bits: %.3f dB, bc1 %.3f dB, difference %.2f dB\n", bc6h_psnr, bc1_psnr,
              bc6h_psnr - bc1_psnr);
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
  if (command == "bc6h") result = measure_bc6h(argc, argv);
  if (result == 2) std::fprintf(stderr, "usage: see the head of texkit_anchors.cpp\n");
  return result;
}
