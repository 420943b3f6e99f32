// A second, private build of stb_image: static, so that nothing of it meets
// qvcore's full build at link time, and limited to the two formats and the
// image size the converter takes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include <climits>
#include <cstring>

#include "image_decode_stb.h"

namespace zarun {

static_assert(STBI_MAX_DIMENSIONS == image_decode_max_side);

decoded_image_t::~decoded_image_t() { release(); }

void decoded_image_t::release() {
  stbi_image_free(bytes);
  stbi_image_free(floats);
  bytes = nullptr;
  floats = nullptr;
}

bool image_is_radiance(const uint8_t* bytes, uint64_t size) {
  static const char radiance[] = "#?RADIANCE\n";
  static const char rgbe[] = "#?RGBE\n";
  return (size >= sizeof radiance - 1 && std::memcmp(bytes, radiance, sizeof radiance - 1) == 0) ||
         (size >= sizeof rgbe - 1 && std::memcmp(bytes, rgbe, sizeof rgbe - 1) == 0);
}

bool image_decode(const uint8_t* bytes, uint64_t size, decoded_image_t& image, const char*& reason) {
  image.release();
  // The decoder takes an int size; a larger file could not be an image it
  // decodes within its size limit anyway.
  if (size > uint64_t(INT_MAX)) {
    reason = "too large";
    return false;
  }
  // Bytes become floats as byte / 255 (gamma and scale 1), in the caller.
  stbi_ldr_to_hdr_gamma(1.0f);
  stbi_ldr_to_hdr_scale(1.0f);
  if (image_is_radiance(bytes, size)) {
    image.floats = stbi_loadf_from_memory(bytes, int(size), &image.width, &image.height, &image.channels, 4);
  } else {
    image.bytes = stbi_load_from_memory(bytes, int(size), &image.width, &image.height, &image.channels, 4);
  }
  if (image.floats == nullptr && image.bytes == nullptr) {
    reason = stbi_failure_reason();
    if (reason == nullptr) reason = "";
    return false;
  }
  return true;
}

}  // namespace zarun
