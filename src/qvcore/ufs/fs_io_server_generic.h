#pragma once
// fs_io_server_generic_t: the read server over the operating-system backend,
// and the process's one read server.
//
// A batch is served request by request on the scheduler thread: the file is
// opened (unless the caller gave a handle), then
//   - a plain chunk is one backend read of the unpacked size straight into
//     the target; it completes on "IO_Pump" and the batch stays in flight
//     until every such read has landed;
//   - a GDeflate chunk is read whole (stored size) into a buffer, and the
//     tile stream is decoded into the target;
//   - zlib, raw deflate and zstd chunks are decoded by a stream processor
//     that reads the stored bytes in blocks.
// Compressed chunks are complete when batch_submit returns. A request whose
// file cannot be opened, whose read fails or whose data does not decode to
// exactly the unpacked size ends with result 0. Only memory targets can be
// served: any other kind is a fatal assertion, as is an unknown compression.

#include <cstdint>

#include "qvcore/ufs/fs_backend_block_reader.h"
#include "qvcore/ufs/fs_io_server.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

class fs_io_server_generic_t final : public fs_io_server_t {
 public:
  static constexpr uint64_t default_load_limit = 0x10000000;  // 256 MiB

  // Over `backend` (not owned), which must outlive the server.
  explicit fs_io_server_generic_t(fs_backend_t* backend);
  // Stops the server first.
  ~fs_io_server_generic_t() override;

  // Sets the load limit to 256 MiB, then starts the scheduler.
  bool start() override;
  void stop() override;

  // Mode 0 opens read-only through the backend; any other mode reports
  // "[genio] Incompatible open mode" and gives -1.
  int64_t open(const char* path, uint32_t mode) override;
  void close(int64_t handle) override;
  bool can_submit(uint8_t queue) override;
  void batch_submit(io_batch_t* batch) override;
  bool is_batch_done(io_batch_t* batch) override;
  void finish_batch(io_batch_t* batch) override;

  fs_backend_t* backend;

 private:
  // Decodes a compressed chunk into the request's target; its success.
  bool read_gdeflate(io_request_t* request);
  bool read_stream(io_request_t* request);

  fs_backend_block_reader_t block_reader_;
};

// The process's read server: created over the process-wide backend and
// started by the core start-up after the file system, stopped and deleted by
// the core shut-down before it. fs_read_server is null outside that time.
void fs_read_server_start();
void fs_read_server_stop();
fs_io_server_t* fs_read_server();

}  // namespace zarun
