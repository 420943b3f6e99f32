#pragma once
// Reads RGB and RGBA PNG images of 8 or 16 bits per sample into 16-bit RGBA
// samples, through libpng.

#include "png_normal_map.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// The largest width and height accepted: the largest 2D texture of
// DX11-class runtimes. Larger images are refused before any allocation.
inline constexpr uint32_t png16_max_side = 16384;

// Reads the PNG at the position of `file` into `image` (RGB gets alpha
// 0xFF; 8-bit samples are widened with the warning "Automatic conversion of
// '%s' used, no filtering was done"). False after reporting why:
//   "PNG has unsupported color type %u\n"
//   "Input PNG has unsupported bit depth %u\n"
//   "[png] error reading image file."    (the file ends early)
//   "Unable to allocate memory"          (info)
// or libpng's own error text (a damaged file, or a side above
// png16_max_side); libpng's warnings are reported as warnings.
bool read_png16(file_t& file, image16_t& image);

}  // namespace zarun
