#pragma once
// Copying the contents of one open file into another. Failures are reported
// per 4096-byte block; while nothing fails, the bytes move in larger blocks.

#include "qvcore/ufs/fs_file.h"

namespace zarun {

inline constexpr uint64_t fs_copy_block_size = 4096;

// Copies the source from its position to its end into the destination at the
// destination's position, as if one 4096-byte block at a time (what a
// failure reports and leaves behind is exactly that). The source position is left
// where it was; the destination position ends after the copied bytes. True
// when there was nothing to copy (the source position at or past its end).
// Failures, with what was written before them left in the destination:
//   "[fs_copy] error reading block: <source location> @ <source offset> (chunk size <bytes>)"
//   "[fs_copy] error writing block: <destination location> @ <its position> (chunk size <bytes>)"
bool fs_copy_blocks(file_t* destination, file_t* source);

// Copies the whole source over the start of the destination: both positions
// go to 0, the blocks are copied, and both positions go to 0 again. A longer
// destination keeps its tail, so outputs are opened with create_truncate.
// False with an error, touching nothing, for a null source ("[fs_copy]
// incorrect source file!") or destination ("[fs_copy] incorrect destination
// file!"); false with fs_copy_blocks' error and "[fs_copy] failed to copy
// files!" when a block fails.
bool fs_copy(file_t* destination, file_t* source);

}  // namespace zarun
