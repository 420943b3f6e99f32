/*
 * Serves chunk reads in batches that one scheduler thread submits and collects. chunk_read builds
 * a request and pick_read_queue files it by path and size; io_scheduler_step turns a queue's
 * pending requests into one batch, and collect_batches later marks them done. wait_request sleeps
 * until that mark, then frees the request. Each queue's lock guards its pending list, server_lock
 * the batches in flight and the sleep on done_signal, pool_lock the request records, and wake_lock
 * the count that wakes the scheduler. Queued requests make no progress until start has created the
 * thread.
 */
#include "qvcore/ufs/fs_io_server.h"

#include <cinttypes>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/os_thread.h"
#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/thread/thread.h"

namespace zarun {
namespace {

constexpr uint64_t small_chunk = 4096;
constexpr uint64_t large_chunk = 0x200000;
constexpr uint32_t extension_limit = 16;

const char* const queue_names[fs_io_server_t::queue_count] = {
    "Read Queue, Prio Low", "Read Queue, Prio Normal", "Read Queue, Prio High", "Read Queue, Prio Realtime"};

// The extension of `path` (dot included, at most 16 characters) into `out`;
// empty when the last name has no dot.
void path_extension(char (&out)[extension_limit + 1], const char* path) {
  // Searching only the last name keeps a dot in a folder name from being taken for an extension.
  const char* name = path_last_name(path);
  const char* dot = std::strrchr(name, '.');
  out[0] = '\0';
  if (dot == nullptr) return;
  std::strncpy(out, dot, extension_limit);
  // strncpy writes no terminating zero when the extension has 16 characters or more.
  out[extension_limit] = '\0';
}

// Once the state is done, a waiter may read the result and free the request. The result must be
// set before this call, and a request whose handle is already out must not be touched after it.
void mark_done(io_request_t* request) { request->state.exchange(io_request_done); }

}  // namespace

void io_request_list_t::append(io_request_t* request) {
  request->next = nullptr;
  request->prev = last;
  if (last != nullptr) {
    last->next = request;
  } else {
    first = request;
  }
  last = request;
  ++count;
}

// Moves only the list's ends and count, not the requests, so a queue's lock is held briefly
// however long the list is.
io_request_list_t io_request_list_t::take_all() {
  io_request_list_t taken = *this;
  *this = io_request_list_t{};
  return taken;
}

// The first matching rule wins, so size comes before extension: a 4096-byte ".dds" goes to high,
// while a 5000-byte one goes to low unless its path contains "/material/ui/". A 3 MiB ".zgo" gets
// normal, and other files of that size without an extension rule get low. Extensions are compared
// with case.
uint8_t io_read_queue_for(const char* path, uint64_t stored_size) {
  char ext[extension_limit + 1];
  path_extension(ext, path);
  const auto is = [&ext](const char* e) { return std::strcmp(ext, e) == 0; };
  if (stored_size <= small_chunk) return io_priority_high;
  if (is(".zdx") || is(".mat") || is(".tobj") || is(".font")) return io_priority_high;
  if (is(".dds")) return std::strstr(path, "/material/ui/") != nullptr ? io_priority_high : io_priority_low;
  if (stored_size > large_chunk) return is(".zgo") ? io_priority_normal : io_priority_low;
  return io_priority_normal;
}

fs_io_server_t::fs_io_server_t() = default;

fs_io_server_t::~fs_io_server_t() {
  delete thread;
  thread = nullptr;
}

bool fs_io_server_t::start() {
  for (uint32_t i = 0; i < queue_count; ++i) {
    const uint32_t q = queue_count - 1 - i;  // realtime first
    queues[q].name.assign_cstr(queue_names[q]);
    queues[q].priority = static_cast<uint8_t>(q);
  }
  // Cleared before the thread starts, or after an earlier stop its loop would end at once.
  stop_flag.store(0);
  thread::thread_t* record = new thread::thread_t;  // "ZarunThread", 1 MiB, below normal
  record->name = "IO Scheduler";
  delete thread;
  thread = record;
  thread->start(&fs_io_server_t::io_scheduler_thread, this);
  return true;
}

void fs_io_server_t::stop() {
  // The flag goes up before the queues are drained, so that pick_read_queue refuses newcomers from
  // here on. The join then leaves this thread alone with the batches.
  stop_flag.exchange(1);
  wake_scheduler();
  if (thread != nullptr) {
    thread->join();
    delete thread;
    thread = nullptr;
  }
  // Nothing runs the queues any more: finish what they hold, or its waiters
  // would sleep for ever.
  std::lock_guard<srw_lock_t> hold(server_lock);
  for (io_queue_t& queue : queues) {
    // Batches in flight are waited for and completed normally; only requests that were never
    // submitted fail below.
    collect_batches(queue, true);
    io_request_list_t left;
    {
      srw_lock_guard_t queue_hold(queue.lock);
      left = queue.pending.take_all();
    }
    for (io_request_t* request = left.first; request != nullptr;) {
      io_request_t* next = request->next;
      request->result = 0;
      mark_done(request);
      request = next;
    }
  }
  done_signal.notify_all();
}

void fs_io_server_t::set_load_limit(uint64_t bytes) { load_limit = bytes; }

// The two unnamed arguments have no effect; the queue follows from path and size. Null means that
// no request record could be allocated, while later failures come back as a handle whose
// wait_request returns false. Only the target pointer is kept, so the memory behind it must last
// until the request is done.
fs_io_request_t* fs_io_server_t::chunk_read(void* target, fs_chunk_target_t target_kind, int64_t caller_handle,
                                            const fs_io_location_t& location, const fs_chunk_t& chunk, uint8_t,
                                            fs_io_completion_t) {
  io_request_t* request;
  {
    srw_lock_guard_t hold(pool_lock);
    void* memory = node_pool_alloc(&request_pool, sizeof(io_request_t));
    if (memory == nullptr) return nullptr;
    request = ::new (memory) io_request_t;
  }
  request->location.path.assign(location.path);
  request->location.key = location.key;
  request->caller_handle = caller_handle;
  request->chunk = chunk;
  request->target_kind = target_kind;
  switch (target_kind) {
    case fs_chunk_target_memory:
      request->target = target;
      break;
    case fs_chunk_target_kind_2:
    case fs_chunk_target_kind_3:
    case fs_chunk_target_kind_4: {
      // Pointer and value are copied out, so the record itself is not needed after this call.
      const fs_chunk_target_record_t* record = static_cast<const fs_chunk_target_record_t*>(target);
      request->target = record->pointer;
      request->target_value = record->value;
      break;
    }
    default:
      ZARUN_FATAL("qvcore/ufs/fs_io_server_core", "chunk_read: unsupported chunk type");
  }
  if (chunk.stored_size > load_limit) {
    msg_error("Failed to read %s since it exceeds internal loadbuffer size limit of %" PRIu64 " bytes",
              location.path.c_str(), load_limit);
    // The request is finished without being queued, but the caller still has to pass the handle to
    // wait_request to free it. A size equal to the limit is accepted.
    request->result = 0;
    mark_done(request);
    return handle_of(request);
  }
  // Set before queueing: afterwards the scheduler may already have marked the request done, and
  // this store would wipe that out.
  request->state.exchange(io_request_queued);
  pick_read_queue(request);
  return handle_of(request);
}

void fs_io_server_t::pick_read_queue(io_request_t* request) {
  io_queue_t& queue = queues[io_read_queue_for(request->location.path.c_str(), request->chunk.stored_size)];
  // The stop flag is tested under the same lock that stop takes to empty the queue. A request is
  // thus either appended in time for stop to find it, or sees the flag and fails here.
  srw_lock_guard_t hold(queue.lock);
  // After a stop nobody would ever take it from the queue.
  if (stop_flag.load() != 0) {
    request->result = 0;
    mark_done(request);
    return;
  }
  queue.pending.append(request);
  wake_scheduler();
}

void fs_io_server_t::wake_scheduler() {
  {
    std::lock_guard<std::mutex> hold(wake_lock);
    // Changed under wake_lock, so a wake cannot slip in between the scheduler's test of the count
    // and its sleep.
    ++wake_count;
  }
  wake_signal.notify_one();
}

// The caller holds server_lock, which guards the in-flight lists.
bool fs_io_server_t::has_batches_in_flight() {
  for (const io_queue_t& queue : queues) {
    if (queue.in_flight_first != nullptr) return true;
  }
  return false;
}

bool fs_io_server_t::is_request_done(fs_io_request_t* request) {
  return record_of(request)->state.load() == io_request_done;
}

// Ends the life of the handle, so it may be called once per request and the handle is invalid
// afterwards.
bool fs_io_server_t::wait_request(fs_io_request_t* handle) {
  io_request_t* request = record_of(handle);
  if (request->state.load() != io_request_done) {
    std::unique_lock<srw_lock_t> hold(server_lock);
    // The scheduler marks batched requests while holding server_lock, so the mark cannot fall
    // unnoticed between this test and the sleep.
    done_signal.wait(hold, [request] { return request->state.load() == io_request_done; });
  }
  // Read before free_request destroys the record.
  const bool result = request->result != 0;
  free_request(request);
  return result;
}

void fs_io_server_t::free_request(io_request_t* request) {
  srw_lock_guard_t hold(pool_lock);
  request->~io_request_t();
  node_pool_free(&request_pool, request);
}

void fs_io_server_t::io_scheduler_thread(thread::thread_t*, void* argument) {
  fs_io_server_t* server = static_cast<fs_io_server_t*>(argument);
  uint64_t seen = 0;
  while (server->stop_flag.load() == 0) {
    server->io_scheduler_step();
    server->done_signal.notify_all();
    // Plain reads in flight complete on the backend's thread without telling
    // the scheduler: look again after a millisecond. Otherwise nothing
    // changes until a request arrives or the server stops.
    bool in_flight;
    {
      std::lock_guard<srw_lock_t> hold(server->server_lock);
      in_flight = server->has_batches_in_flight();
    }
    std::unique_lock<std::mutex> hold(server->wake_lock);
    // A request that arrives during the step raises the count, say from 4 to 5, while seen is
    // still 4, so the wait returns at once instead of missing it.
    const auto woken = [server, &seen] { return server->wake_count != seen || server->stop_flag.load() != 0; };
    if (in_flight) {
      (void)server->wake_signal.wait_for(hold, std::chrono::milliseconds(1), woken);
    } else {
      server->wake_signal.wait(hold, woken);
    }
    seen = server->wake_count;
  }
}

void fs_io_server_t::io_scheduler_step() {
  std::lock_guard<srw_lock_t> hold(server_lock);
  for (io_queue_t& queue : queues) {
    // When the queue may not submit now, its requests stay pending for a later step; its batches
    // in flight are still collected below.
    if (can_submit(queue.priority)) {
      io_request_list_t taken;
      {
        srw_lock_guard_t queue_hold(queue.lock);
        taken = queue.pending.take_all();
      }
      if (taken.first != nullptr) {
        void* memory = node_pool_alloc(&batch_pool, sizeof(io_batch_t));
        if (memory == nullptr) {
          // No batch record can be had: the requests fail rather than wait
          // for memory that may never come.
          for (io_request_t* r = taken.first; r != nullptr;) {
            io_request_t* next = r->next;
            r->result = 0;
            mark_done(r);
            r = next;
          }
        } else {
          io_batch_t* batch = ::new (memory) io_batch_t;
          batch->requests = taken;
          batch->priority = queue.priority;
          batch_submit(batch);
          // Appending at the back keeps the oldest batch first, the order in which collect_batches
          // works.
          batch->prev = queue.in_flight_last;
          if (queue.in_flight_last != nullptr) {
            queue.in_flight_last->next = batch;
          } else {
            queue.in_flight_first = batch;
          }
          queue.in_flight_last = batch;
        }
      }
    }
    collect_batches(queue, false);
  }
}

// Completes batches strictly from the front, with server_lock held by the caller. If the first and
// third batches are done but the second is not, a call without wait_all finishes the first and
// stops; the third waits for the second.
void fs_io_server_t::collect_batches(io_queue_t& queue, bool wait_all) {
  while (io_batch_t* batch = queue.in_flight_first) {
    if (wait_all) {
      while (!is_batch_done(batch)) platform::os_sleep_ms(1);
    } else if (!is_batch_done(batch)) {
      break;
    }
    queue.in_flight_first = batch->next;
    if (queue.in_flight_first != nullptr) {
      queue.in_flight_first->prev = nullptr;
    } else {
      queue.in_flight_last = nullptr;
    }
    // Runs before the marks below, while the requests still belong to the server.
    finish_batch(batch);
    for (io_request_t* request = batch->requests.first; request != nullptr;) {
      // The waiter may give the request back as soon as it is done.
      io_request_t* next = request->next;
      mark_done(request);
      request = next;
    }
    batch->~io_batch_t();
    node_pool_free(&batch_pool, batch);
  }
}

}  // namespace zarun
