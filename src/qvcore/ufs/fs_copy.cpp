#include "qvcore/ufs/fs_copy.h"

#include <cinttypes>
#include <cstdlib>

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// What a copy moves per request while nothing fails: a large file then takes
// a few hundred hand-overs to the I/O thread instead of one per 4096 bytes.
constexpr uint64_t bulk_block_size = uint64_t{1} << 20;

// The copy in 4096-byte blocks from `source_offset` on, with its messages.
bool copy_small_blocks(file_t* destination, file_t* source, uint64_t source_offset, uint64_t remaining) {
  unsigned char block[fs_copy_block_size];
  while (remaining > 0) {
    const uint64_t chunk = remaining < fs_copy_block_size ? remaining : fs_copy_block_size;
    if (!source->read_block(block, chunk, source_offset)) {
      msg_error("[fs_copy] error reading block: %s @ %" PRIu64 " (chunk size %zu)", fs_file_location(source).c_str(),
                source_offset, static_cast<size_t>(chunk));
      return false;
    }
    // file_t::write writes at the position and advances it, and drops the
    // destination's read-back window, whose bytes the copy may overwrite.
    const uint64_t destination_offset = destination->position;
    if (!destination->write(block, chunk)) {
      msg_error("[fs_copy] error writing block: %s @ %" PRIu64 " (chunk size %zu)",
                fs_file_location(destination).c_str(), destination_offset, static_cast<size_t>(chunk));
      return false;
    }
    source_offset += chunk;
    remaining -= chunk;
  }
  return true;
}

}  // namespace

bool fs_copy_blocks(file_t* destination, file_t* source) {
  const uint64_t source_size = source->get_size();
  // A position past the end leaves nothing to copy (and must not wrap around).
  uint64_t remaining = source->position < source_size ? source_size - source->position : 0;
  uint64_t source_offset = source->position;
  // Bulk blocks first. A bulk block that fails is copied again in 4096-byte
  // blocks, together with the rest: the failure then names the same block,
  // and the destination holds the same bytes, as in a copy that went 4096
  // bytes at a time from the start (a failed write does not advance the
  // destination's position, so the replay starts where the bulk block did).
  if (remaining > fs_copy_block_size) {
    const uint64_t buffer_size = remaining < bulk_block_size ? remaining : bulk_block_size;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(buffer_size));
    while (buffer != nullptr && remaining > fs_copy_block_size) {
      const uint64_t chunk = remaining < buffer_size ? remaining : buffer_size;
      if (!source->read_block(buffer, chunk, source_offset) || !destination->write(buffer, chunk)) break;
      source_offset += chunk;
      remaining -= chunk;
    }
    std::free(buffer);
  }
  return copy_small_blocks(destination, source, source_offset, remaining);
}

bool fs_copy(file_t* destination, file_t* source) {
  if (source == nullptr) {
    msg_error("[fs_copy] incorrect source file!");
    return false;
  }
  if (destination == nullptr) {
    msg_error("[fs_copy] incorrect destination file!");
    return false;
  }
  source->position = 0;
  destination->position = 0;
  if (!fs_copy_blocks(destination, source)) {
    msg_error("[fs_copy] failed to copy files!");
    return false;
  }
  source->position = 0;
  destination->position = 0;
  return true;
}

}  // namespace zarun
