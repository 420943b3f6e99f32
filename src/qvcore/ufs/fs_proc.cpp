#include "qvcore/ufs/fs_proc.h"

#include <new>

#include "qvcore/collections/node_pool.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/locks.h"
#include "qvcore/ufs/fs_inflate_proc.h"
#include "qvcore/ufs/fs_zstd_proc.h"

namespace zarun {
namespace {

constexpr uint64_t block_buffer_size = fs_proc_t::slot_count * fs_proc_t::block_size;

// A pool of one kind of object: the first block holds 8, each further block
// twice as many, without limit.
struct locked_pool_t {
  srw_lock_t lock;
  node_pool_t pool{8};

  void* take(uint64_t object_size) {
    srw_lock_guard_t guard(lock);
    return node_pool_alloc(&pool, object_size);
  }
  void give_back(void* object) {
    srw_lock_guard_t guard(lock);
    node_pool_free(&pool, object);
  }
};

locked_pool_t& inflate_pool() {
  static locked_pool_t pool;
  return pool;
}

locked_pool_t& zstd_pool() {
  static locked_pool_t pool;
  return pool;
}

locked_pool_t& buffer_pool() {
  static locked_pool_t pool;
  return pool;
}

bool is_stream_type(uint8_t type) {
  return type == fs_compression_zlib || type == fs_compression_deflate || type == fs_compression_zstd;
}

// Takes a processor of kind `proc_t` from `pool` with a fresh block buffer
// and starts its decoder; null, with everything given back, on any failure.
template <typename proc_t, typename... args_t>
fs_proc_t* take_proc(locked_pool_t& pool, args_t... args) {
  void* memory = pool.take(sizeof(proc_t));
  if (memory == nullptr) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(buffer_pool().take(block_buffer_size));
  if (buffer == nullptr) {
    pool.give_back(memory);
    return nullptr;
  }
  proc_t* proc = new (memory) proc_t(args..., buffer);
  if (!proc->start()) {
    proc->~proc_t();
    pool.give_back(memory);
    return nullptr;
  }
  return proc;
}

}  // namespace

fs_proc_t::fs_proc_t(fs_compression_t type, uint8_t* block_buffer) : type(type), block_buffer(block_buffer) {
  for (uint32_t k = 0; k < slot_count; ++k) slots[k] = {no_block, 0, nullptr, block_buffer + k * block_size};
}

fs_proc_t::~fs_proc_t() {
  // A read still in flight writes into the buffer: it must land first.
  for (fs_proc_slot_t& slot : slots) {
    if (slot.pending != nullptr) backend->wait(slot.pending);
    slot.pending = nullptr;
  }
  buffer_pool().give_back(block_buffer);
}

fs_proc_t* request_io_proc(uint8_t type) {
  if (!is_stream_type(type)) ZARUN_FATAL("qvcore/ufs/fs_proc", "Request IO proc: unsupported compression type");
  if (type == fs_compression_zstd) return take_proc<fs_zstd_proc_t>(zstd_pool());
  return take_proc<fs_inflate_proc_t>(inflate_pool(), fs_compression_t(type));
}

void release_io_proc(fs_proc_t* proc) {
  const uint8_t type = proc->type;
  if (!is_stream_type(type)) ZARUN_FATAL("qvcore/ufs/fs_proc", "Request IO proc: unsupported compression type");
  proc->~fs_proc_t();
  (type == fs_compression_zstd ? zstd_pool() : inflate_pool()).give_back(proc);
}

bool fs_proc_prefetch(fs_proc_t* proc, uint64_t position) {
  const uint64_t first = position / fs_proc_t::block_size;
  const uint64_t current_start = first * fs_proc_t::block_size;
  bool started_all = true;
  for (uint64_t block = first; block < first + fs_proc_t::slot_count; ++block) {
    const uint64_t start = block * fs_proc_t::block_size;
    if (start >= proc->input_size) break;
    fs_proc_slot_t& slot = proc->slots[block % fs_proc_t::slot_count];
    if (slot.block_offset != fs_proc_t::no_block && slot.block_offset >= current_start) continue;
    // The slot's old block may still be arriving; its buffer is reused only
    // after that read has landed.
    if (slot.pending != nullptr) {
      proc->backend->wait(slot.pending);
      slot.pending = nullptr;
    }
    slot.block_offset = fs_proc_t::no_block;
    const uint64_t length = proc->input_size - start < fs_proc_t::block_size ? proc->input_size - start
                                                                              : fs_proc_t::block_size;
    fs_block_read_t* read = proc->backend != nullptr
                                ? proc->backend->read(proc->handle, slot.buffer, length, proc->base_offset + start)
                                : nullptr;
    if (read == nullptr) {
      started_all = false;
      continue;
    }
    slot.block_offset = start;
    slot.length = length;
    slot.pending = read;
  }
  return started_all;
}

bool fs_proc_read(fs_proc_t* proc, void* destination, uint64_t size) {
  if (size == 0) return true;
  fs_proc_window_t output{static_cast<uint8_t*>(destination), 0, size};
  uint64_t remaining = size;
  for (;;) {
    const uint64_t block_start = proc->input_position / fs_proc_t::block_size * fs_proc_t::block_size;
    fs_proc_slot_t& slot = proc->slots[proc->input_position / fs_proc_t::block_size % fs_proc_t::slot_count];
    const bool has_input = proc->input_position < proc->input_size;
    if (has_input) {
      if (slot.pending != nullptr) {
        const bool arrived = proc->backend->wait(slot.pending);
        slot.pending = nullptr;
        if (!arrived) {
          slot.block_offset = fs_proc_t::no_block;
          return false;
        }
      }
      // The block's read could not be started.
      if (slot.block_offset != block_start) return false;
    }
    fs_proc_prefetch(proc, proc->input_position);

    fs_proc_window_t input{nullptr, 0, 0};
    if (has_input) input = {slot.buffer, proc->input_position - block_start, slot.length};
    uint64_t produced = 0, consumed = 0;
    if (!proc->process(output, input, &produced, &consumed)) return false;
    proc->input_position += consumed;
    proc->output_position += produced;
    if (produced == remaining) return true;
    remaining -= produced;
    // The stream is complete, or it has nothing more to give: the unpacked
    // size cannot be reached and another step would change nothing.
    if (proc->stream_ended || (produced == 0 && consumed == 0)) return false;
  }
}

}  // namespace zarun
