#pragma once
// fs_io_server_t: the prioritised read server. It carries out chunk reads:
// loads of one piece of a file (possibly compressed) into memory.
//
// chunk_read sorts each request into one of four queues by the chunk's stored
// size and the path's extension; the thread "IO Scheduler" runs a step when
// a request arrives, and every millisecond while batches are in flight (idle,
// it sleeps until woken). A step, queue by queue from low to realtime, hands
// all waiting requests of a queue to the concrete server as one batch, then
// collects the queue's finished batches in submission order and marks their
// requests done. Callers poll is_request_done or block in wait_request, which also
// gives the request back.
//
// Requests are fs_io_request_t handles of io_request_t records from the
// server's pool; a handle is valid from chunk_read until wait_request.
// Every request must be waited for before the server is deleted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qvcore/collections/node_pool.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/locks.h"
#include "qvcore/ufs/fs_chunk.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

namespace thread {
class thread_t;
}

// The file a chunk read loads from: a system path and a key of it that the
// device computed (carried along).
struct fs_io_location_t {
  fs_system_path_t path;
  uint64_t key = 0;
};

// Accepted by chunk_read and not used: completion is observed by polling or
// waiting.
using fs_io_completion_t = void (*)(fs_io_request_t* request, void* argument);

enum : uint32_t { io_request_queued = 1, io_request_done = 4 };

// One chunk read.
struct io_request_t {
  fs_device_t* device = nullptr;   // set by the device that made it
  io_request_t* next = nullptr;    // place in a queue's pending list or a batch
  io_request_t* prev = nullptr;
  int64_t handle_in_use = -1;      // the handle the reads use; -1 until known
  fs_chunk_t chunk;
  fs_io_location_t location;
  int64_t caller_handle = -1;      // -1: the server opens the path itself
  uint32_t target_kind = 0;        // fs_chunk_target_t
  fs_io_request_t* backend_read = nullptr;  // outstanding plain read of the backend
  uint8_t result = 1;              // 1 success, 0 failure
  std::atomic<uint32_t> state{io_request_queued};
  void* target = nullptr;
  uint32_t target_value = 0;       // target kinds 2 to 4
};

// A doubly linked list of requests in arrival order.
struct io_request_list_t {
  io_request_t* first = nullptr;
  io_request_t* last = nullptr;
  uint64_t count = 0;

  void append(io_request_t* request);
  // Takes the whole list out, leaving this one empty.
  io_request_list_t take_all();
};

// The requests of one queue handed over in one scheduler step.
struct io_batch_t {
  io_batch_t* next = nullptr;  // place in the queue's in-flight list
  io_batch_t* prev = nullptr;
  uint8_t priority = 0;
  std::atomic<uint32_t> pending{0};  // plain reads not yet completed
  io_request_list_t requests;
};

enum : uint8_t { io_priority_low = 0, io_priority_normal = 1, io_priority_high = 2, io_priority_realtime = 3 };

struct io_queue_t {
  string_dyn_t name;
  uint8_t priority = 0;
  srw_lock_t lock;               // guards `pending`
  io_request_list_t pending;     // in arrival order
  io_batch_t* in_flight_first = nullptr;  // in submission order; scheduler only
  io_batch_t* in_flight_last = nullptr;
};

// The queue for a chunk of `stored_size` bytes of `path`:
//   at most 4096 bytes                                   high
//   extension ".zdx", ".mat", ".tobj" or ".font"         high
//   ".dds" inside "/material/ui/"                        high
//   ".dds"                                               low
//   above 2 MiB and ".zgo"                               normal
//   above 2 MiB                                          low
//   otherwise                                            normal
// The extension runs from the last "." behind the last "/" or "\", cut to 16
// characters, compared case-sensitively. The realtime queue is never chosen.
uint8_t io_read_queue_for(const char* path, uint64_t stored_size);

class fs_io_server_t {
 public:
  static constexpr uint32_t queue_count = 4;

  // Empty queues, no thread, limit 0.
  fs_io_server_t();
  // Frees the thread record, the pools and the queues. Stop first.
  virtual ~fs_io_server_t();
  fs_io_server_t(const fs_io_server_t&) = delete;
  fs_io_server_t& operator=(const fs_io_server_t&) = delete;

  // Names the four queues and starts "IO Scheduler". True.
  virtual bool start();
  // Sets the stop flag and waits for the thread to end. Then everything still
  // in the queues is finished, so that no waiter is left behind: in-flight
  // batches are collected as usual (their reads are waited for) and requests
  // that were never submitted end done with result 0, as does any chunk_read
  // from then on. Safe to call again and without a start.
  virtual void stop();
  // The largest stored size that chunk_read accepts.
  virtual void set_load_limit(uint64_t bytes);

  // ---- what a concrete server provides ----
  // Opens a path for reading; -1 on failure.
  virtual int64_t open(const char* path, uint32_t mode) = 0;
  virtual void close(int64_t handle) = 0;
  virtual bool can_submit(uint8_t queue) = 0;
  // Starts the batch's requests; plain reads may still run afterwards.
  virtual void batch_submit(io_batch_t* batch) = 0;
  virtual bool is_batch_done(io_batch_t* batch) = 0;
  // Completes the batch's requests (results, handles) once it is done.
  virtual void finish_batch(io_batch_t* batch) = 0;

  // Queues a read of `chunk` from `location` into `target` (target kind 1:
  // the memory; kinds 2 to 4: an fs_chunk_target_record_t; any other kind is
  // a fatal assertion). `caller_handle` -1 lets the server open the path.
  // A stored size above the load limit is reported ("Failed to read %s since
  // it exceeds internal loadbuffer size limit of %zu bytes") and the request
  // is done at once with result 0. Null only when no request record can be
  // allocated. `priority` and `completion` are not used.
  fs_io_request_t* chunk_read(void* target, fs_chunk_target_t target_kind, int64_t caller_handle,
                              const fs_io_location_t& location, const fs_chunk_t& chunk, uint8_t priority = 0,
                              fs_io_completion_t completion = nullptr);

  // Whether the request is done; never blocks.
  static bool is_request_done(fs_io_request_t* request);
  // Waits until the request is done, gives it back and returns its result.
  bool wait_request(fs_io_request_t* request);

  static io_request_t* record_of(fs_io_request_t* request) { return reinterpret_cast<io_request_t*>(request); }
  static fs_io_request_t* handle_of(io_request_t* request) { return reinterpret_cast<fs_io_request_t*>(request); }

  // One pass of the scheduler over the four queues (public for tests).
  void io_scheduler_step();

  io_queue_t queues[queue_count];  // index = priority
  node_pool_t request_pool{8};     // guarded by pool_lock
  srw_lock_t pool_lock;
  node_pool_t batch_pool{16};      // scheduler thread only
  uint64_t load_limit = 0;
  srw_lock_t server_lock;          // held by every scheduler step
  std::condition_variable done_signal;  // woken after every step
  std::atomic<uint32_t> stop_flag{0};
  // Wakes the scheduler: a request was queued, or the stop flag was set.
  std::mutex wake_lock;
  std::condition_variable wake_signal;
  uint64_t wake_count = 0;  // guarded by wake_lock
  thread::thread_t* thread = nullptr;  // owned

 private:
  static void io_scheduler_thread(thread::thread_t* thread, void* argument);
  void pick_read_queue(io_request_t* request);
  // Collects the queue's done batches from the oldest; with `wait_all`, waits
  // for every batch instead of stopping at the first one still running.
  void collect_batches(io_queue_t& queue, bool wait_all);
  void free_request(io_request_t* request);
  void wake_scheduler();
  // Whether a queue has a batch whose plain reads may still run.
  bool has_batches_in_flight();
};

}  // namespace zarun
