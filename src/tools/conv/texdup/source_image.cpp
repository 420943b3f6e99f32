#include "source_image.h"

#include <cstdlib>
#include <cstring>

#include "cache_keys.h"
#include "dds_output.h"
#include "mip_chain.h"
#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_reason.h"
#include "radiance_check.h"
#include "tga_reader.h"

namespace zarun {

namespace {

bool is_power_of_two(int side) { return side > 0 && (side & (side - 1)) == 0; }

void report_decoder_failure(const char* image_path, const char* reason) {
  msg_error("%s: Stbi failed to read and parse the source file with reason: \"%s\".", image_path, reason);
}

// The Targa cross-check: the program's own header reader must take the file
// and agree with the decoder on its size. Gives the header's pixel format.
bool cross_check_targa(file_t* file, const char* image_path, const decoded_image_t& decoded,
                       tga_pixel_format_t& format) {
  if (!path_ends_with(file->path.c_str(), ".tga")) {
    msg_error("%s: Unknown / undetected file format.", fs_file_location(file).c_str());
    msg_error("%s: Failed to detect source file tga header.", image_path);
    return false;
  }
  tga_reader_t reader;
  reader.file = file;
  if (!reader.read_header()) {
    msg_error("%s: Failed to detect source file tga header.", image_path);
    return false;
  }
  if (int64_t(reader.width) != decoded.width || int64_t(reader.height) != decoded.height) {
    msg_error("%s: The two loaders parsed conflicting image resolution.", image_path);
    return false;
  }
  format = reader.format;
  return true;
}

bool radiance_channels_accepted(const char* image_path, int channels) {
  if (channels == 4) {
    msg_warning("%s: Alpha channel of hdr files cannot be converted and will be ignored.", image_path);
  } else if (channels != 3) {
    msg_error("%s: Hdr files should have 4 or ideally 3 channels, but %d found.", image_path, channels);
    return false;
  }
  return true;
}

bool size_accepted(const char* image_path, int width, int height, const texture_convert_options_t& options) {
  // Block compression works on 4x4 blocks; sides of 1 to 3 fill one block.
  const auto block_side = [](int side) { return side <= 3 || side % 4 == 0; };
  if (options.nomips && !options.nocompress && (!block_side(width) || !block_side(height))) {
    msg_error("%s: Compressed textures need dimensions to be a multiple of 4, but %dx%d found.", image_path, width,
              height);
    return false;
  }
  if (!options.nomips && (!is_power_of_two(width) || !is_power_of_two(height))) {
    msg_error("%s: Mipmapped images need dimensions of a power of two, but %dx%d found.", image_path, width, height);
    return false;
  }
  return true;
}

bool format_accepted(const char* image_path, bool targa, tga_pixel_format_t format,
                     const texture_convert_options_t& options) {
  if (options.normal_map) {
    if (format >= tga_format_grey_alpha) {
      msg_error("%s: Normalmap must be 8-bits per component RGB image (detected unexpected format %d).", image_path,
                int(format));
      return false;
    }
    return true;
  }
  if (!targa) return true;
  if (format == tga_format_grey && !options.linear) {
    msg_error("%s: Grayscale image must use color_space linear.", image_path);
    return false;
  }
  if (format == tga_format_grey_alpha) {
    msg_error("%s: Two-channel lightness + alpha textures are no longer supported.", image_path);
    return false;
  }
  return true;
}

void release_decoded(void* image) { static_cast<decoded_image_t*>(image)->release(); }

// Feeds the image's key (hash_image_key_values) with the `size` bytes of
// `file` read block by block from its start.
bool hash_source_key(digest_calculator_t& calculator, file_t* file, uint64_t size, const char* image_path,
                     const texture_convert_options_t& options) {
  constexpr uint64_t block_size = uint64_t(4) << 20;
  array_dyn_t<uint8_t> block;
  if (!block.resize(size < block_size ? size : block_size)) {
    report_decoder_failure(image_path, "outofmem");
    return false;
  }
  hash_image_key_head(calculator, options, image_path, size);
  file->position = 0;
  for (uint64_t done = 0; done < size;) {
    const uint64_t length = size - done < block_size ? size - done : block_size;
    if (!file->read(block.data(), length)) {
      msg_error("%s: Failed to open source file.", image_path);
      fs_reason_report();
      return false;
    }
    calculator.append_bytes(block.data(), length);
    done += length;
  }
  return true;
}

}  // namespace

source_bytes_t::~source_bytes_t() { release(); }

void source_bytes_t::release() {
  std::free(data);
  data = nullptr;
  size = 0;
}

bool source_image_decode(source_bytes_t& bytes, file_t* file, const char* image_path,
                         const texture_convert_options_t& options, source_image_t& image) {
  const bool targa = path_ends_with(image_path, ".tga");
  // Measured before decoding: the decoder fills whatever is missing with
  // zeros and reports success, after allocating what the header declares.
  // It goes by the bytes, not the name: anything not Radiance is read as a
  // Targa file, whatever its name says.
  if (image_is_radiance(bytes.data, bytes.size)) {
    if (!radiance_check_pixel_data(bytes.data, bytes.size, image_path)) return false;
  } else {
    const string_dyn_t location = fs_file_location(file);
    if (!tga_check_pixel_data(bytes.data, bytes.size, location.c_str(), image_path)) return false;
  }
  const char* reason = "";
  const bool decoded = image_decode(bytes.data, bytes.size, image.decoded, reason);
  bytes.release();
  if (!decoded) {
    report_decoder_failure(image_path, reason);
    return false;
  }
  // A Radiance header may declare a side of 0, which the decoder takes.
  if (image.decoded.width <= 0 || image.decoded.height <= 0) {
    image.decoded.release();
    report_decoder_failure(image_path, "empty image");
    return false;
  }
  if (targa) {
    if (!cross_check_targa(file, image_path, image.decoded, image.pixel_format)) return false;
  } else {
    if (!radiance_channels_accepted(image_path, image.decoded.channels)) return false;
    image.pixel_format = tga_format_color32;
  }
  return size_accepted(image_path, image.decoded.width, image.decoded.height, options) &&
         format_accepted(image_path, targa, image.pixel_format, options);
}

bool load_and_prepare_image(rcfs_device_t& device, hashed_cache_t* cache, const char* image_path,
                            const char* output_path, const texture_convert_options_t& options) {
  fs_reason_clear();
  auto_ptr_t<file_t> file = device.source_device()->open(image_path, fs_open_mode_t::read_only);
  if (file == nullptr) {
    msg_error("%s: Failed to open source file.", image_path);
    fs_reason_report();
    return false;
  }
  file->device_type = fs_device_type_unified;

  const uint64_t size = file->get_size();
  // A build-cache hit needs only the key: the source is hashed block by
  // block, and read whole only when it is to be decoded.
  if (cache != nullptr && cache->cache_device != nullptr) {
    cache->start_item();
    if (!hash_source_key(*cache->calculator, file.get(), size, image_path, options)) return false;
    if (cache->lookup_item()) return dds_apply_cache_hit(device, *cache, output_path);
    file->position = 0;
  }

  source_bytes_t bytes;
  bytes.size = size;
  // A file that does not fit into memory is as undecodable as the decoder
  // would find it, not a reason to end the process.
  if (bytes.size < ~uint64_t{0}) bytes.data = static_cast<uint8_t*>(std::malloc(bytes.size == 0 ? 1 : bytes.size));
  if (bytes.data == nullptr) {
    report_decoder_failure(image_path, "outofmem");
    return false;
  }
  if (bytes.size != 0 && !file->read(bytes.data, bytes.size)) {
    msg_error("%s: Failed to open source file.", image_path);
    fs_reason_report();
    return false;
  }
  file->position = 0;

  source_image_t source;
  if (!source_image_decode(bytes, file.get(), image_path, options, source)) return false;
  file.reset();

  prepared_image_t image;
  const decoded_image_t& decoded = source.decoded;
  const uint32_t width = uint32_t(decoded.width), height = uint32_t(decoded.height);
  const bool built =
      decoded.floats != nullptr
          ? mip_chain_from_floats(decoded.floats, width, height, options, image, release_decoded, &source.decoded)
          : mip_chain_from_bytes(decoded.bytes, width, height, options, image, release_decoded, &source.decoded);
  source.decoded.release();
  if (!built) {
    msg_error("%s: Not enough memory for the mipmap chain of the image.", image_path);
    return false;
  }
  image.pixel_format = source.pixel_format;
  return mip_chain_finish_and_save(device, cache, image, image_path, output_path, options);
}

}  // namespace zarun
