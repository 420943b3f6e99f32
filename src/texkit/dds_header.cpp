// DDS header writer and reader. The header is a table of fields: each row
// names an offset and what goes there, so the layout reads as one list.
#include "texkit/dds_header.h"

#include "texkit/format_table.h"

namespace zarun {

namespace {

enum class field_t : uint8_t {
  constant,      // the row's value
  flags,         // 0x1007, plus 0x20000 (mipmap count) for more than one level
  height,
  width,
  level_count,
  caps,          // 0x1000 texture, or 0x401008 complex | texture | mipmap
  dxgi_format,
};

struct row_t {
  uint32_t offset;
  field_t field;
  uint32_t value;
};

constexpr uint32_t magic_dds = 0x20534444;  // "DDS "
constexpr uint32_t fourcc_dx10 = 0x30315844;  // "DX10"

// Offsets not listed hold zero (pitch, depth, reserved words, masks, caps2
// to caps4, misc flags).
constexpr row_t dx10_rows[] = {
    {0, field_t::constant, magic_dds},
    {4, field_t::constant, 124},  // header size
    {8, field_t::flags, 0},
    {12, field_t::height, 0},
    {16, field_t::width, 0},
    {28, field_t::level_count, 0},
    {76, field_t::constant, 32},  // pixel format size
    {80, field_t::constant, 4},   // pixel format flags: four-character code
    {84, field_t::constant, fourcc_dx10},
    {108, field_t::caps, 0},
    {128, field_t::dxgi_format, 0},
    {132, field_t::constant, 3},  // resource dimension: two-dimensional texture
    {140, field_t::constant, 1},  // array size
};

// What the reader requires of a header: (offset, mask, value) with
// (field & mask) == value. Other writers set more flags (linear size, a
// mipmap count of 0 for one level) or fill the pitch; those fields are not
// checked, the mipmap count is read as at least 1.
struct required_t {
  uint32_t offset, mask, value;
};

constexpr required_t dx10_required[] = {
    {0, 0xFFFFFFFF, magic_dds},
    {4, 0xFFFFFFFF, 124},
    {8, 0x1006, 0x1006},  // height, width, pixel format
    {76, 0xFFFFFFFF, 32},
    {80, 0x4, 0x4},
    {84, 0xFFFFFFFF, fourcc_dx10},
    {108, 0x1000, 0x1000},  // texture
    {132, 0xFFFFFFFF, 3},   // two-dimensional
    {140, 0xFFFFFFFF, 1},   // one array element
};

// The legacy header of the R16G16 normal-map files: a plain RGB pixel
// format of 32 bits with 16-bit red and green masks.
constexpr required_t legacy_required[] = {
    {0, 0xFFFFFFFF, magic_dds},
    {4, 0xFFFFFFFF, 124},
    {8, 0x1006, 0x1006},
    {76, 0xFFFFFFFF, 32},
    {80, 0x44, 0x40},  // RGB, no four-character code
    {88, 0xFFFFFFFF, 32},
    {92, 0xFFFFFFFF, 0x0000FFFF},
    {96, 0xFFFFFFFF, 0xFFFF0000},
    {100, 0xFFFFFFFF, 0},
    {104, 0xFFFFFFFF, 0},
};

uint32_t field_value(const row_t& row, uint32_t dxgi, uint32_t width, uint32_t height, uint32_t levels) {
  switch (row.field) {
    case field_t::constant: return row.value;
    case field_t::flags: return levels > 1 ? 0x21007u : 0x1007u;
    case field_t::height: return height;
    case field_t::width: return width;
    case field_t::level_count: return levels;
    case field_t::caps: return levels > 1 ? 0x401008u : 0x1000u;
    case field_t::dxgi_format: return dxgi;
  }
  return 0;
}

uint32_t read32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void write32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The bytes of `levels` levels from width x height down, halving each side
// to at least 1; false when the chain would go past 1x1.
bool chain_bytes(texkit_format_t format, uint32_t width, uint32_t height, uint32_t levels, uint64_t& total) {
  total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    if (i > 0) {
      if (width == 1 && height == 1) return false;
      width = width / 2 > 0 ? width / 2 : 1;
      height = height / 2 > 0 ? height / 2 : 1;
    }
    total += texkit_level_bytes(format, width, height);
  }
  return true;
}

}  // namespace

void texkit_dds_write_header(uint32_t dxgi_format, uint32_t width, uint32_t height, uint32_t level_count,
                             uint8_t out[texkit_dds_dx10_header_bytes]) {
  for (uint32_t i = 0; i < texkit_dds_dx10_header_bytes; ++i) out[i] = 0;
  for (const row_t& row : dx10_rows)
    write32(out + row.offset, field_value(row, dxgi_format, width, height, level_count));
}

bool texkit_dds_read(const uint8_t* data, uint64_t size, texkit_dds_info_t& info) {
  if (!data || size < texkit_dds_legacy_header_bytes) return false;
  info = texkit_dds_info_t{};
  info.height = read32(data + 12);
  info.width = read32(data + 16);
  info.level_count = read32(data + 28);
  if (info.level_count == 0) info.level_count = 1;
  if (info.width == 0 || info.height == 0 || info.level_count > texkit_max_levels) return false;
  const bool dx10 = read32(data + 84) == fourcc_dx10;
  const required_t* rows = dx10 ? dx10_required : legacy_required;
  const uint32_t row_count =
      dx10 ? sizeof(dx10_required) / sizeof(required_t) : sizeof(legacy_required) / sizeof(required_t);
  if (dx10) {
    if (size < texkit_dds_dx10_header_bytes) return false;
    info.dxgi_format = read32(data + 128);
    if (!texkit_format_from_dxgi(info.dxgi_format, info.format)) return false;
    info.header_bytes = texkit_dds_dx10_header_bytes;
  } else {
    info.format = texkit_format_t::r16g16;
    info.header_bytes = texkit_dds_legacy_header_bytes;
  }
  for (uint32_t i = 0; i < row_count; ++i)
    if ((read32(data + rows[i].offset) & rows[i].mask) != rows[i].value) return false;
  if (!chain_bytes(info.format, info.width, info.height, info.level_count, info.payload_bytes)) return false;
  return size - info.header_bytes >= info.payload_bytes;
}

}  // namespace zarun
