// The format table: one row per texkit format, in the enum's order.
#include "texkit/format_table.h"

namespace zarun {

namespace {

// DXGI codes from the published DXGI_FORMAT enumeration. R16G16_UNORM (35) is
// listed for completeness; its files carry the legacy header instead.
constexpr texkit_format_info_t format_rows[texkit_format_count] = {
    {texkit_format_t::bc1, 71, 72, 4, 8, true},
    {texkit_format_t::bc3, 77, 78, 4, 16, true},
    {texkit_format_t::bc4, 80, 80, 4, 8, true},
    {texkit_format_t::bc5, 83, 83, 4, 16, true},
    {texkit_format_t::bc6h_uf16, 95, 95, 4, 16, true},
    {texkit_format_t::bc7, 98, 99, 4, 16, true},
    {texkit_format_t::b8g8r8a8, 87, 91, 1, 4, true},
    {texkit_format_t::b8g8r8x8, 88, 93, 1, 4, true},
    {texkit_format_t::r8, 61, 61, 1, 1, true},
    {texkit_format_t::r9g9b9e5, 67, 67, 1, 4, true},
    {texkit_format_t::r16g16, 35, 35, 1, 4, false},
};

constexpr bool rows_in_enum_order() {
  for (uint32_t i = 0; i < texkit_format_count; ++i)
    if (uint32_t(format_rows[i].format) != i) return false;
  return true;
}
static_assert(rows_in_enum_order(), "format rows must follow texkit_format_t");

}  // namespace

const texkit_format_info_t& texkit_format_info(texkit_format_t format) {
  const uint32_t index = uint32_t(format);
  return format_rows[index < texkit_format_count ? index : 0];
}

bool texkit_format_from_dxgi(uint32_t dxgi, texkit_format_t& format) {
  for (const texkit_format_info_t& row : format_rows) {
    if (row.format == texkit_format_t::r16g16) continue;
    if (row.dxgi_unorm == dxgi || row.dxgi_srgb == dxgi) {
      format = row.format;
      return true;
    }
  }
  return false;
}

}  // namespace zarun
