#include <stb/stb_image.h>

#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {
namespace {

// stb_image reads the file from its position through these; `size` is the
// file's size, taken once.
struct stbi_file_t {
  file_t* file;
  uint64_t size;
};

int stbi_read_callback(void* user, char* data, int size) {
  stbi_file_t* f = static_cast<stbi_file_t*>(user);
  if (size <= 0 || f->file->position >= f->size) return 0;
  const uint64_t left = f->size - f->file->position;
  const uint64_t count = uint64_t(size) < left ? uint64_t(size) : left;
  return f->file->read(data, count) ? int(count) : 0;
}

void stbi_skip_callback(void* user, int n) {
  file_t* file = static_cast<stbi_file_t*>(user)->file;
  if (n < 0 && uint64_t(-int64_t(n)) > file->position) {
    file->position = 0;
  } else {
    file->position += int64_t(n);
  }
}

int stbi_eof_callback(void* user) {
  const stbi_file_t* f = static_cast<stbi_file_t*>(user);
  return f->file->position >= f->size ? 1 : 0;
}

constexpr stbi_io_callbacks stbi_file_callbacks = {&stbi_read_callback, &stbi_skip_callback, &stbi_eof_callback};

uint8_t format_for(int channels, bool sixteen_bit) {
  switch (channels) {
    case 1:
      return sixteen_bit ? 56 : 61;
    case 2:
      return sixteen_bit ? 35 : 49;
    case 3:
    case 4:
      return sixteen_bit ? 11 : 29;
    default:
      return 0;
  }
}

uint64_t bits_per_pixel(uint8_t format) {
  switch (format) {
    case 61:
      return 8;
    case 49:
    case 56:
      return 16;
    case 29:
    case 35:
      return 32;
    case 11:
      return 64;
    default:
      return 0;
  }
}

}  // namespace

bool fs_meta_stb(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression) {
  fs_stat_t record;
  // The callbacks need the size; a file that cannot be stat'ed fails below
  // in any case.
  const bool have_size = file->stat(&record);
  stbi_file_t user{file, have_size ? record.size : 0};
  const uint64_t start = file->position;
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_callbacks(&stbi_file_callbacks, &user, &width, &height, &channels) == 0) return false;
  file->position = start;
  const bool sixteen_bit = stbi_is_16_bit_from_callbacks(&stbi_file_callbacks, &user) != 0;

  fs_image_desc_t image;
  image.format = format_for(channels, sixteen_bit);
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.depth = 1;
  image.mip_levels = 1;
  fs_meta_append_image(mstat, fs_meta_key_image, image);

  if (!have_size) return false;
  fs_chunk_t pixels;
  pixels.kind = fs_chunk_kind_image_file;
  pixels.compression = compression;
  pixels.stored_size = compression != 0 ? record.stored_size : record.size;
  pixels.full_size = record.size;
  pixels.unpacked_size = bits_per_pixel(image.format) * uint64_t(width) * uint64_t(height) / 8;
  pixels.file_offset = base;
  fs_meta_append_chunk(mstat, fs_meta_key_pixel_data, pixels);
  return true;
}

}  // namespace zarun
