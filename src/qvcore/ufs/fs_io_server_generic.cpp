/*
 * Loads chunks for the read server and holds the process's single instance of it. The scheduler
 * passes a batch to batch_submit, which starts the plain reads and decodes compressed chunks on
 * the spot, then polls is_batch_done, and finish_batch gathers results and closes files. The
 * batch's pending counter links the threads: submission raises it for each plain read and the
 * completion callback lowers it. A request's result starts at 1 and is only ever lowered to 0, so
 * a failure noted early survives the later steps.
 */
#include "qvcore/ufs/fs_io_server_generic.h"

#include <cstdlib>

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_proc.h"
#include "qvcore/ufs/gdeflate_tile_stream.h"

namespace zarun {
namespace {

fs_io_server_generic_t* g_read_server = nullptr;

// Completion of a plain read, on "IO_Pump".
void io_batch_on_read_done(void* argument) { static_cast<io_batch_t*>(argument)->pending.fetch_sub(1); }

}  // namespace

fs_io_server_generic_t::fs_io_server_generic_t(fs_backend_t* server_backend)
    : backend(server_backend), block_reader_(server_backend) {}

// The base class's stop still calls finish_batch and the other overrides, which need this object
// and its backend, so it must run before the derived part is destroyed.
fs_io_server_generic_t::~fs_io_server_generic_t() { stop(); }

bool fs_io_server_generic_t::start() {
  // The base limit is 0, which would refuse every chunk that isn't empty, so it is raised before
  // the thread starts.
  set_load_limit(default_load_limit);
  return fs_io_server_t::start();
}

void fs_io_server_generic_t::stop() { fs_io_server_t::stop(); }

int64_t fs_io_server_generic_t::open(const char* path, uint32_t mode) {
  if (mode != 0) {
    msg_error("[genio] Incompatible open mode");
    return -1;
  }
  return backend->open(path, fs_open_mode_t::read_only);
}

void fs_io_server_generic_t::close(int64_t handle) { backend->close(handle); }

bool fs_io_server_generic_t::can_submit(uint8_t) { return true; }

// A batch of compressed chunks alone never raises the counter and is done at once. The counter may
// touch zero in the middle of batch_submit, which does no harm because it is tested after
// submission.
bool fs_io_server_generic_t::is_batch_done(io_batch_t* batch) { return batch->pending.load() == 0; }

void fs_io_server_generic_t::batch_submit(io_batch_t* batch) {
  for (io_request_t* request = batch->requests.first; request != nullptr; request = request->next) {
    request->handle_in_use = request->caller_handle;
    // caller_handle keeps its -1, which later tells finish_batch that the server opened this file
    // and must close it.
    if (request->handle_in_use == -1) request->handle_in_use = open(request->location.path.c_str(), 0);
    if (request->handle_in_use == -1) {
      request->result = 0;
      continue;
    }
    if (request->target_kind != fs_chunk_target_memory) {
      ZARUN_FATAL("qvcore/ufs/fs_io_server_generic", "[genio] Only memory targets are supported!");
    }
    const fs_chunk_t& chunk = request->chunk;
    switch (chunk.compression) {
      case fs_compression_none:
        // Counted before the read starts, because the completion can run on the other thread
        // before read returns; counting afterwards could let the decrement wrap below zero. If no
        // read was started, the count is taken back here.
        batch->pending.fetch_add(1);
        request->backend_read = backend->read(request->handle_in_use, request->target, chunk.unpacked_size,
                                              chunk.file_offset, &io_batch_on_read_done, batch);
        if (request->backend_read == nullptr) {
          batch->pending.fetch_sub(1);
          request->result = 0;
        }
        break;
      case fs_compression_gdeflate:
        if (!read_gdeflate(request)) request->result = 0;
        break;
      case fs_compression_zlib:
      case fs_compression_deflate:
      case fs_compression_zstd:
        if (!read_stream(request)) request->result = 0;
        break;
      default:
        ZARUN_FATAL("qvcore/ufs/fs_io_server_generic", "Compression format not supported!");
    }
  }
}

bool fs_io_server_generic_t::read_gdeflate(io_request_t* request) {
  const fs_chunk_t& chunk = request->chunk;
  // malloc(0) may return null, which would look like a failed allocation, so an empty chunk asks
  // for one byte.
  void* stored = std::malloc(chunk.stored_size != 0 ? chunk.stored_size : 1);
  if (stored == nullptr) return false;
  fs_io_request_t* read = backend->read(request->handle_in_use, stored, chunk.stored_size, chunk.file_offset,
                                        nullptr, nullptr);
  // Decoding bytes that never arrived would deliver garbage as success.
  const bool arrived = read != nullptr && backend->wait(read);
  const bool ok = arrived && gdeflate_tile_stream_decompress(request->target, chunk.unpacked_size, stored,
                                                             chunk.stored_size);
  std::free(stored);
  return ok;
}

bool fs_io_server_generic_t::read_stream(io_request_t* request) {
  fs_proc_t* proc = request_io_proc(request->chunk.compression);
  if (proc == nullptr) return false;
  // The processor must know its source, start offset and stored size before the prefetch, which
  // already works from them.
  proc->backend = &block_reader_;
  proc->handle = request->handle_in_use;
  proc->base_offset = request->chunk.file_offset;
  proc->input_size = request->chunk.stored_size;
  fs_proc_prefetch(proc, 0);
  const bool ok = fs_proc_read(proc, request->target, request->chunk.unpacked_size);
  release_io_proc(proc);
  return ok;
}

void fs_io_server_generic_t::finish_batch(io_batch_t* batch) {
  for (io_request_t* request = batch->requests.first; request != nullptr; request = request->next) {
    if (request->backend_read != nullptr) {
      // A pending count of zero says that the reads ended, not that they succeeded; wait supplies
      // the outcome. It comes before the close below, so the handle outlives the read.
      if (!backend->wait(request->backend_read)) request->result = 0;
      request->backend_read = nullptr;
    }
    if (request->caller_handle == -1 && request->handle_in_use != -1) {
      close(request->handle_in_use);
      request->handle_in_use = -1;
    }
  }
}

void fs_read_server_start() {
  // A second start first stops and frees the earlier server through its destructor; on the first
  // one the pointer is null and delete does nothing.
  delete g_read_server;
  g_read_server = new fs_io_server_generic_t(sysfs_backend());
  g_read_server->start();
}

void fs_read_server_stop() {
  if (g_read_server == nullptr) return;
  g_read_server->stop();
  delete g_read_server;
  g_read_server = nullptr;
}

fs_io_server_t* fs_read_server() { return g_read_server; }

}  // namespace zarun
