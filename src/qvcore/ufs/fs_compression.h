#pragma once
// The stored forms of a chunk of a file.

#include <cstdint>

namespace zarun {

enum fs_compression_t : uint8_t {
  fs_compression_none = 0,
  fs_compression_zlib = 1,      // zlib stream (header and trailer)
  fs_compression_deflate = 2,   // raw deflate stream
  fs_compression_gdeflate = 3,  // GDeflate tile stream
  fs_compression_zstd = 4,      // zstd frame
};

}  // namespace zarun
