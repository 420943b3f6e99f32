#include "qvcore/ufs/sysfs_device.h"

#include "qvcore/hash/city_hash.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_io_server_generic.h"
#include "qvcore/ufs/fs_meta.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/sysfs_atomic_file.h"
#include "qvcore/ufs/sysfs_file.h"

namespace zarun {

namespace {

constexpr uint32_t atomic_buffer_attempts = 16;

// `path` with its last segment replaced by `name`. The buffer file of an
// atomic open lies in its target's folder under a hidden name (listings skip
// it, so a buffer that a killed process left behind is never taken for a
// file) that names its process (sysfs_atomic_buffer_name).
bool path_beside(string_dyn_t& out, const char* path, const char* name) {
  const char* last = path_last_name(path);
  return out.format("%.*s%s", static_cast<int>(last - path), path, name);
}

}  // namespace

sysfs_device_t::sysfs_device_t(const char* root, bool is_read_only, fs_backend_t* device_backend)
    : fs_device_t(fs_kind_system, root, is_read_only), backend(device_backend) {}

sysfs_device_t::~sysfs_device_t() = default;

auto_ptr_t<file_t> sysfs_device_t::open(const char* path, fs_open_mode_t mode) {
  const bool atomic = mode == fs_open_mode_t::atomic;
  if (fs_open_mode_writes(mode) && !create_parent_directories(path)) return nullptr;
  fs_system_path_t native;
  // The root is trusted: it is the system path of "".
  const char* root = name.c_str();
  const bool rooted = name.length() != 0;
  if (!atomic) {
    if (!system_path(native, path)) return nullptr;
    const fs_native_handle_t handle =
        rooted ? backend->open_within(root, native.c_str(), mode) : backend->open(native.c_str(), mode);
    if (handle == fs_invalid_handle) return nullptr;
    return auto_ptr_t<file_t>(new sysfs_file_t(this, path, handle));
  }
  // The buffer has a name of its own for every open: two processes writing
  // one file at the same time must not write into one buffer (the first
  // commit would put the other's half-written bytes in place). Its system
  // path is made from the target's, which must fit; the buffer's own may be
  // longer (the backend allows for that).
  if (!system_path(native, path) || (rooted && backend->leads_outside(root, native.c_str()))) return nullptr;
  for (uint32_t attempt = 0; attempt < atomic_buffer_attempts; ++attempt) {
    string_local_t<64> name;
    string_dyn_t buffer_path;
    string_dyn_t buffer_native;
    if (!sysfs_atomic_buffer_name(name) || !path_beside(buffer_path, path, name.c_str()) ||
        !path_beside(buffer_native, native.c_str(), name.c_str()))
      return nullptr;
    bool name_taken = false;
    const fs_native_handle_t handle = backend->open_buffer(buffer_native.c_str(), name_taken);
    if (handle != fs_invalid_handle) {
      return auto_ptr_t<file_t>(new sysfs_atomic_file_t(
          this, path, new sysfs_file_t(this, buffer_path.c_str(), handle), buffer_native.c_str()));
    }
    // Only a name left behind by an ended process is worth another try.
    if (!name_taken) return nullptr;
  }
  return nullptr;
}

bool sysfs_device_t::remove(const char* path) {
  fs_system_path_t native;
  return system_path(native, path) && backend->remove(native.c_str());
}

bool sysfs_device_t::stat(const char* path, fs_stat_t* record) {
  fs_system_path_t native;
  if (!system_path(native, path)) return false;
  if (name.length() == 0 ? !backend->stat(native.c_str(), record)
                         : !backend->stat_within(name.c_str(), native.c_str(), record))
    return false;
  if (record != nullptr) record->device = this;
  return true;
}

bool sysfs_device_t::leads_outside(const char* path) {
  fs_system_path_t native;
  return name.length() != 0 && system_path(native, path) && backend->leads_outside(name.c_str(), native.c_str());
}

bool sysfs_device_t::create_directory(const char* path) {
  if (path[0] == '\0') return true;
  // Resolved first, so that no folder is made for a segment that a later
  // ".." takes back.
  string_dyn_t resolved;
  switch (fs_path_normalize(resolved, path, name.length() == 0)) {
    case fs_path_ok:
      break;
    case fs_path_outside:
      (void)system_path(resolved, path);  // reports the path
      return false;
    default:
      return false;
  }
  fs_system_path_t native;
  string_dyn_t prefix;
  const char* text = resolved.c_str();
  for (uint32_t i = 1; i < resolved.length(); ++i) {
    if (text[i] != '/') continue;
    prefix.assign_at(resolved, 0, 0, i);
    if (system_path(native, prefix.c_str())) (void)backend->create_directory(native.c_str());
  }
  return system_path(native, text) && backend->create_directory(native.c_str());
}

bool sysfs_device_t::remove_directory(const char* path) {
  fs_system_path_t native;
  return system_path(native, path) && backend->remove_directory(native.c_str());
}

bool sysfs_device_t::copy(const char* source, const char* destination, bool overwrite) {
  if (!create_parent_directories(destination)) return false;
  fs_system_path_t from;
  fs_system_path_t to;
  return system_path(from, source) && system_path(to, destination) && !leads_outside(source) &&
         backend->copy(from.c_str(), to.c_str(), overwrite);
}

bool sysfs_device_t::move(const char* source, const char* destination, bool replace) {
  fs_system_path_t from;
  fs_system_path_t to;
  return system_path(from, source) && system_path(to, destination) &&
         backend->move(from.c_str(), to.c_str(), replace ? sysfs_move_replace : 0);
}

uint32_t sysfs_device_t::remove_dead_buffers(const char* path) {
  fs_system_path_t native;
  return system_path(native, path) ? backend->remove_dead_buffers(native.c_str()) : 0;
}

auto_ptr_t<fs_dir_list_t> sysfs_device_t::list(const char* path) {
  fs_system_path_t native;
  if (!system_path(native, path)) return nullptr;
  // A device serves its own folder: links do not lead a listing out of it.
  if (name.length() == 0) return backend->list(native.c_str());
  if (backend->leads_outside(name.c_str(), native.c_str())) return nullptr;
  return backend->list_within(name.c_str(), native.c_str());
}

bool sysfs_device_t::mstat(fs_mstat_t* metadata, const char* path) {
  auto_ptr_t<file_t> file = open(path, fs_open_mode_t::read_only);
  return file && fs_meta_read(metadata, file.get(), 0, fs_compression_none);
}

fs_io_request_t* sysfs_device_t::chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                                            const fs_chunk_t& chunk) {
  fs_io_server_t* server = fs_read_server();
  fs_io_location_t location;
  if (server == nullptr || !system_path(location.path, path)) return nullptr;
  location.key = city_hash64(location.path.c_str(), location.path.length());
  if (!stat(path, nullptr)) return nullptr;
  fs_io_request_t* request = server->chunk_read(destination, target, -1, location, chunk);
  if (request != nullptr) fs_io_server_t::record_of(request)->device = this;
  return request;
}

bool sysfs_device_t::is_request_done(fs_io_request_t* request) { return fs_io_server_t::is_request_done(request); }

bool sysfs_device_t::finish_request(fs_io_request_t* request) {
  fs_io_server_t* server = fs_read_server();
  return server != nullptr && server->wait_request(request);
}

}  // namespace zarun
