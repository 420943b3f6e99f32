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

// Bytes of a file from a position, read in blocks; past the end every byte
// is 0, as stb_image sees it.
class byte_cursor_t {
 public:
  byte_cursor_t(file_t* file, uint64_t size, uint64_t start) : file_(file), size_(size), position_(start) {}

  int get8() {
    if (position_ >= size_) {
      ++position_;
      return 0;
    }
    if (position_ < block_start_ || position_ - block_start_ >= block_length_) {
      block_start_ = position_;
      block_length_ = size_ - position_ < sizeof block_ ? size_ - position_ : sizeof block_;
      if (!file_->read_block(block_, block_length_, block_start_)) {
        failed_ = true;
        block_length_ = 0;
        position_ = size_ + 1;
        return 0;
      }
    }
    return block_[position_++ - block_start_];
  }
  int get16be() {
    const int high = get8();
    return high << 8 | get8();
  }
  void skip(int64_t n) { position_ += uint64_t(n); }
  bool at_eof() const { return position_ >= size_; }
  bool failed() const { return failed_; }

 private:
  file_t* file_;
  uint64_t size_;
  uint64_t position_;
  uint64_t block_start_ = 0;
  uint64_t block_length_ = 0;
  uint8_t block_[4096];
  bool failed_ = false;
};

constexpr int marker_none = 0xFF;

int jpeg_marker(byte_cursor_t& in) {
  int x = in.get8();
  if (x != 0xFF) return marker_none;
  while (x == 0xFF) x = in.get8();
  return x;
}

// Whether stb_image's JPEG header probe may safely look at the file from
// `start`. The stb_image of this platform (2.27) builds every Huffman table
// of the segments in front of the frame header without checking that its
// code counts add up to at most 256, and then writes past the table's
// arrays. This walks those segments exactly as the probe does and refuses a
// file with such a table; files that are no JPEG pass.
bool jpeg_tables_fit(file_t* file, uint64_t size, uint64_t start) {
  byte_cursor_t in(file, size, start);
  if (jpeg_marker(in) != 0xD8) return true;
  int m = jpeg_marker(in);
  for (;;) {
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) return !in.failed();  // the frame header: the probe stops here
    if (m == 0xC4) {
      int left = in.get16be() - 2;
      while (left > 0) {
        const int q = in.get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return !in.failed();
        int n = 0;
        for (int i = 0; i < 16; ++i) n += in.get8();
        if (n > 256) return false;
        in.skip(n);
        left -= 17 + n;
      }
      if (left != 0) return !in.failed();
    } else if (m == 0xDB) {
      int left = in.get16be() - 2;
      while (left > 0) {
        const int q = in.get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return !in.failed();
        const bool sixteen = (q >> 4) != 0;
        in.skip(sixteen ? 128 : 64);
        left -= sixteen ? 129 : 65;
      }
      if (left != 0) return !in.failed();
    } else if (m == 0xDD) {
      if (in.get16be() != 4) return !in.failed();
      in.skip(2);
    } else if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
      const int length = in.get16be();
      if (length < 2) return !in.failed();
      in.skip(length - 2);
    } else {
      return !in.failed();  // no marker, or one the probe refuses
    }
    m = jpeg_marker(in);
    while (m == marker_none) {
      if (in.at_eof()) return !in.failed();
      m = jpeg_marker(in);
    }
  }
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
  if (!jpeg_tables_fit(file, user.size, start)) return false;
  if (stbi_info_from_callbacks(&stbi_file_callbacks, &user, &width, &height, &channels) == 0) return false;
  // Header numbers that overflowed while stb_image parsed them.
  if (width <= 0 || height <= 0) return false;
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
