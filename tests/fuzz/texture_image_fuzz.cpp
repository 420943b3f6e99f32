// Fuzz target: source_image_decode, the first half of loading a texture
// image, from bytes. The first byte picks the image's name (".tga", ".hdr"
// or ".png") and its options (mipmaps, compression, colour space, normal
// map); the rest is the file. Nothing may read outside the buffer, and an
// accepted image must have positive sides within the decoder's limit,
// decoded texels in one of the two forms, and a known pixel format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_message_sink.h"
#include "source_image.h"
#include "support/memory_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  static fuzz::message_sink_t* sink = fuzz::install_message_sink();
  (void)sink;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  static const char* const names[] = {"/i.tga", "/i.hdr", "/i.png", "/i.tga"};
  const char* name = names[pick & 3];
  texture_convert_options_t options;
  options.mode = texture_mode_compress;
  options.nomips = (pick >> 2) & 1;
  options.nocompress = (pick >> 3) & 1;
  options.linear = (pick >> 4) & 1;
  options.normal_map = (pick >> 5) & 1;
  options.hdr = std::strcmp(name, "/i.hdr") == 0;
  const std::string file_bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  test::memory_file_t file(name, file_bytes);
  source_bytes_t bytes;
  bytes.size = file_bytes.size();
  bytes.data = static_cast<uint8_t*>(std::malloc(bytes.size == 0 ? 1 : bytes.size));
  if (bytes.data == nullptr) return 0;
  std::memcpy(bytes.data, file_bytes.data(), bytes.size);
  source_image_t image;
  if (!source_image_decode(bytes, &file, name, options, image)) return 0;
  const decoded_image_t& decoded = image.decoded;
  if (decoded.width <= 0 || decoded.height <= 0 || decoded.width > image_decode_max_side ||
      decoded.height > image_decode_max_side)
    __builtin_trap();
  if ((decoded.bytes == nullptr) == (decoded.floats == nullptr)) __builtin_trap();
  if (image.pixel_format > tga_format_grey) __builtin_trap();
  // Every texel is there: touch the last one.
  const uint64_t last = (uint64_t(decoded.width) * decoded.height - 1) * 4 + 3;
  volatile float sum = decoded.bytes != nullptr ? float(decoded.bytes[last]) : decoded.floats[last];
  (void)sum;
  return 0;
}
