#pragma once
// texobj_record_t: a parsed texture-object definition (a ".tobj" text).
//
// Its first 40 bytes are a packed block with fixed byte positions: the texture
// converter copies them byte for byte into the binary texture object, so they
// are kept as bytes and written field by field (never by copying a struct).
// The fields behind the block are ordinary members.
//
// The caller constructs a record (names empty, no steps) and owns it;
// texobj_parse_file (texobj_parse.h) resets it to the defaults before it
// parses.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

inline constexpr uint32_t texobj_block_size = 40;
inline constexpr uint32_t texobj_map_name_count = 7;
// Slot 0 holds the one image of a 1d, 2d or 3d map; slots 1 to 6 the six
// faces of a cube map in the order they were written.
inline constexpr uint32_t texobj_cube_first_slot = 1;

// Byte positions of the named fields of the block. Every byte not named here
// is reserved and stays 0.
enum texobj_at_t : uint8_t {
  texobj_at_version = 0,     // u32, little-endian: the format word of the payload
  texobj_at_fixed_20 = 20,   // always 1
  texobj_at_bias = 22,       // low 8 bits of the bias statement's integer
  texobj_at_map_type = 24,   // texobj_map_type_t
  texobj_at_min_filter = 26, // 0 nearest, 1 linear, 3 not given
  texobj_at_mag_filter = 27, // 0 nearest, 1 linear, 3 not given
  texobj_at_mip_filter = 28, // 1 trilinear, 2 no mipmaps, 3 not given
  texobj_at_addr_u = 30,     // texobj_addr_mode_t, one byte for each of u, v, w
  texobj_at_addr_v = 31,
  texobj_at_addr_w = 32,
  texobj_at_nocompress = 33,     // 1: the texture stays uncompressed
  texobj_at_noanisotropic = 35,  // 1: anisotropic filtering is off
  texobj_at_fixed_37 = 37,       // always 1
  texobj_at_color_space = 38,    // 0 sRGB, 1 linear, 0x71 not given
};

// One named field of the block: where it lies, how many bytes it takes
// (little-endian) and its value before any statement.
struct texobj_field_t {
  const char* name;
  uint8_t at;
  uint8_t size;
  uint32_t default_value;
};

// Every named field, in block order. The defaults of the record are this
// table; reserved bytes are 0.
inline constexpr texobj_field_t texobj_fields[] = {
    {"version", texobj_at_version, 4, 0x70B10A01u},
    {"fixed_20", texobj_at_fixed_20, 1, 1},
    {"bias", texobj_at_bias, 1, 0},
    {"map_type", texobj_at_map_type, 1, 0},
    {"min_filter", texobj_at_min_filter, 1, 3},
    {"mag_filter", texobj_at_mag_filter, 1, 3},
    {"mip_filter", texobj_at_mip_filter, 1, 3},
    {"addr_u", texobj_at_addr_u, 1, 0},
    {"addr_v", texobj_at_addr_v, 1, 0},
    {"addr_w", texobj_at_addr_w, 1, 0},
    {"nocompress", texobj_at_nocompress, 1, 0},
    {"noanisotropic", texobj_at_noanisotropic, 1, 0},
    {"fixed_37", texobj_at_fixed_37, 1, 1},
    {"color_space", texobj_at_color_space, 1, 0x71},
};

enum texobj_map_type_t : uint8_t {
  texobj_map_none = 0,
  texobj_map_1d = 1,
  texobj_map_2d = 2,
  texobj_map_3d = 4,
  texobj_map_cube = 5,
};

enum texobj_filter_t : uint8_t {
  texobj_filter_nearest = 0,
  texobj_filter_linear = 1,
  texobj_filter_trilinear = 1,   // mip filter
  texobj_filter_no_mips = 2,     // mip filter
  texobj_filter_not_given = 3,
};

enum texobj_addr_mode_t : uint8_t {
  texobj_addr_repeat = 0,
  texobj_addr_clamp = 1,
  texobj_addr_clamp_to_edge = 2,
  texobj_addr_clamp_to_border = 3,
  texobj_addr_mirror = 4,
  texobj_addr_mirror_clamp = 5,
  texobj_addr_mirror_clamp_to_edge = 6,
};

enum texobj_color_space_t : uint8_t {
  texobj_color_space_srgb = 0,
  texobj_color_space_linear = 1,
  texobj_color_space_not_given = 0x71,
};

enum texobj_usage_t : uint32_t {
  texobj_usage_default = 0,
  texobj_usage_ts_normal = 1,
  texobj_usage_ui = 2,
  texobj_usage_data = 3,
  texobj_usage_projected = 4,
};

enum texobj_mipgen_kind_t : uint32_t {
  texobj_mipgen_alpha = 0,       // parameter: texobj_alpha_method_t
  texobj_mipgen_alphaspec = 1,   // parameter: texobj_alpha_method_t
  texobj_mipgen_sharpen = 2,     // parameter: the strength, f32
  texobj_mipgen_normal_fade = 3, // parameter: the weight, f32
  texobj_mipgen_color_fade = 4,  // parameter: the first affected mip level, u32; color
};

enum texobj_alpha_method_t : uint32_t {
  texobj_alpha_distribute = 0,
  texobj_alpha_pyramid = 1,
  texobj_alpha_area = 2,
};

inline constexpr uint8_t texobj_aniso_not_given = 0xFF;

// One mipmap-generation step.
struct mipgen_command_t {
  uint32_t kind = 0;       // texobj_mipgen_kind_t
  uint32_t parameter = 0;  // u32 or the bits of an f32, by kind
  uint8_t color[3] = {};   // red, green, blue of a colour fade; 0 otherwise

  // The parameter read as / set from an f32 (sharpen, normal fade).
  float parameter_float() const;
  void set_parameter_float(float value);
};

struct texobj_record_t {
  uint8_t block[texobj_block_size] = {};
  string_dyn_t map_names[texobj_map_name_count];
  uint32_t usage = texobj_usage_default;  // texobj_usage_t
  array_dyn_t<mipgen_command_t> mipgen;   // in the order of the text
  uint8_t quality = 0;                    // 1 high, 0 low
  uint8_t aniso = texobj_aniso_not_given; // 1 to 16, or 0xFF when not given

  // The one-byte field at `at`.
  uint8_t get(texobj_at_t at) const { return block[at]; }
  void set(texobj_at_t at, uint8_t value) { block[at] = value; }
  // The format word (bytes 0-3, little-endian).
  uint32_t version() const;
};

// Sets every field to its default: the block from texobj_fields (reserved
// bytes 0), every name emptied, usage 0, no steps, quality 0, aniso 0xFF.
void texobj_record_reset(texobj_record_t& record);

}  // namespace zarun
