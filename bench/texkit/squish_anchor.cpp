// libsquish as a quality and speed anchor (bench only, never linked into the
// product): squish_anchor <image.png> <bc1|bc3|bc4|bc5>
// BC1 and BC3 use the cluster fit; the image is compressed in one call on
// the calling thread (run with OMP_NUM_THREADS=1), best of three runs; the
// blocks are decoded with texkit's decoders.
#include <squish.h>

#include "anchor_image.h"

int main(int argc, char** argv) {
  using namespace zarun;
  using namespace zarun::bench;
  if (argc != 3) return 2;
  rgba8_image_t image;
  const format_name_t* format = find_format(argv[2]);
  if (!format || !load_png(argv[1], image)) return 2;
  int flags = 0;
  switch (format->format) {
    case texkit_format_t::bc1: flags = squish::kDxt1 | squish::kColourClusterFit; break;
    case texkit_format_t::bc3: flags = squish::kDxt5 | squish::kColourClusterFit; break;
    case texkit_format_t::bc4: flags = squish::kBc4; break;
    default: flags = squish::kBc5; break;
  }
  std::vector<uint8_t> out(texkit_level_bytes(format->format, image.width, image.height));
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const run_timer_t timer{true};  // run with OMP_NUM_THREADS=1
    squish::CompressImage(image.texels.data(), int(image.width), int(image.height), out.data(), flags);
    const double s = timer.seconds();
    best = s < best ? s : best;
  }
  std::printf("libsquish %s: %.3f dB, %.2f Mpix/s\n", argv[2], blocks_psnr(image, *format, out.data(), out.size()),
              double(image.width) * image.height / best / 1e6);
  return 0;
}
