// The stb libraries of the anchor programs, and the image loader.
#include "anchor_image.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zarun::bench {

bool load_png(const char* path, rgba8_image_t& image) {
  int w = 0, h = 0, n = 0;
  uint8_t* data = stbi_load(path, &w, &h, &n, 4);
  if (!data) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.texels.assign(data, data + size_t(w) * h * 4);
  stbi_image_free(data);
  return true;
}

}  // namespace zarun::bench
