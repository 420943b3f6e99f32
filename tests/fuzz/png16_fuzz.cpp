// Fuzz target: read_png16 on arbitrary file contents served from memory,
// then, for images of at most 2^16 texels, the whole normal chain: unpacked,
// downsampled and packed level by level down to 1x1, and the DDS file when
// the sides are powers of two. Nothing may read or write outside its
// buffers, the samples must fill the image exactly, and no level may hold a
// NaN (a texel without direction must have become (0, 0, 1)).
#include <cstdint>
#include <string>

#include "png16_reader.h"
#include "png_normal_map.h"
#include "support/memory_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  test::memory_file_t file("/n.png", std::string(reinterpret_cast<const char*>(data), size));
  image16_t image;
  if (!read_png16(file, image)) return 0;
  if (image.samples.size() != uint64_t(image.width) * image.height * 4) __builtin_trap();
  if (uint64_t(image.width) * image.height > (uint64_t(1) << 16)) return 0;
  normal_level_t level;
  array_dyn_t<uint8_t> packed;
  if (!unpack_normal_map16(image, level) || !pack_normal_level16(level, packed)) return 0;
  while (level.width > 1 || level.height > 1) {
    normal_level_t next;
    if (!downsample_normal_level(level, 0.5f, next) || !pack_normal_level16(next, packed)) return 0;
    for (uint64_t i = 0; i < next.normals.size(); ++i) {
      if (next.normals[i] != next.normals[i]) __builtin_trap();
    }
    level = static_cast<normal_level_t&&>(next);
  }
  array_dyn_t<uint8_t> dds;
  (void)build_normal_map_dds(image, dds);
  return 0;
}
