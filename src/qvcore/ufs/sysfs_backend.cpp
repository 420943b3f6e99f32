#include "qvcore/ufs/sysfs_backend.h"

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <new>
#include <utility>

#include "platform/completion_queue.h"
#include "platform/event.h"
#include "platform/native_error.h"
#include "platform/native_path.h"
#include "platform/process_identity.h"
#include "qvcore/collections/list_sort.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/utf8.h"
#include "qvcore/thread/thread.h"
#include "qvcore/ufs/fs_reason.h"

namespace zarun {

void (*sysfs_backend_issue_probe)(const void* buffer, uint64_t size, uint64_t offset, uint32_t in_flight) = nullptr;

namespace {

sysfs_backend_t* g_backend = nullptr;

enum : uint32_t { request_queued = 1, request_issued = 2, request_finished = 4 };
enum : uint32_t { request_read = 1, request_write = 2 };

// Request records come in blocks that double from this size.
constexpr uint32_t request_pool_first_block = 16;

// A native path: at most 255 bytes; a buffer file's up to sysfs_buffer_room more.
using buffer_native_path_t = string_local_t<fs_path_max_length + 1 + sysfs_buffer_room>;

constexpr char atomic_buffer_prefix[] = ".atomic-";
constexpr size_t owner_digits = 16;

std::atomic<uint64_t> atomic_buffer_count{0};

// `count` lower-case hexadecimal digits at `text`, as a number.
bool parse_hex(const char* text, size_t count, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

// "<prefix><16 digits>-<tail>" with a tail of `tail_length` bytes, all of
// them hexadecimal digits when `tail_digits`.
bool parse_buffer_name(const char* name, const char* prefix, size_t tail_length, bool tail_digits,
                       int64_t& process_id) {
  const size_t prefix_length = std::strlen(prefix);
  if (std::strlen(name) != prefix_length + owner_digits + 1 + tail_length) return false;
  if (std::strncmp(name, prefix, prefix_length) != 0) return false;
  uint64_t owner = 0;
  uint64_t tail = 0;
  const char* digits = name + prefix_length;
  if (!parse_hex(digits, owner_digits, owner) || digits[owner_digits] != '-') return false;
  if (tail_digits && !parse_hex(digits + owner_digits + 1, tail_length, tail)) return false;
  process_id = static_cast<int64_t>(owner);
  return true;
}

struct dead_buffers_t {
  array_dyn_t<string_dyn_t> names;
};

bool collect_dead_buffer(void* context, const char* name, uint32_t) {
  int64_t owner = 0;
  if (!sysfs_buffer_owner(name, owner) || platform::process_is_alive(owner)) return true;
  return static_cast<dead_buffers_t*>(context)->names.append(string_dyn_t(name)) != nullptr;
}

void fill_stat(fs_stat_t* record, const platform::native_stat_t& native) {
  record->type = native.type;
  record->size = native.size;
  record->stored_size = native.size;
  record->mtime = native.mtime;
  record->mtime_ns = native.mtime_ns;
}

int compare_names(void*, const void* a, const void* b) {
  return std::strcmp(static_cast<const fs_dir_entry_t*>(a)->name.c_str(),
                     static_cast<const fs_dir_entry_t*>(b)->name.c_str());
}

struct listing_t {
  fs_dir_list_t* list;
  const char* folder;  // native paths
  const char* root;
  uint64_t child_prefix;  // bytes a child's native path has before its name
};

bool collect_entry(void* context, const char* name, uint32_t kind) {
  // Hidden entries, the engine's own "@" folders (conversion cache,
  // dependency tree) and anything that is neither file nor folder stay out.
  if (name[0] == '.' || name[0] == '@' || kind == platform::native_entry_other) return true;
  listing_t& listing = *static_cast<listing_t*>(context);
  const bool outside = kind == platform::native_entry_link_outside;
  const bool cycle = kind == platform::native_entry_link_ancestor;
  const bool not_utf8 = !outside && !cycle && !utf8_is_valid(name);
  const bool line_break = !outside && !cycle && std::strpbrk(name, "\n\r") != nullptr;
  const bool backslash = !outside && !cycle && std::strchr(name, '\\') != nullptr;
  // Every operation on a path longer than the limit fails before it reaches
  // the system, so such an entry would be listed but never found: a source
  // would be skipped as if it did not exist.
  const bool too_long = !outside && !cycle && listing.child_prefix + std::strlen(name) > fs_path_max_length;
  if (outside || cycle || not_utf8 || line_break || backslash || too_long) {
    string_dyn_t shown;
    if (!utf8_escape_for_display(shown, name)) shown.clear();
    if (outside) {
      msg_warning("[fs] In the folder '%s' the link '%s' leads outside '%s': it is left out.", listing.folder,
                  shown.c_str(), listing.root);
    } else if (cycle) {
      msg_warning("[fs] In the folder '%s' the link '%s' leads to a folder that holds it: it is left out.",
                  listing.folder, shown.c_str());
    } else {
      if (not_utf8 || line_break || backslash) {
        msg_error("[fs] In the folder '%s' the name '%s' %s: it is left out.", listing.folder, shown.c_str(),
                  not_utf8 ? "is not valid UTF-8" : line_break ? "holds a line break" : "holds a backslash");
      } else {
        msg_error("[fs] In the folder '%s' the name '%s' makes a path longer than %u bytes: it is left out.",
                  listing.folder, shown.c_str(), fs_path_max_length);
      }
      ++listing.list->refused_names;
    }
    return true;
  }
  fs_dir_entry_t entry;
  entry.name.assign_cstr(name);
  entry.kind = kind;
  return listing.list->append_move(std::move(entry)) != nullptr;
}

}  // namespace

// One read or write, pooled. The poster fills it before posting; from then
// on only the pump writes it until its event is set, and the waiter reads the
// result after the event.
struct sysfs_backend_t::request_t {
  uint64_t offset = 0;
  uint32_t state = 0;
  uint32_t kind = 0;
  void* buffer = nullptr;
  uint64_t size = 0;
  fs_native_handle_t handle = fs_invalid_handle;
  platform::event_t* event = nullptr;  // manual reset, set when finished
  uint8_t result = 0;                  // 1 when exactly `size` bytes moved
  int error = 0;                       // else the system's reason, when it gave one
  uint8_t spin_wait = 0;               // the waiter spins before sleeping (poster's own)
  sysfs_callback_t callback = nullptr;
  void* argument = nullptr;
};

sysfs_backend_t* sysfs_backend() { return g_backend; }

bool sysfs_atomic_buffer_name(mstring_t& out) {
  const uint64_t count = atomic_buffer_count.fetch_add(1, std::memory_order_relaxed);
  return out.format("%s%016" PRIx64 "-%08" PRIx64, atomic_buffer_prefix,
                    static_cast<uint64_t>(platform::process_current_id()), count & 0xFFFFFFFFu);
}

bool sysfs_buffer_owner(const char* name, int64_t& process_id) {
  return parse_buffer_name(name, atomic_buffer_prefix, 8, true, process_id) ||
         parse_buffer_name(name, platform::native_copy_buffer_prefix, 6, false, process_id);
}

sysfs_backend_t::sysfs_backend_t() : request_pool_(request_pool_first_block) {
  if (g_backend == nullptr) g_backend = this;
}

sysfs_backend_t::~sysfs_backend_t() {
  stop();
  if (g_backend == this) g_backend = nullptr;
}

bool sysfs_backend_t::start() {
  if (pump_thread_ != nullptr) return true;
  port_ = new platform::completion_queue_t;
  pump_thread_ = new thread::thread_t;
  pump_thread_->name = "IO_Pump";
  pump_thread_->stack_size = 0x100000;
  pump_thread_->priority = 1;
  pump_thread_->start(&sysfs_backend_t::pump_main, this);
  return true;
}

void sysfs_backend_t::stop() {
  if (pump_thread_ != nullptr) {
    (void)port_->post(nullptr);  // the quit packet
    pump_thread_->join();
    delete pump_thread_;
    pump_thread_ = nullptr;
    delete port_;
    port_ = nullptr;
  }
  // Also after a stop: a request refused since then brought its event back.
  srw_lock_guard_t hold(event_pool_lock_);
  for (platform::event_t* event : event_pool_) delete event;
  event_pool_.release();
}

void sysfs_backend_t::pump_main(thread::thread_t*, void* argument) { static_cast<sysfs_backend_t*>(argument)->pump(); }

void sysfs_backend_t::pump() {
  // The packets come out in post order and each is issued as it comes, so
  // transfers start in the order they were posted. The transfer itself is a
  // blocking positional read or write on this thread.
  // After waking a sleeping poster the pump sleeps at once: that poster was
  // likely woken onto this processor and would wait for it. Otherwise the
  // poster runs and usually posts again within microseconds.
  bool spin = false;
  for (;;) {
    request_t* request = static_cast<request_t*>(port_->wait(spin));
    if (request == nullptr) break;
    request->state = request_issued;
    ++in_flight_;
    if (sysfs_backend_issue_probe != nullptr) {
      sysfs_backend_issue_probe(request->buffer, request->size, request->offset, in_flight_);
    }
    uint64_t moved = 0;
    platform::native_error_clear();
    if (request->kind == request_read) {
      moved = platform::native_file_read_at(request->handle, request->buffer, request->size, request->offset);
    } else if (request->kind == request_write) {
      moved = platform::native_file_write_at(request->handle, request->buffer, request->size, request->offset);
    }
    --in_flight_;
    request->error = moved == request->size ? 0 : platform::native_error_last();
    spin = !finish(request, request->kind != 0 && moved == request->size);
  }
  // Whatever is still queued is not issued any more.
  port_->close();
  void* packet = nullptr;
  while (port_->try_take(packet)) {
    if (packet != nullptr) (void)finish(static_cast<request_t*>(packet), false);
  }
}

bool sysfs_backend_t::finish(request_t* request, bool result) {
  request->result = result ? 1 : 0;
  request->state = request_finished;
  if (request->callback != nullptr) request->callback(request->argument);
  // Last touch: the waiter may free the record as soon as the event is set.
  return request->event->set();
}

fs_io_request_t* sysfs_backend_t::post(uint32_t kind, fs_native_handle_t handle, void* buffer, uint64_t size,
                                       uint64_t offset, sysfs_callback_t callback, void* argument) {
  // The limit of one transfer: a larger size must not be cut into another
  // transfer than the one asked for.
  if (size > max_transfer) return nullptr;
  request_t* request;
  {
    srw_lock_guard_t hold(request_pool_lock_);
    void* storage = node_pool_alloc(&request_pool_, sizeof(request_t));
    if (storage == nullptr) return nullptr;
    request = ::new (storage) request_t;
  }
  {
    srw_lock_guard_t hold(event_pool_lock_);
    if (!event_pool_.empty()) {
      request->event = event_pool_[event_pool_.size() - 1];
      event_pool_.resize(event_pool_.size() - 1);
    }
  }
  if (request->event == nullptr) request->event = new platform::event_t(true, false);
  request->event->reset();

  request->kind = kind;
  request->handle = handle;
  request->buffer = buffer;
  request->size = size;
  request->offset = offset;
  request->callback = callback;
  request->argument = argument;
  request->state = request_queued;
  bool pump_slept = true;
  if (port_ == nullptr || !port_->post(request, &pump_slept)) {
    free_request(request);
    return nullptr;
  }
  // A pump that was awake answers within microseconds; one that slept was
  // just woken, perhaps onto this processor, and must not be kept off it by
  // a spinning waiter. The pump never touches this field.
  request->spin_wait = pump_slept ? 0 : 1;
  return reinterpret_cast<fs_io_request_t*>(request);
}

void sysfs_backend_t::free_request(request_t* request) {
  srw_lock_guard_t hold(request_pool_lock_);
  {
    srw_lock_guard_t hold_events(event_pool_lock_);
    if (event_pool_.append(request->event) == nullptr) delete request->event;
  }
  request->~request_t();
  node_pool_free(&request_pool_, request);
}

uint64_t sysfs_backend_t::requests_in_use() {
  srw_lock_guard_t hold(request_pool_lock_);
  return request_pool_.in_use;
}

fs_io_request_t* sysfs_backend_t::read(fs_native_handle_t handle, void* buffer, uint64_t size, uint64_t offset,
                                       sysfs_callback_t callback, void* argument) {
  return post(request_read, handle, buffer, size, offset, callback, argument);
}

fs_io_request_t* sysfs_backend_t::write(fs_native_handle_t handle, const void* buffer, uint64_t size,
                                        uint64_t offset, sysfs_callback_t callback, void* argument) {
  // The pump only reads from the buffer of a write.
  return post(request_write, handle, const_cast<void*>(buffer), size, offset, callback, argument);
}

bool sysfs_backend_t::is_done(fs_io_request_t* request) {
  return reinterpret_cast<request_t*>(request)->event->is_set();
}

bool sysfs_backend_t::wait(fs_io_request_t* handle) {
  request_t* request = reinterpret_cast<request_t*>(handle);
  request->event->wait(request->spin_wait != 0);
  const bool result = request->result != 0;
  // The reason of a failed transfer belongs to the thread that waits for it.
  if (!result && request->error != 0) platform::native_error_set(request->error);
  free_request(request);
  return result;
}

bool sysfs_backend_t::release(fs_io_request_t* request) { return wait(request); }

bool sysfs_backend_t::native_path(mstring_t& out, const char* path) {
  return out.assign_cstr(root_prefix_.c_str()) && out.assign_at(string(path), out.length(), 0, string_npos);
}

fs_native_handle_t sysfs_backend_t::open(const char* path, fs_open_mode_t mode) {
  fs_system_path_t native;
  if (!native_path(native, path) || mode == fs_open_mode_t::atomic) return fs_invalid_handle;
  return platform::native_file_open(native.c_str(), static_cast<uint32_t>(mode));
}

void sysfs_backend_t::close(fs_native_handle_t handle) { platform::native_file_close(handle); }

bool sysfs_backend_t::remove(const char* path) {
  fs_system_path_t native;
  return native_path(native, path) && platform::native_file_remove(native.c_str());
}

bool sysfs_backend_t::stat_handle(fs_native_handle_t handle, fs_stat_t* record) {
  platform::native_stat_t native;
  if (!platform::native_file_stat(handle, &native)) return false;
  if (record != nullptr) fill_stat(record, native);
  return true;
}

bool sysfs_backend_t::stat(const char* path, fs_stat_t* record) {
  fs_system_path_t native;
  platform::native_stat_t found;
  if (!native_path(native, path) || !platform::native_path_stat(native.c_str(), &found)) return false;
  if (record != nullptr) fill_stat(record, found);
  return true;
}

bool sysfs_backend_t::create_directory(const char* path) {
  fs_system_path_t native;
  if (!native_path(native, path)) return false;
  platform::native_stat_t found;
  switch (platform::native_directory_create(native.c_str())) {
    case platform::native_mkdir_created:
      return true;
    case platform::native_mkdir_exists:
      // Only a folder answers a request for a folder.
      return platform::native_path_stat(native.c_str(), &found) && found.type == platform::native_entry_folder;
    case platform::native_mkdir_access_denied:
      if (platform::native_path_stat(native.c_str(), &found) && found.type == platform::native_entry_folder) return true;
      msg_error("Create folder failed. Access denied. (%s)", path);
      fs_reason_report();
      return false;
    default:
      return false;
  }
}

bool sysfs_backend_t::remove_directory(const char* path) {
  fs_system_path_t native;
  return native_path(native, path) && platform::native_directory_remove(native.c_str());
}

bool sysfs_backend_t::copy(const char* source, const char* destination, bool overwrite) {
  fs_system_path_t from;
  fs_system_path_t to;
  return native_path(from, source) && native_path(to, destination) &&
         platform::native_file_copy(from.c_str(), to.c_str(), overwrite);
}

bool sysfs_backend_t::move(const char* source, const char* destination, uint8_t flags) {
  fs_system_path_t from;
  fs_system_path_t to;
  return native_path(from, source) && native_path(to, destination) &&
         platform::native_move(from.c_str(), to.c_str(), (flags & sysfs_move_replace) != 0);
}

auto_ptr_t<fs_dir_list_t> sysfs_backend_t::list(const char* path) { return list_within(nullptr, path); }

auto_ptr_t<fs_dir_list_t> sysfs_backend_t::list_within(const char* root, const char* path) {
  fs_system_path_t native;
  if (!native_path(native, path)) return nullptr;
  // A child's path is the folder's path, "/" and its name (only the name for
  // the working folder, which is the empty path).
  const uint64_t child_prefix = native.length() + (native.length() > 0 && native.c_str()[native.length() - 1] != '/');
  // The empty path is the working folder.
  if (native.length() == 0) native = ".";
  fs_system_path_t native_root;
  if (root != nullptr && (!native_path(native_root, root) || native_root.length() == 0)) return nullptr;
  auto_ptr_t<fs_dir_list_t> listing(new fs_dir_list_t);
  listing_t context{listing.get(), native.c_str(), native_root.c_str(), child_prefix};
  if (!platform::native_directory_list(native.c_str(), &collect_entry, &context,
                                       root != nullptr ? native_root.c_str() : nullptr))
    return nullptr;
  // Folders come in the order the filesystem keeps them; sorted, batches,
  // logs and outputs do not depend on it.
  if (!list_sort(*listing, sort_comparator_t{nullptr, &compare_names})) return nullptr;
  return listing;
}

namespace {

// How the folders of a path below a root are reached: through no link (the
// plain calls serve it), through a link (its real path decides), or not at
// all (the plain calls fail as they always did).
enum : uint32_t { folders_plain = 0, folders_linked = 1, folders_unreachable = 2 };

// Folders this thread last found free of links below a root, each with the
// length of the root it was checked from. A refresh asks about the files of
// a few folders in turn (a source, its output, its dependency file): a few
// entries spare every further file its lstat per name.
struct plain_folder_t {
  uint32_t length = 0;
  uint32_t confine = 0;
  char text[256];
};
constexpr uint32_t plain_folder_count = 8;
thread_local plain_folder_t t_plain_folders[plain_folder_count];
thread_local uint32_t t_plain_folder_next = 0;

// A folder is plain when it is one of them or holds one of them: the look
// at the deeper folder passed every name of the folder too.
bool is_plain_folder(const char* folder, size_t length, size_t confine) {
  // Folders of one tree differ in their last names: the last byte turns
  // most of them away before the whole text is compared.
  for (const plain_folder_t& known : t_plain_folders) {
    if (known.length >= length && known.confine <= confine && known.text[length - 1] == folder[length - 1] &&
        (known.length == length || known.text[length] == '/') && std::memcmp(known.text, folder, length) == 0)
      return true;
  }
  return false;
}

// The length of the deepest folder this thread found plain that holds the
// folder `folder` (`length` bytes) below a root of `confine` bytes, or
// `confine` when there is none.
size_t plain_folder_above(const char* folder, size_t length, size_t confine) {
  size_t above = confine;
  for (const plain_folder_t& known : t_plain_folders) {
    if (known.length > above && known.length < length && known.confine <= confine && folder[known.length] == '/' &&
        std::memcmp(known.text, folder, known.length) == 0)
      above = known.length;
  }
  return above;
}

void remember_plain_folder(const char* folder, size_t length, size_t confine) {
  if (length >= sizeof(plain_folder_t::text)) return;
  plain_folder_t& slot = t_plain_folders[t_plain_folder_next];
  t_plain_folder_next = (t_plain_folder_next + 1) % plain_folder_count;
  std::memcpy(slot.text, folder, length);
  slot.length = static_cast<uint32_t>(length);
  slot.confine = static_cast<uint32_t>(confine);
}

// How the folders of the native `path` below its first `confine` bytes (a
// root without its trailing separators) are reached.
uint32_t folder_links(const mstring_t& path, size_t confine) {
  // The last separator, found from the end: the last name is short.
  const char* text = path.c_str();
  size_t length = path.length();
  while (length > 0 && text[length - 1] != '/') --length;
  // An entry of the root itself: the root is trusted.
  if (length == 0 || --length <= confine) return folders_plain;
  if (is_plain_folder(text, length, confine)) return folders_plain;
  string_local_t<256> folder;
  if (!folder.assign_at(path, 0, 0, length)) return folders_unreachable;
  // Only the names below the deepest folder already found plain need a look:
  // walking every folder of a deep tree from its root would cost each new
  // folder as many calls as it is deep.
  switch (platform::native_path_links(folder.c_str(), plain_folder_above(text, length, confine))) {
    case platform::native_links_none:
      remember_plain_folder(text, length, confine);
      return folders_plain;
    case platform::native_links_some:
      return folders_linked;
    default:
      return folders_unreachable;
  }
}

}  // namespace

size_t sysfs_backend_t::confine_length(const char* root) {
  size_t length = root_prefix_.length() + std::strlen(root);
  while (length > root_prefix_.length() && root[length - root_prefix_.length() - 1] == '/') --length;
  if (length == root_prefix_.length()) {
    while (length > 0 && root_prefix_.c_str()[length - 1] == '/') --length;
  }
  return length;
}

uint32_t sysfs_backend_t::reach(const char* root, const mstring_t& path) {
  string_local_t<256> native_root;
  if (!native_path(native_root, root)) return platform::native_reach_unknown;
  const platform::native_reach_t where = platform::native_path_reach(native_root.c_str(), path.c_str());
  if (where == platform::native_reach_outside) {
    string_dyn_t shown;
    if (!utf8_escape_for_display(shown, path.c_str())) shown.clear();
    msg_warning("[fs] The path '%s' leads through a link outside '%s': it is refused.", shown.c_str(),
                native_root.c_str());
  }
  return where;
}

fs_native_handle_t sysfs_backend_t::open_within(const char* root, const char* path, fs_open_mode_t mode) {
  string_local_t<256> native;
  if (!native_path(native, path) || mode == fs_open_mode_t::atomic) return fs_invalid_handle;
  const uint32_t folders = folder_links(native, confine_length(root));
  if (folders == folders_plain) {
    bool is_link = false;
    const fs_native_handle_t handle =
        platform::native_file_open_unfollowed(native.c_str(), static_cast<uint32_t>(mode), is_link);
    if (!is_link) return handle;
  }
  if (folders != folders_unreachable) {
    // One that cannot be resolved is no file to read, and must not be
    // made through a dangling link.
    const uint32_t where = reach(root, native);
    if (where == platform::native_reach_outside) return fs_invalid_handle;
    if (where == platform::native_reach_unknown && mode != fs_open_mode_t::read_only) return fs_invalid_handle;
  }
  return platform::native_file_open(native.c_str(), static_cast<uint32_t>(mode));
}

bool sysfs_backend_t::stat_within(const char* root, const char* path, fs_stat_t* record) {
  string_local_t<256> native;
  if (!native_path(native, path)) return false;
  const uint32_t folders = folder_links(native, confine_length(root));
  platform::native_stat_t found;
  bool is_link = false;
  if (folders == folders_plain && platform::native_path_stat_unfollowed(native.c_str(), &found, is_link)) {
    if (record != nullptr) fill_stat(record, found);
    return true;
  }
  if (folders == folders_plain && !is_link) return false;
  if (folders != folders_unreachable && reach(root, native) == platform::native_reach_outside) return false;
  if (!platform::native_path_stat(native.c_str(), &found)) return false;
  if (record != nullptr) fill_stat(record, found);
  return true;
}

bool sysfs_backend_t::leads_outside(const char* root, const char* path) {
  string_local_t<256> native;
  if (!native_path(native, path)) return false;
  const uint32_t folders = folder_links(native, confine_length(root));
  if (folders == folders_unreachable) return false;
  bool is_link = false;
  if (folders == folders_plain && (platform::native_path_stat_unfollowed(native.c_str(), nullptr, is_link) || !is_link))
    return false;
  return reach(root, native) == platform::native_reach_outside;
}

bool sysfs_backend_t::set_size(fs_native_handle_t handle, uint64_t size) {
  return platform::native_file_set_size(handle, size);
}

bool sysfs_backend_t::buffer_native_path(mstring_t& out, const char* path) {
  const char* slash = std::strrchr(path, '/');
  int64_t owner = 0;
  return sysfs_buffer_owner(slash == nullptr ? path : slash + 1, owner) && native_path(out, path);
}

fs_native_handle_t sysfs_backend_t::open_buffer(const char* path, bool& name_taken) {
  name_taken = false;
  buffer_native_path_t native;
  if (!buffer_native_path(native, path)) return fs_invalid_handle;
  const fs_native_handle_t handle = platform::native_file_open(native.c_str(), platform::native_open_create_new);
  if (handle == fs_invalid_handle) name_taken = platform::native_path_stat(native.c_str(), nullptr);
  return handle;
}

bool sysfs_backend_t::commit_buffer(const char* buffer, const char* target) {
  buffer_native_path_t from;
  fs_system_path_t to;
  return buffer_native_path(from, buffer) && native_path(to, target) &&
         platform::native_move(from.c_str(), to.c_str(), true);
}

bool sysfs_backend_t::remove_buffer(const char* path) {
  buffer_native_path_t native;
  return buffer_native_path(native, path) && platform::native_file_remove(native.c_str());
}

uint32_t sysfs_backend_t::remove_dead_buffers(const char* folder) {
  fs_system_path_t native;
  if (!native_path(native, folder)) return 0;
  if (native.length() == 0) native = ".";
  // Collected first: a folder is not changed while it is being read. A
  // folder that is not there is no failure of anything the caller does.
  dead_buffers_t dead;
  const int reason = platform::native_error_last();
  const bool listed = platform::native_directory_list(native.c_str(), &collect_dead_buffer, &dead);
  platform::native_error_set(reason);
  if (!listed) return 0;
  uint32_t removed = 0;
  for (const string_dyn_t& name : dead.names) {
    buffer_native_path_t path;
    if (path.format("%s/%s", native.c_str(), name.c_str()) && platform::native_file_remove(path.c_str())) ++removed;
  }
  return removed;
}

bool sysfs_backend_t::set_root_prefix(const char* text) {
  // A prefix that does not fit is refused whole: a cut one would lead every
  // path somewhere else.
  fs_system_path_t prefix;
  if (!prefix.assign_cstr(text)) return false;
  root_prefix_ = prefix;
  return true;
}

}  // namespace zarun
