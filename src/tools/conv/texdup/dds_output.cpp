#include "dds_output.h"

#include <cstdlib>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_reason.h"
#include "texkit/dds_header.h"
#include "texkit/format_table.h"

namespace zarun {

namespace {

// A condition of a row: the value it needs, or any.
enum : int8_t { any = -1, no = 0, yes = 1 };

struct destination_row_t {
  int8_t normal_map;
  int8_t hdr;
  int8_t nocompress;
  int8_t pixel_format;  // tga_pixel_format_t, or any
  int8_t console;
  int8_t quality;
  bool refused;
  dds_destination_t destination;
};

// The destination table, first match wins. The BC7 mode masks are those of
// the console formats: all six modes for colour with alpha, the four
// opaque-friendly ones for colour when the quality is high. BC1 may use its
// 1-bit alpha but with a threshold of 0 no texel becomes transparent.
constexpr destination_row_t destination_rows[] = {
    {yes, any, any, any, any, any, false, {texkit_format_t::bc5, false, 0, false}},
    {any, yes, any, any, yes, any, false, {texkit_format_t::bc6h_uf16, false, 0, false}},
    {any, yes, any, any, no, any, false, {texkit_format_t::r9g9b9e5, false, 0, false}},
    {any, any, yes, tga_format_color32, any, any, false, {texkit_format_t::b8g8r8a8, true, 0, false}},
    {any, any, yes, tga_format_color24, any, any, false, {texkit_format_t::b8g8r8x8, true, 0, false}},
    {any, any, yes, tga_format_grey, any, any, false, {texkit_format_t::r8, false, 0, false}},
    {any, any, any, tga_format_color32, yes, any, false, {texkit_format_t::bc7, true, 0x3F, false}},
    {any, any, any, tga_format_color32, no, any, false, {texkit_format_t::bc3, true, 0x3F, false}},
    {any, any, any, tga_format_color24, yes, yes, false, {texkit_format_t::bc7, true, 0x0F, true}},
    {any, any, any, tga_format_color24, any, any, false, {texkit_format_t::bc1, true, 0x0F, true}},
    {any, any, any, tga_format_grey, any, any, false, {texkit_format_t::bc4, false, 0, false}},
    {any, any, any, tga_format_grey_alpha, any, any, true, {}},
};

bool matches(int8_t condition, uint32_t value) { return condition == any || uint32_t(condition) == value; }

// Texels of a level.
uint64_t texels_of(uint32_t width, uint32_t height) { return uint64_t(width) * height; }

// The DDS of one image: the header, then the levels as texkit encoded them,
// in one heap block that the memory file handed to the writer reads.
struct dds_buffer_t {
  ~dds_buffer_t() { std::free(bytes); }
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

// Encodes the chain straight into the buffer behind the header. The level
// views point into the caller's levels: nothing of the float chain is
// copied. A level whose float count does not fit its size is a bad chain.
int encode_into(const prepared_image_t& image, const texkit_settings_t& settings, dds_buffer_t& dds,
                bool& out_of_memory) {
  out_of_memory = false;
  texkit_level_t levels[texkit_max_levels];
  const uint64_t count = image.levels.size();
  if (count == 0 || count > texkit_max_levels) return texkit_error_bad_chain;
  uint32_t width = image.width, height = image.height;
  for (uint64_t i = 0; i < count; ++i) {
    if (image.levels[i].size() != texels_of(width, height) * 4) return texkit_error_bad_chain;
    levels[i] = {width, height, image.levels[i].data()};
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  const uint32_t level_count = uint32_t(count);
  const uint64_t payload = texkit_chain_bytes(settings.format, levels, level_count);
  // texkit says why it cannot encode this chain into this format.
  if (payload == 0) return texkit_encode_levels(levels, level_count, settings, nullptr, 0);
  dds.size = texkit_dds_dx10_header_bytes + payload;
  dds.bytes = static_cast<uint8_t*>(std::malloc(dds.size));
  if (dds.bytes == nullptr) {
    out_of_memory = true;
    return texkit_ok;
  }
  return texkit_encode_levels(levels, level_count, settings, dds.bytes + texkit_dds_dx10_header_bytes, payload);
}

}  // namespace

bool dds_choose_destination(const texture_convert_options_t& options, tga_pixel_format_t pixel_format,
                            bool console, dds_destination_t& destination) {
  for (const destination_row_t& row : destination_rows) {
    if (!matches(row.normal_map, options.normal_map != 0) || !matches(row.hdr, options.hdr != 0) ||
        !matches(row.nocompress, options.nocompress != 0) || !matches(row.pixel_format, pixel_format) ||
        !matches(row.console, console) || !matches(row.quality, options.quality != 0)) {
      continue;
    }
    if (row.refused) return false;
    destination = row.destination;
    return true;
  }
  return false;
}

bool compress_and_save_dds(rcfs_device_t& device, hashed_cache_t* cache, const prepared_image_t& image,
                           const char* image_path, const char* output_path, const texture_convert_options_t& options) {
  dds_destination_t destination;
  if (!dds_choose_destination(options, image.pixel_format, target_console, destination)) {
    msg_error("%s: Texdup does not support a two-channel format with red and alpha channels.", image_path);
    return false;
  }
  texkit_settings_t settings;
  settings.format = destination.format;
  settings.srgb = destination.srgb_unless_linear && options.linear == 0;
  settings.bc7_mode_mask = destination.bc7_mode_mask;
  settings.bc1_alpha_allowed = destination.bc1_alpha_allowed;
  settings.bc1_alpha_threshold = 0;
  settings.effort = texkit_effort_t::default_effort;
  settings.thread_count = 0;

  dds_buffer_t dds;
  bool out_of_memory = false;
  const int code = encode_into(image, settings, dds, out_of_memory);
  if (code != texkit_ok) {
    msg_error("%s: Failed converting texture with error %d.", image_path, code);
    return false;
  }
  if (out_of_memory) {
    msg_error("%s: Failed creating temporary mem file.", image_path);
    return false;
  }
  const texkit_format_info_t& info = texkit_format_info(settings.format);
  texkit_dds_write_header(settings.srgb ? info.dxgi_srgb : info.dxgi_unorm, image.width, image.height,
                          uint32_t(image.levels.size()), dds.bytes);
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, dds.bytes, dds.size, "<mem-file>")) {
    // Saving the texture reports this one code, whatever went wrong.
    msg_error("%s: Failed saving texture with error %d.", image_path, 28);
    return false;
  }

  return dds_put_in_place(device, cache, file.get(), image_path, output_path);
}

bool dds_put_in_place(rcfs_device_t& device, hashed_cache_t* cache, file_t* built, const char* image_path,
                      const char* output_path) {
  converter_output_fault_t fault;
  if (!converter_replace_output(device, output_path, built, fault)) {
    if (fault.stage == converter_output_failure_t::open) {
      msg_error("%s: Failed to create file.", output_path);
    } else {
      msg_error("%s: Failed to write file %s.", image_path, fault.location.c_str());
    }
    fs_reason_report();
    return false;
  }
  // The entry gets what was built here, not the file at the output path:
  // another process may have written that output since.
  if (cache != nullptr && cache->cache_device != nullptr) {
    (void)cache->store_item(*device.cache_device(), output_path, built);
  }
  return true;
}

bool dds_apply_cache_hit(rcfs_device_t& device, hashed_cache_t& cache, const char* output_path) {
  converter_output_fault_t fault;
  if (cache.open_entry == nullptr || !converter_replace_output(device, output_path, cache.open_entry.get(), fault)) {
    if (fault.stage == converter_output_failure_t::open) {
      msg_error("%s: failed to open target system location.", output_path);
    } else {
      msg_error("%s: copy operation failed.", output_path);
    }
    fs_reason_report();
    return false;
  }
  msg_debug("%s: applied from cache file \"%s\".", output_path, cache.entry_path.c_str());
  return true;
}

}  // namespace zarun
