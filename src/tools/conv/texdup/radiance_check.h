#pragma once
// Before a Radiance (.hdr) image is decoded, its file is measured against
// the pixels its header declares, the way the decoder will read them, so
// that a short file fails instead of decoding into zeros (or, with
// run-length scanlines, never ending).
//
// The file: a first line ("#?RADIANCE" or "#?RGBE"), header lines up to an
// empty one, the resolution line "-Y <height> +X <width>", then the pixels
// as four bytes each (R, G, B and a shared exponent). Images 8 to 32767
// wide may store each scanline run-length encoded: the bytes 2, 2, then
// the width as a big-endian u16, then each of the four channels as packets
// (a count above 128 repeats the next byte count - 128 times, any other
// count copies that many bytes). A scanline that does not begin that way
// makes the decoder read the rest of the image, from there, as plain
// pixels.

#include <cstdint>

namespace zarun {

// Whether the `size` bytes at `bytes` hold every pixel their header
// declares. A file whose header or scanlines the decoder refuses anyway
// passes (the decoder reports it). Otherwise, when the pixel data ends too
// soon, the error
//   "%s: The file is too short for a Radiance image of %dx%d."
//     (`image_path`, width, height)
// and false.
bool radiance_check_pixel_data(const uint8_t* bytes, uint64_t size, const char* image_path);

}  // namespace zarun
