#pragma once
// texkit: block compression and packing of float RGBA mipmap chains into the
// GPU formats the pc platform uses, decoders for every format it writes, the
// DDS header with the DX10 extension, and the error measures that rate the
// encoders. A leaf library: it includes nothing of the engine and reports
// failure only through result codes.
//
// Every encoded block (or texel) is a pure function of its own texels and the
// settings, so the bytes never depend on the thread count or on timing.

#include <cstddef>
#include <cstdint>

namespace zarun {

enum class texkit_format_t : uint32_t {
  bc1,
  bc3,
  bc4,
  bc5,
  bc6h_uf16,
  bc7,
  b8g8r8a8,
  b8g8r8x8,
  r8,
  r9g9b9e5,
  r16g16,  // decoded only (the 16-bit normal-map files); never encoded
};
constexpr uint32_t texkit_format_count = 11;

// One mip level as the caller holds it: width × height texels of four floats
// (R, G, B, A), top row first. texkit reads it in place and never copies it.
struct texkit_level_t {
  uint32_t width = 0;
  uint32_t height = 0;
  const float* texels = nullptr;
};

// `default_effort` is what the converters use; `best` searches further and is
// meant for tests and benchmarks.
enum class texkit_effort_t : uint32_t { default_effort, best };

struct texkit_settings_t {
  texkit_format_t format = texkit_format_t::bc1;
  bool srgb = false;               // names the _SRGB DXGI variant; the bytes do not change
  uint32_t bc7_mode_mask = 0xFF;   // BC7 only
  bool bc1_alpha_allowed = false;  // BC1: texels with alpha below the threshold become transparent
  float bc1_alpha_threshold = 0;   // in [0, 1]; 0 makes no texel transparent
  texkit_effort_t effort = texkit_effort_t::default_effort;
  uint32_t thread_count = 0;       // 0: the processors the process may run on; 1: the calling thread only
};

// Result codes of texkit_encode_levels.
enum : int {
  texkit_ok = 0,
  texkit_error_bad_chain = 1,        // a zero side, a level that does not halve the previous one, or a short buffer
  texkit_error_format_not_built = 2, // an encoder this library does not have
  texkit_error_out_of_memory = 3,
};

// The most levels a chain may have (a side of 2^19 halves to 1 in 20 levels).
constexpr uint32_t texkit_max_levels = 20;

// Bytes of one level of `format` at the given size (blocks formats round each
// side up to whole 4x4 blocks); 0 for a zero side.
uint64_t texkit_level_bytes(texkit_format_t format, uint32_t width, uint32_t height);

// Bytes of a whole chain, level after level; 0 when the chain is not valid.
uint64_t texkit_chain_bytes(texkit_format_t format, const texkit_level_t* levels, uint32_t level_count);

// Encodes the levels, level 0 first, back to back into `out` (at least
// texkit_chain_bytes). Each level after the first must be max(1, side / 2) of
// the one before. Returns one of the result codes above.
int texkit_encode_levels(const texkit_level_t* levels, uint32_t level_count, const texkit_settings_t& settings,
                         uint8_t* out, uint64_t out_size);

// Decodes one level of `format` into width × height RGBA texels. The 8-bit
// variant serves every format with 8-bit results (all but bc6h_uf16,
// r9g9b9e5 and r16g16); the float variant serves every format (8-bit results
// as v / 255, r16g16 as v / 65535 in R and G with B 0 and A 1, bc6h_uf16 as
// its half values with A 1). False when the format has
// no decoder here or `size` is short.
bool texkit_decode_level_rgba8(texkit_format_t format, uint32_t width, uint32_t height, const uint8_t* data,
                               uint64_t size, uint8_t* rgba);
bool texkit_decode_level_f32(texkit_format_t format, uint32_t width, uint32_t height, const uint8_t* data,
                             uint64_t size, float* rgba);

// Decodes one 4x4 block of a block format (bc1, bc3, bc4, bc5, bc7) into 16
// RGBA texels, rows first. BC4 gives (r, 0, 0, 255), BC5 (r, g, 0, 255). False
// for other formats.
bool texkit_decode_block(texkit_format_t format, const uint8_t* block, uint8_t rgba[64]);

}  // namespace zarun
