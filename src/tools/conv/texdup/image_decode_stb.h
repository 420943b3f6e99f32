#pragma once
// The converter's own image decoder: a private build of stb_image that
// knows only Targa and Radiance files and refuses sides above 16384, so that
// every other format fails with the reason "unknown image type" and no
// header can make it allocate more than a 16384 x 16384 image. (The file
// metadata reader keeps the full build of qvcore.)

#include <cstdint>

namespace zarun {

inline constexpr int image_decode_max_side = 16384;

// A decoded image: width x height texels of 4 channels, top row first, in
// memory the decoder allocated (freed by the destructor).
struct decoded_image_t {
  decoded_image_t() = default;
  ~decoded_image_t();
  decoded_image_t(const decoded_image_t&) = delete;
  decoded_image_t& operator=(const decoded_image_t&) = delete;
  // Frees the texels now.
  void release();

  int width = 0;
  int height = 0;
  int channels = 0;           // as the file declares them
  uint8_t* bytes = nullptr;   // 8-bit images: R, G, B, A bytes
  float* floats = nullptr;    // Radiance images: R, G, B, A floats (A = 1)
};

// Whether `bytes` begin with a Radiance signature ("#?RADIANCE\n" or
// "#?RGBE\n"), which decides between the two decoders.
bool image_is_radiance(const uint8_t* bytes, uint64_t size);

// Decodes a whole file in memory: Radiance files into floats, any other
// into bytes, always with 4 channels. False with `reason` set to the
// decoder's reason text ("unknown image type", "too large", "outofmem", ...).
bool image_decode(const uint8_t* bytes, uint64_t size, decoded_image_t& image, const char*& reason);

}  // namespace zarun
