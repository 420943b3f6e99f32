// texdup: converts texture objects (".tobj" definitions) of a project into
// what the engine loads: a DDS file for each image they name (copied,
// packed, or decoded, mip-mapped and compressed for the target platform) and
// the binary texture object naming those files, all in the project's
// conversion cache, each with a dependency file. With -build_cache, images
// converted before by any run with the same options are taken from the
// shared build cache that ZARUN_TOOLS_BUILD_CACHE_DIR names.
//
//   texdup <texture objects...> -root <project> [-platform pc|console] [-build_cache]
//   texdup -V

#include <cctype>
#include <cstring>

#include "cache_keys.h"
#include "platform/environment.h"
#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_file.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/core/cdl.h"
#include "qvcore/messages/messages.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"
#include "texture_object.h"
#include "texture_records.h"

namespace {

using namespace zarun;

const char build_cache_variable[] = "ZARUN_TOOLS_BUILD_CACHE_DIR";

// Reads -platform into target_console. The value is cut to 7 characters and
// compared in lower case, so "CONSOLE" and "consoles" both mean console.
bool parse_platform_option() {
  target_console = false;
  if (cdl_param("-platform") == -1) return true;
  const uint32_t items = cdl_argc();
  if (items < 2) {
    msg_error("Specific platform requested, but none specified.");
    return false;
  }
  if (items > 2) {
    msg_error("Platform parameter recieved more than one argument.");
    return false;
  }
  char value[8] = {};
  std::strncpy(value, cdl_arg(), sizeof value - 1);
  for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (std::strcmp(value, "pc") == 0) return true;
  if (std::strcmp(value, "console") == 0) {
    target_console = true;
    return true;
  }
  msg_error("Unrecognized platform detected, only these are allowed: pc, console.");
  return false;
}

// The build cache of a run: none unless -build_cache is given and the
// variable names a folder.
struct build_cache_holder_t {
  build_cache_holder_t() = default;
  ~build_cache_holder_t() { delete cache; }
  build_cache_holder_t(const build_cache_holder_t&) = delete;
  build_cache_holder_t& operator=(const build_cache_holder_t&) = delete;
  hashed_cache_t* cache = nullptr;
};

// Sets up the build cache of -build_cache. A folder that cannot be made
// leaves a cache without a device: it is skipped everywhere.
void open_build_cache(build_cache_holder_t& holder) {
  const char* folder = platform::environment_value(build_cache_variable);
  if (cdl_param("-build_cache") == -1 || folder == nullptr || folder[0] == '\0') return;
  holder.cache = new hashed_cache_t;
  hashed_cache_t* cache = holder.cache;
  fs_device_t* system = fs_system_device();
  if (system == nullptr || !system->create_directory(folder)) {
    msg_error("%s: failed to create hashed cache directory.", folder);
  } else {
    cache->cache_device.reset(new sysfs_device_t(folder));
    if (!system->is_directory(folder)) cache->cache_device.reset();
  }
  array_dyn_t<const char*> arguments;
  for (uint32_t i = 1; i < cdl_scope_size(); ++i) (void)arguments.append(cdl_scope_arg(i));
  if (!cache_seed_from_arguments(cache->seed, arguments.data(), uint32_t(arguments.size()))) {
    cache->cache_device.reset();
  }
}

// Removes the dependency file of every output the last texture object
// recorded; the outputs stay, stale, to be converted again.
void remove_recorded_dependency_files(rcfs_device_t& device) {
  for (uint64_t i = 0; i < conversion_record.outputs.size(); ++i) {
    (void)device.dependency_device()->remove(conversion_record.outputs[i].c_str());
  }
}

// Writes one dependency file per recorded output, all of the same record.
bool write_recorded_dependency_files(rcfs_device_t& device) {
  for (uint64_t i = 0; i < conversion_record.outputs.size(); ++i) {
    const char* output = conversion_record.outputs[i].c_str();
    fs_reason_clear();
    if (!dependency_file_write(device, conversion_record.dependencies, output)) {
      msg_error("%s: Failed to write deps.", output);
      fs_reason_report();
      return false;
    }
  }
  return true;
}

int run_tool() {
  if (cdl_scope_size() < 2) {
    msg_error("texdup: Not enough parameters.\r\nUsage: texdup <resource_file_name>\r\n");
    return 1;
  }
  if (cdl_param("-V") != -1) {
    msg_info("version:%s", texdup_version);
    return 0;
  }
  if (!parse_platform_option()) {
    msg_error("Failed to determine target platform.");
    return 1;
  }
  converter_root_name_t root_name;
  (void)cdl_param("-root");
  if (!converter_take_root(cdl_argc(), root_name)) {
    msg_error("failed to determine root directory");
    return 1;
  }
  auto_ptr_t<rcfs_device_t> device(new rcfs_device_t(root_name.c_str()));
  build_cache_holder_t cache;
  open_build_cache(cache);
  const uint32_t failures = converter_for_each_input([&](const char* input) {
    // Nothing of the object before may be touched when this one fails early.
    conversion_record_reset(conversion_record);
    if (!converter_input_name_fits(input) || !convert_texture_object(*device, cache.cache, input) ||
        !write_recorded_dependency_files(*device)) {
      remove_recorded_dependency_files(*device);
      return false;
    }
    return true;
  });
  // The device goes before the cache, as they were made.
  device.reset();
  return converter_failure_result(failures);
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
