// Fuzz target: tga_reader_t::read_header on arbitrary file contents served
// from memory, and tga_check_pixel_data on the same bytes. Nothing may read
// outside the buffer; an accepted header must give the sides it declares
// and one of the four pixel formats; a plain image that the pixel check
// passes must hold its pixels.
#include <cstdint>
#include <string>

#include "fuzz_message_sink.h"
#include "support/memory_device.h"
#include "tga_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  static fuzz::message_sink_t* sink = fuzz::install_message_sink();
  (void)sink;
  test::memory_file_t file("/f.tga", std::string(reinterpret_cast<const char*>(data), size));
  tga_reader_t reader;
  reader.file = &file;
  if (reader.read_header()) {
    if (size < tga_header_size) __builtin_trap();
    if (reader.width != uint32_t(data[12] | data[13] << 8) || reader.height != uint32_t(data[14] | data[15] << 8))
      __builtin_trap();
    if (reader.format > tga_format_grey) __builtin_trap();
  }
  const bool complete = tga_check_pixel_data(data, size, "L", "I");
  // A plain true-colour or grey image the decoder takes (sides of at least
  // 1): passed means every pixel byte is there.
  if (complete && size >= tga_header_size && data[1] == 0 && (data[2] == 2 || data[2] == 3) &&
      (data[16] == 24 || data[16] == 32)) {
    const uint64_t width = uint64_t(data[12] | data[13] << 8), height = uint64_t(data[14] | data[15] << 8);
    const uint64_t needed = tga_pixel_data_start(data) + width * height * (data[16] / 8);
    if (width >= 1 && height >= 1 && needed > size) __builtin_trap();
  }
  return 0;
}
