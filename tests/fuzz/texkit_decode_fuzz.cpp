// Fuzz target: texkit's decoders and DDS reader on arbitrary bytes. The
// input is read as a DDS file (and, when the reader accepts it, every level
// is decoded); then the first two bytes choose a level size and the rest is
// decoded as one level of every format. A read outside the input is an ASan
// report; a level the reader accepts that a decoder then refuses traps.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_allocation_limit.h"
#include "texkit/dds_header.h"
#include "texkit/texkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  texkit_dds_info_t info;
  if (texkit_dds_read(data, size, info)) {
    if (info.header_bytes + info.payload_bytes > size) __builtin_trap();
    uint64_t offset = info.header_bytes;
    uint32_t width = info.width, height = info.height;
    for (uint32_t level = 0; level < info.level_count; ++level) {
      const uint64_t bytes = texkit_level_bytes(info.format, width, height);
      // Decode only levels of a size a test image has; the reader has already
      // checked that the data is there.
      if (uint64_t(width) * height <= 65536) {
        std::unique_ptr<float[]> texels(new float[uint64_t(width) * height * 4]);
        const bool decoded =
            texkit_decode_level_f32(info.format, width, height, data + offset, size - offset, texels.get());
        if (!decoded) __builtin_trap();
      }
      offset += bytes;
      width = width / 2 > 0 ? width / 2 : 1;
      height = height / 2 > 0 ? height / 2 : 1;
    }
  }
  if (size < 2) return 0;
  const uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  std::unique_ptr<uint8_t[]> rgba(new uint8_t[uint64_t(width) * height * 4]);
  std::unique_ptr<float[]> texels(new float[uint64_t(width) * height * 4]);
  for (uint32_t f = 0; f < texkit_format_count; ++f) {
    const texkit_format_t format = texkit_format_t(f);
    const bool enough = texkit_level_bytes(format, width, height) <= size - 2;
    texkit_decode_level_rgba8(format, width, height, data + 2, size - 2, rgba.get());
    if (texkit_decode_level_f32(format, width, height, data + 2, size - 2, texels.get()) && !enough)
      __builtin_trap();
  }
  return 0;
}
