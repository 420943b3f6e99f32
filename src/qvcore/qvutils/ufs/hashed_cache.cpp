#include "qvcore/qvutils/ufs/hashed_cache.h"

#include "platform/process_identity.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_copy.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

namespace {

constexpr const char* source_name = "qvcore/qvutils/ufs/hashed_cache";

// The temporary file of a store at `temporary_path`, overwriting one there:
// the bytes of `built` when given, else a copy of the file at `output_path`.
// Missing folders are created either way; a partly written file is removed.
bool write_temporary(fs_device_t& system, const char* temporary_path, const char* output_path, file_t* built) {
  if (built == nullptr) return system.copy(output_path, temporary_path, true);
  auto_ptr_t<file_t> temporary = system.open(temporary_path, fs_open_mode_t::create_truncate);
  if (temporary == nullptr) return false;
  const bool copied = fs_copy(temporary.get(), built);
  temporary.reset();
  if (!copied) (void)system.remove(temporary_path);
  return copied;
}

}  // namespace

hashed_cache_t::hashed_cache_t() : calculator(create_sha256_calculator()) {
  ZARUN_CHECK(calculator != nullptr, source_name, "cannot create the SHA-256 calculator");
  // The id is 32 bits wide on the systems the cache is shared between.
  hashed_cache_suffix(temporary_suffix, static_cast<uint32_t>(platform::process_current_id()));
}

hashed_cache_t::~hashed_cache_t() {
  open_entry.reset();
  calculator.reset();
  cache_device.reset();
}

void hashed_cache_t::start_item() {
  entry_path.clear();
  calculator->restart();
  calculator->append_bytes(seed, sizeof(seed));
  open_entry.reset();
}

bool hashed_cache_t::lookup_item() {
  string_dyn_t hex;
  digest_to_hex(hex, *calculator);
  hashed_cache_entry_path(entry_path, hex.c_str());
  if (cache_device == nullptr) return false;
  open_entry = cache_device->open(entry_path.c_str(), fs_open_mode_t::read_only);
  return open_entry != nullptr;
}

bool hashed_cache_t::apply_item(fs_device_t& output_device, const char* output_path) {
  auto_ptr_t<file_t> output = output_device.open(output_path, fs_open_mode_t::create_truncate);
  if (output == nullptr) {
    msg_error("%s: failed to open target system location.", output_path);
    return false;
  }
  if (!fs_copy(output.get(), open_entry.get())) {
    msg_error("%s: copy operation failed.", output_path);
    return false;
  }
  msg_debug("%s: applied from cache file \"%s\".", output_path, entry_path.c_str());
  return true;
}

bool hashed_cache_t::store_item(fs_device_t& output_device, const char* output_path, file_t* built) {
  if (open_entry != nullptr) {
    msg_warning("%s: Is already in cache and will be overridden.", output_path);
    open_entry.reset();
  }
  fs_system_path_t entry_system_path;
  if (cache_device == nullptr || !cache_device->system_path(entry_system_path, entry_path.c_str())) {
    msg_error("%s: failed to get target system location.", entry_path.c_str());
    return false;
  }
  fs_system_path_t output_system_path;
  if (!output_device.system_path(output_system_path, output_path)) {
    msg_error("%s: failed to get source system location.", output_path);
    return false;
  }
  // May pass the system's path limit; the copy then fails and says so.
  const string_dyn_t temporary_path("%s.%s", entry_system_path.c_str(), temporary_suffix.c_str());
  fs_device_t* system = fs_system_device();
  // A shared cache on a full disk says so: the entry is only missed, but
  // every later run would miss it again.
  fs_reason_clear();
  if (system == nullptr || !write_temporary(*system, temporary_path.c_str(), output_system_path.c_str(), built)) {
    msg_error("%s: copy operation failed.", output_path);
    fs_reason_report();
    return false;
  }
  if (!system->move(temporary_path.c_str(), entry_system_path.c_str(), true)) {
    msg_error("%s: rename operation failed.", entry_system_path.c_str());
    fs_reason_report();
    system->remove(temporary_path.c_str());
    return false;
  }
  msg_debug("%s: saved to cache file \"%s\".", output_path, entry_path.c_str());
  return true;
}

void hashed_cache_append_sized(digest_calculator_t& calculator, const void* data, uint64_t size) {
  uint8_t size_bytes[8];
  store_le64(size_bytes, size);
  calculator.append_bytes(size_bytes, sizeof(size_bytes));
  calculator.append_bytes(data, size);
}

bool hashed_cache_entry_path(mstring_t& out, const char* hex) {
  return out.format("%c%c/%c/%s", hex[0], hex[1], hex[2], hex);
}

bool hashed_cache_suffix(mstring_t& out, uint32_t process_id) {
  uint8_t bytes[4];
  store_le32(bytes, process_id);
  return out.assign_hex(bytes, sizeof(bytes));
}

}  // namespace zarun
