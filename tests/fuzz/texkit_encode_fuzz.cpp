// Fuzz target: texkit's encoders on a small float image made from the input:
// the first two bytes give the size (1 to 16 each side), the next byte the
// thread count and effort, then every texel channel is four input bytes
// taken as a float's bits (so NaN, infinities, huge, tiny and negative
// values all occur; missing bytes repeat the input). The chain halves down
// to 1x1 by picking every other texel. Each built format is encoded and
// decoded; a failed encode, a decoded BC1 texel that is not opaque, a BC3
// colour block that decodes differently under the BC1 rule, or different
// bytes from a single-threaded run traps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_allocation_limit.h"
#include "texkit/texkit.h"

namespace {

struct level_t {
  uint32_t width, height;
  std::vector<float> texels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  if (size < 3) return 0;
  const uint32_t width = 1 + data[0] % 16, height = 1 + data[1] % 16;
  const uint32_t threads = 1 + (data[2] & 3);
  const texkit_effort_t effort = data[2] & 4 ? texkit_effort_t::best : texkit_effort_t::default_effort;
  const uint8_t* values = data + 3;
  const size_t value_bytes = size - 3;
  std::vector<level_t> chain(1);
  chain[0] = {width, height, std::vector<float>(size_t(width) * height * 4)};
  for (size_t i = 0; i < chain[0].texels.size(); ++i) {
    uint8_t bits[4] = {0, 0, 0, 0};
    for (size_t b = 0; b < 4 && value_bytes > 0; ++b) bits[b] = values[(i * 4 + b) % value_bytes];
    std::memcpy(&chain[0].texels[i], bits, 4);
  }
  while (chain.back().width > 1 || chain.back().height > 1) {
    const level_t& s = chain.back();
    level_t d{s.width > 1 ? s.width / 2 : 1, s.height > 1 ? s.height / 2 : 1, {}};
    d.texels.resize(size_t(d.width) * d.height * 4);
    for (uint32_t y = 0; y < d.height; ++y)
      for (uint32_t x = 0; x < d.width; ++x)
        std::memcpy(&d.texels[(size_t(y) * d.width + x) * 4],
                    &s.texels[(size_t(y * (s.height > 1 ? 2 : 1)) * s.width + x * (s.width > 1 ? 2 : 1)) * 4], 16);
    chain.push_back(std::move(d));
  }
  std::vector<texkit_level_t> levels;
  for (const level_t& l : chain) levels.push_back({l.width, l.height, l.texels.data()});
  const uint32_t level_count = uint32_t(levels.size());

  for (uint32_t f = 0; f < texkit_format_count; ++f) {
    texkit_settings_t settings;
    settings.format = texkit_format_t(f);
    settings.effort = effort;
    settings.thread_count = threads;
    const uint64_t bytes = texkit_chain_bytes(settings.format, levels.data(), level_count);
    std::vector<uint8_t> out(bytes), single(bytes);
    const int result = texkit_encode_levels(levels.data(), level_count, settings, out.data(), out.size());
    const bool built = settings.format != texkit_format_t::r16g16;
    if (result != (built ? texkit_ok : texkit_error_format_not_built)) __builtin_trap();
    if (!built) continue;
    settings.thread_count = 1;
    if (texkit_encode_levels(levels.data(), level_count, settings, single.data(), single.size()) != texkit_ok ||
        single != out)
      __builtin_trap();
    std::vector<float> decoded(size_t(width) * height * 4);
    if (!texkit_decode_level_f32(settings.format, width, height, out.data(), out.size(), decoded.data()))
      __builtin_trap();
    // The largest values: r9g9b9e5's 65408, BC6H's largest half 65504.
    const float top = settings.format == texkit_format_t::bc6h_uf16 ? 65504.0f : 65408.0f;
    for (size_t i = 0; i < decoded.size(); ++i)
      if (!(decoded[i] >= 0.0f && decoded[i] <= top)) __builtin_trap();
    // BC6H never writes a reserved mode.
    if (settings.format == texkit_format_t::bc6h_uf16)
      for (size_t b = 0; b < out.size(); b += 16)
        if ((out[b] & 3) == 3 && (out[b] & 31) >= 19) __builtin_trap();
    // BC7 writes only modes 0-5 (the default mask leaves 6 and 7 out too).
    if (settings.format == texkit_format_t::bc7)
      for (size_t b = 0; b < out.size(); b += 16)
        if (out[b] == 0 || (out[b] & 0x3F) == 0) __builtin_trap();
    if (settings.format == texkit_format_t::bc1)
      for (size_t i = 3; i < decoded.size(); i += 4)
        if (decoded[i] != 1.0f) __builtin_trap();
    if (settings.format == texkit_format_t::bc3)
      for (size_t offset = 0; offset < out.size(); offset += 16) {
        uint8_t as_bc1[64], as_bc3[64];
        texkit_decode_block(texkit_format_t::bc1, out.data() + offset + 8, as_bc1);
        texkit_decode_block(texkit_format_t::bc3, out.data() + offset, as_bc3);
        for (int i = 0; i < 64; ++i)
          if (i % 4 != 3 && as_bc1[i] != as_bc3[i]) __builtin_trap();
      }
  }
  return 0;
}
