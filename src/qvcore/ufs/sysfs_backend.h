#pragma once
// The engine's only road to the operating system's files.
//
// Reads and writes are pooled requests that one thread, "IO_Pump", issues in
// the order they were posted, at most `max_in_flight` at a time; the poster
// blocks on the request's own event in `wait` (or polls `is_done`). The
// remaining operations (stat, folders, copy, move, remove, listing, size)
// run synchronously on the calling thread.
//
// Paths given to the backend are system paths (a device root already
// joined). A native path is at most 255 bytes, root prefix included: a
// longer one fails the operation; it is never cut.
//
// One backend exists per process, from fs_system_start to fs_system_stop
// (fs_system.h); sysfs_backend() reaches it.

#include <cstddef>
#include <cstdint>

#include "platform/native_file.h"
#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/locks.h"
#include "qvcore/ufs/fs_dir_list.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

namespace platform {
class completion_queue_t;
class event_t;
}  // namespace platform
namespace thread {
class thread_t;
}

using fs_native_handle_t = platform::native_handle_t;
inline constexpr fs_native_handle_t fs_invalid_handle = platform::native_invalid_handle;

// Called on "IO_Pump" when a request has finished, before its waiter wakes.
using sysfs_callback_t = void (*)(void* argument);

class fs_backend_t {
 public:
  virtual ~fs_backend_t() = default;
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual fs_native_handle_t open(const char* path, fs_open_mode_t mode) = 0;
  virtual void close(fs_native_handle_t handle) = 0;
  virtual bool remove(const char* path) = 0;
  virtual fs_io_request_t* read(fs_native_handle_t handle, void* buffer, uint64_t size, uint64_t offset,
                                sysfs_callback_t callback, void* argument) = 0;
  virtual fs_io_request_t* write(fs_native_handle_t handle, const void* buffer, uint64_t size, uint64_t offset,
                                 sysfs_callback_t callback, void* argument) = 0;
  virtual bool is_done(fs_io_request_t* request) = 0;
  virtual bool wait(fs_io_request_t* request) = 0;
  virtual bool release(fs_io_request_t* request) = 0;
  virtual bool stat_handle(fs_native_handle_t handle, fs_stat_t* record) = 0;
  virtual bool stat(const char* path, fs_stat_t* record) = 0;
  virtual bool create_directory(const char* path) = 0;
  virtual bool remove_directory(const char* path) = 0;
  virtual bool copy(const char* source, const char* destination, bool overwrite) = 0;
  virtual bool move(const char* source, const char* destination, uint8_t flags) = 0;
  virtual auto_ptr_t<fs_dir_list_t> list(const char* path) = 0;
  virtual auto_ptr_t<fs_dir_list_t> list_within(const char* root, const char* path) = 0;
  virtual fs_native_handle_t open_within(const char* root, const char* path, fs_open_mode_t mode) = 0;
  virtual bool stat_within(const char* root, const char* path, fs_stat_t* record) = 0;
  virtual bool leads_outside(const char* root, const char* path) = 0;
  virtual bool set_size(fs_native_handle_t handle, uint64_t size) = 0;
  virtual bool set_root_prefix(const char* text) = 0;
  virtual fs_native_handle_t open_buffer(const char* path, bool& name_taken) = 0;
  virtual bool commit_buffer(const char* buffer, const char* target) = 0;
  virtual bool remove_buffer(const char* path) = 0;
  virtual uint32_t remove_dead_buffers(const char* folder) = 0;
};

// Buffer files: the hidden files that a new version of a file is written
// into before it is renamed over the file. One lies in the folder of its
// target, under a name that tells the process that writes it:
//   ".atomic-<process id>-<count>"  atomic opens (sysfs_device_t); 16 and 8
//                                   lower-case hexadecimal digits, 33 bytes
//   ".zarun-copy-<process id>-XXXXXX"  copies (platform::native_file_copy)
// A buffer's name is often longer than its target's: its path may pass the
// 255-byte limit of native paths by up to `sysfs_buffer_room` bytes, so that
// every file whose own path fits can be written.
inline constexpr uint32_t sysfs_buffer_room = 64;

// The name of a new atomic buffer of this process (the count rises with
// every call). False when `out` cannot hold it.
bool sysfs_atomic_buffer_name(mstring_t& out);

// Whether `name` (a bare file name) is the name of a buffer file; its
// process's id in `process_id` when it is.
bool sysfs_buffer_owner(const char* name, int64_t& process_id);

// The flag of `move` that lets it replace an existing destination.
inline constexpr uint8_t sysfs_move_replace = 1;

class sysfs_backend_t final : public fs_backend_t {
 public:
  static constexpr uint32_t max_in_flight = 8;
  // One transfer moves less than 4 GiB: larger requests are refused.
  static constexpr uint64_t max_transfer = 0xFFFFFFFFu;

  // Becomes the process-wide backend when there is none yet.
  sysfs_backend_t();
  // Stops the pump if it runs; clears the process-wide pointer.
  ~sysfs_backend_t() override;

  // Starts "IO_Pump" (1 MiB stack, highest priority). Always true.
  bool start() override;
  // Ends the pump: requests still queued finish with failure, later posts are
  // refused. Then frees the idle events. Every request must have been waited
  // for or released before the backend is deleted.
  void stop() override;

  // Opens a regular file (fs_open_mode_t::atomic and unknown modes fail);
  // the invalid handle on failure.
  fs_native_handle_t open(const char* path, fs_open_mode_t mode) override;
  void close(fs_native_handle_t handle) override;
  bool remove(const char* path) override;

  // Posts a transfer of `size` bytes at `offset` to the pump. Null when the
  // request cannot be posted: the size is 4 GiB or more, there is no memory
  // for a record, or the pump has stopped. A request that transfers fewer
  // bytes than `size` finishes with failure.
  fs_io_request_t* read(fs_native_handle_t handle, void* buffer, uint64_t size, uint64_t offset,
                        sysfs_callback_t callback, void* argument) override;
  fs_io_request_t* write(fs_native_handle_t handle, const void* buffer, uint64_t size, uint64_t offset,
                         sysfs_callback_t callback, void* argument) override;
  // Whether the request has finished (its event is set); never blocks.
  bool is_done(fs_io_request_t* request) override;
  // Waits for the request to finish, gives it back and returns its result.
  bool wait(fs_io_request_t* request) override;
  bool release(fs_io_request_t* request) override;

  // Stat records: type 2 folder, 1 regular file, 0 anything else; size and
  // stored_size the file size; mtime whole seconds since 1970, mtime_ns the
  // nanoseconds within it. `device` is not touched. A null record makes an
  // existence test.
  bool stat_handle(fs_native_handle_t handle, fs_stat_t* record) override;
  bool stat(const char* path, fs_stat_t* record) override;

  // Creates one folder. True when it was created or a folder of that name
  // exists; a file of that name is a failure. Access denied to a folder that
  // does not exist reports "Create folder failed. Access denied. (%s)".
  bool create_directory(const char* path) override;
  bool remove_directory(const char* path) override;
  // Copies a file with its permissions and modification time, through a
  // temporary file renamed into place (the destination is never partial).
  bool copy(const char* source, const char* destination, bool overwrite) override;
  // Renames; `flags` sysfs_move_replace replaces an existing destination.
  bool move(const char* source, const char* destination, uint8_t flags) override;
  // The entries of a folder, sorted by name (byte order): files (kind 1) and
  // folders (kind 2) whose names begin with neither "." nor "@". An empty
  // folder gives an empty list; a folder that cannot be read gives null.
  //
  // Names that no engine path can carry are left out with an error and
  // counted in the list's `refused_names`: bytes that are not UTF-8, line
  // feeds or carriage returns (a dependency file could not store them), and
  // backslashes (every engine path turns "\" into "/", so such a name would
  // lead to another file or to none), and names that make a path longer
  // than fs_path_max_length (no operation could reach the entry).
  auto_ptr_t<fs_dir_list_t> list(const char* path) override;
  // `list` of `path` that reads nothing outside the folder `root` (which is
  // `path` or holds it): a symbolic link whose real path lies outside it, or
  // a folder link that leads back to a folder holding it, is left out with a
  // warning naming it. Links that stay inside are followed.
  auto_ptr_t<fs_dir_list_t> list_within(const char* root, const char* path) override;
  // `open` and `stat` of `path` that read nothing outside the folder `root`
  // (which holds it): a path whose real location a symbolic link puts
  // outside the root fails with the warning of leads_outside. Only a path
  // that passes through a link costs more than the plain call: each thread
  // remembers the last few folders it found free of links.
  fs_native_handle_t open_within(const char* root, const char* path, fs_open_mode_t mode) override;
  bool stat_within(const char* root, const char* path, fs_stat_t* record) override;
  // Whether symbolic links put the real location of `path` (or, where it
  // does not exist yet, of its folder) outside the folder `root`; warned
  // "[fs] The path '%s' leads through a link outside '%s': it is refused."
  // when they do. False also for a path that cannot be resolved.
  bool leads_outside(const char* root, const char* path) override;
  bool set_size(fs_native_handle_t handle, uint64_t size) override;
  // Text put in front of every native path (an empty text clears it). A text
  // longer than a native path may be is refused, the prefix kept as it was,
  // and the result is false.
  bool set_root_prefix(const char* text) override;

  // Buffer files (above). Their paths are refused unless the last segment is
  // a buffer name; they may be longer than other paths by sysfs_buffer_room.
  // Creates a buffer file that must not exist yet, for reading and writing;
  // the invalid handle on failure, with `name_taken` set when the name is
  // taken (another try with another name may succeed).
  fs_native_handle_t open_buffer(const char* path, bool& name_taken) override;
  // Renames the buffer over `target` (an ordinary path), replacing it.
  bool commit_buffer(const char* buffer, const char* target) override;
  bool remove_buffer(const char* path) override;
  // Removes the buffer files in `folder` whose process no longer runs: what a
  // killed writer left behind. The number removed; 0 also when the folder
  // cannot be read.
  uint32_t remove_dead_buffers(const char* folder) override;

  // Requests handed out and not yet given back.
  uint64_t requests_in_use();

 private:
  struct request_t;
  static void pump_main(thread::thread_t* thread, void* argument);
  void pump();
  fs_io_request_t* post(uint32_t kind, fs_native_handle_t handle, void* buffer, uint64_t size, uint64_t offset,
                        sysfs_callback_t callback, void* argument);
  // True when the request's waiter slept and was woken.
  bool finish(request_t* request, bool result);
  void free_request(request_t* request);
  // prefix + path into `out`; false when it does not fit.
  bool native_path(mstring_t& out, const char* path);
  // The same for the path of a buffer file, which may take sysfs_buffer_room
  // more; false when its last segment is not a buffer name.
  bool buffer_native_path(mstring_t& out, const char* path);
  // The length of the native path of `root` without its trailing
  // separators.
  size_t confine_length(const char* root);
  // The slow road of a native path that passes through a link: where its
  // real path lies against `root` (a platform::native_reach_t), warned when
  // outside.
  uint32_t reach(const char* root, const mstring_t& path);

  platform::completion_queue_t* port_ = nullptr;
  thread::thread_t* pump_thread_ = nullptr;
  uint32_t in_flight_ = 0;  // touched by the pump only
  srw_lock_t request_pool_lock_;
  node_pool_t request_pool_;
  srw_lock_t event_pool_lock_;
  array_dyn_t<platform::event_t*> event_pool_;
  fs_system_path_t root_prefix_;
};

// The process-wide backend, or null.
sysfs_backend_t* sysfs_backend();

// Test seam: when set, called on "IO_Pump" as each transfer is issued, with
// the number of transfers in flight including this one.
extern void (*sysfs_backend_issue_probe)(const void* buffer, uint64_t size, uint64_t offset, uint32_t in_flight);

}  // namespace zarun
