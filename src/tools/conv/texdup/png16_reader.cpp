#include "png16_reader.h"

#include <png.h>

#include <csetjmp>

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// Everything the libpng callbacks and the jumping part of the read see. The
// arrays belong to read_png16 and live outside the jump, so that no C++
// object is ever jumped over.
struct png_read_state_t {
  file_t* file;
  uint64_t file_size;
  image16_t* image;
  array_dyn_t<png_bytep>* rows;
  bool reported;  // the error was reported before libpng raised it
};

void png_read_callback(png_structp png, png_bytep data, png_size_t length) {
  png_read_state_t* state = static_cast<png_read_state_t*>(png_get_io_ptr(png));
  // A read past the end is the file's own error; check first so that only
  // the image's message is reported.
  const uint64_t position = state->file->position;
  if (position > state->file_size || length > state->file_size - position || !state->file->read(data, length)) {
    msg_error("[png] error reading image file.");
    state->reported = true;
    png_error(png, "[png] error reading image file");
  }
}

[[noreturn]] void png_error_callback(png_structp png, png_const_charp message) {
  png_read_state_t* state = static_cast<png_read_state_t*>(png_get_error_ptr(png));
  if (!state->reported) msg_error("%s", message);
  state->reported = true;
  png_longjmp(png, 1);
}

void png_warning_callback(png_structp, png_const_charp message) { msg_warning("%s", message); }

// The part of the read that libpng may leave by a jump: only trivially
// destructible locals here.
bool read_png16_jumping(png_structp png, png_infop info, png_read_state_t* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state, png_read_callback);
  png_set_user_limits(png, png16_max_side, png16_max_side);
  png_read_info(png, info);
  const uint32_t color_type = png_get_color_type(png, info);
  if (color_type == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else if (color_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    msg_error("PNG has unsupported color type %u\n", color_type);
    return false;
  }
  png_read_update_info(png, info);
  const uint32_t bit_depth = png_get_bit_depth(png, info);
  if (bit_depth != 8 && bit_depth != 16) {
    msg_error("Input PNG has unsupported bit depth %u\n", bit_depth);
    return false;
  }
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  image16_t& image = *state->image;
  image.width = width, image.height = height;
  if (!image.samples.resize(uint64_t(width) * height * 4) || !state->rows->resize(height)) {
    msg_info("Unable to allocate memory");
    return false;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(image.samples.data());
  const uint64_t row_size = uint64_t(width) * 8;
  for (uint32_t r = 0; r < height; ++r) {
    (*state->rows)[r] = bytes + r * row_size + (bit_depth == 8 ? uint64_t(width) * 4 : 0);
  }
  png_read_image(png, state->rows->data());
  return true;
}

}  // namespace

bool read_png16(file_t& file, image16_t& image) {
  array_dyn_t<png_bytep> rows;
  png_read_state_t state{&file, file.get_size(), &image, &rows, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_error_callback, png_warning_callback);
  if (png == nullptr) {
    msg_info("Unable to allocate memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    msg_info("Unable to allocate memory");
    return false;
  }
  const bool ok = read_png16_jumping(png, info, &state);
  const uint32_t bit_depth = ok ? png_get_bit_depth(png, info) : 0;
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return false;

  const uint64_t samples_per_row = uint64_t(image.width) * 4;
  if (bit_depth == 8) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(image.samples.data());
    for (uint64_t r = 0; r < image.height; ++r) {
      uint16_t* row = image.samples.data() + r * samples_per_row;
      const uint8_t* source = bytes + r * samples_per_row * 2 + samples_per_row;
      // In increasing order: sample k is written over bytes 2k and 2k + 1,
      // never beyond the bytes still to be read.
      for (uint64_t k = 0; k < samples_per_row; ++k) row[k] = widen_sample8(source[k]);
    }
    msg_warning("Automatic conversion of '%s' used, no filtering was done", fs_file_location(&file).c_str());
  } else {
    // PNG samples are big-endian.
    for (uint64_t i = 0; i < image.samples.size(); ++i) {
      image.samples[i] = uint16_t(image.samples[i] >> 8 | image.samples[i] << 8);
    }
  }
  return true;
}

}  // namespace zarun
