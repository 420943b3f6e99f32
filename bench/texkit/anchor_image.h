#pragma once
// Shared by the anchor programs: an RGBA8 image from a PNG, the channels a
// format keeps, and the PSNR of a format's decoded blocks against the input.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "texkit/image_metrics.h"
#include "texkit/texkit.h"

namespace zarun::bench {

struct rgba8_image_t {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> texels;
};

bool load_png(const char* path, rgba8_image_t& image);

struct format_name_t {
  const char* name;
  texkit_format_t format;
  uint32_t channels;  // mask of the channels the format keeps
  uint32_t bc7_mode_mask = 0;
};

inline const format_name_t* find_format(const std::string& name) {
  static const format_name_t names[] = {
      {"bc1", texkit_format_t::bc1, 0x7},
      {"bc3", texkit_format_t::bc3, 0xF},
      {"bc4", texkit_format_t::bc4, 0x1},
      {"bc5", texkit_format_t::bc5, 0x3},
      {"bc7", texkit_format_t::bc7, 0xF, 0xFF},  // scores any BC7 file (the anchor's)
      {"bc7rgb", texkit_format_t::bc7, 0x7, 0x0F},
      {"bc7rgba", texkit_format_t::bc7, 0xF, 0x3F},
  };
  for (const format_name_t& n : names)
    if (name == n.name) return &n;
  return nullptr;
}

// PSNR of `blocks` (level 0 of `format`) against the input.
inline double blocks_psnr(const rgba8_image_t& input, const format_name_t& format, const uint8_t* blocks,
                          uint64_t size) {
  std::vector<uint8_t> decoded(input.texels.size());
  if (!texkit_decode_level_rgba8(format.format, input.width, input.height, blocks, size, decoded.data())) return -1;
  return texkit_compare_rgba8(input.texels.data(), decoded.data(), uint64_t(input.width) * input.height,
                              format.channels)
      .psnr;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds the process has used. bc7enc reports its encoding time
// in these (other work on the machine does not count), so single-threaded
// runs here are measured the same way; runs on several threads keep the
// wall time.
inline double processor_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Times one run: processor time for a single thread, wall time otherwise.
struct run_timer_t {
  bool single_thread;
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double processor = processor_seconds();
  double seconds() const { return single_thread ? processor_seconds() - processor : seconds_since(wall); }
};

}  // namespace zarun::bench
