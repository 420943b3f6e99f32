#pragma once
// The DDS file header: the writer of the 148-byte header with the DX10
// extension that every texkit file carries, and a reader of that header and
// of the legacy 128-byte R16G16 header of the normal-map files (for tests,
// benchmarks and fuzzing).

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

constexpr uint32_t texkit_dds_dx10_header_bytes = 148;
constexpr uint32_t texkit_dds_legacy_header_bytes = 128;

// Writes the DX10 header of a two-dimensional texture.
void texkit_dds_write_header(uint32_t dxgi_format, uint32_t width, uint32_t height, uint32_t level_count,
                             uint8_t out[texkit_dds_dx10_header_bytes]);

struct texkit_dds_info_t {
  texkit_format_t format = texkit_format_t::bc1;
  uint32_t dxgi_format = 0;  // as stored (0 for the legacy header)
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t level_count = 0;
  uint32_t header_bytes = 0;  // where level 0 starts
  uint64_t payload_bytes = 0; // the levels' bytes the header implies
};

// Reads a DX10 header of a format texkit knows, or the legacy R16G16 header.
// False when the data is too short for the header or for the levels it
// announces, or when a field that decides the layout (magic, sizes, pixel
// format, dimension, array size, the flags of height, width and pixel
// format) is not one these files use. Other writers' extra flags and a
// mipmap count of 0 (one level) are accepted.
bool texkit_dds_read(const uint8_t* data, uint64_t size, texkit_dds_info_t& info);

}  // namespace zarun
