#include "qvcore/conversion/converter_frame.h"

#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/dependency_file.h"
#include "qvcore/core/install_root.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_copy.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

namespace {

const char root_failure[] = "failed to determine root directory";

}  // namespace

bool converter_root_name_is_safe(const char* root_name) {
  if (root_name[0] == '\0' || path_is_separator(root_name[0])) return false;
  const char* component = root_name;
  for (const char* p = root_name;; ++p) {
    if (*p == '\0' || path_is_separator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

bool converter_resolve_root(const char* program_name, const char* version, converter_root_name_t& root_name,
                            int& result, void (*report_too_few)()) {
  result = 1;
  if (cdl_scope_size() < 2) {
    if (report_too_few != nullptr) {
      report_too_few();
    } else {
      msg_error("%s: not enough parameters", program_name);
    }
    return false;
  }
  if (cdl_param("-V") != -1) {
    msg_info("version:%s", version);
    result = 0;
    return false;
  }
  (void)cdl_param("-root");
  if (!converter_take_root(cdl_argc(), root_name)) {
    msg_error("%s", root_failure);
    return false;
  }
  return true;
}

bool converter_take_root(uint32_t items, converter_root_name_t& root_name) {
  if (items != 2) {
    if (items == 0) {
      msg_error("missing root parameter");
    } else if (items == 1) {
      msg_error("root parameter missing directory");
    } else {
      msg_error("root parameter received more than one argument");
    }
    return false;
  }
  const bool fits = root_name.assign_cstr(cdl_arg());
  path_backslashes_to_slashes(const_cast<char*>(root_name.c_str()));
  return fits && converter_root_folder_exists(root_name.c_str());
}

namespace {

// The checks before a copy of the source `path` into the cache: both trees
// must place it, and no link may put the source outside the project.
bool copy_locations(rcfs_device_t& device, const char* path, fs_system_path_t& target, fs_system_path_t& source) {
  if (!device.cache_device()->system_path(target, path)) {
    msg_error("%s: failed to get target system location.", path);
    return false;
  }
  if (!device.source_device()->system_path(source, path)) {
    msg_error("%s: failed to get source system location.", path);
    return false;
  }
  // The copy goes through the system device: the source device first
  // refuses a source that a link puts outside the project.
  if (device.source_device()->leads_outside(path)) {
    msg_error("%s: copy operation failed.", path);
    return false;
  }
  return true;
}

}  // namespace

bool converter_copy_unchanged(rcfs_device_t& device, const char* path) {
  fs_system_path_t target;
  fs_system_path_t source;
  if (!copy_locations(device, path, target, source)) return false;
  fs_device_t* system = fs_system_device();
  fs_reason_clear();
  if (system == nullptr || !system->copy(source.c_str(), target.c_str(), true)) {
    msg_error("%s: copy operation failed.", path);
    fs_reason_report();
    return false;
  }
  return true;
}

bool converter_copy_made_now(rcfs_device_t& device, const char* path) {
  fs_system_path_t target;
  fs_system_path_t source;
  if (!copy_locations(device, path, target, source)) return false;
  fs_device_t* system = fs_system_device();
  fs_reason_clear();
  auto_ptr_t<file_t> input;
  if (system != nullptr) input = system->open(source.c_str(), fs_open_mode_t::read_only);
  converter_output_fault_t fault;
  if (input.get() == nullptr || !converter_replace_output(device, path, input.get(), fault)) {
    msg_error("%s: copy operation failed.", path);
    fs_reason_report();
    return false;
  }
  return true;
}

int converter_failure_result(uint32_t failures) {
  return failures > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(failures);
}

bool converter_root_folder_exists(const char* root_name) {
  // The root name is joined to the installation root as text: a name that
  // leaves it would let the devices read and write outside the trees served.
  if (!converter_root_name_is_safe(root_name)) return false;
  fs_system_path_t install_root;
  fs_device_t* system = fs_system_device();
  if (!install_root_from_module_path(install_root) || system == nullptr) return false;
  string_dyn_t folder("%s/%s", install_root.c_str(), root_name);
  return system->is_directory(folder.c_str());
}

bool converter_input_name_fits(const char* input_path) {
  if (std::strlen(input_path) <= fs_path_max_length) return true;
  msg_error("%s: input name is longer than 255 bytes.", input_path);
  return false;
}

bool converter_replace_output(rcfs_device_t& device, const char* output_path, file_t* built,
                              converter_output_fault_t& fault) {
  // Without its dependency file an old output counts as stale, whatever
  // happens to this process from here on.
  (void)device.dependency_device()->remove(output_path);
  fs_reason_clear();
  fault.stage = converter_output_failure_t::open;
  fault.location.clear();
  auto_ptr_t<file_t> output = device.cache_device()->open(output_path, fs_open_mode_t::atomic);
  if (output.get() == nullptr) return false;
  output->device_type = fs_device_type_unified;
  const bool copied = fs_copy(output.get(), built);
  // A failed commit removes the temporary file itself.
  if (copied && output->commit()) return true;
  fault.stage = converter_output_failure_t::write;
  (void)output->get_location(fault.location);
  if (!copied) (void)output->cancel();
  return false;
}

bool converter_write_dependencies(rcfs_device_t& device, const char* output_path, const dependency_record_t& record,
                                  void (*report)(converter_output_failure_t stage, const char* output_path)) {
  if (dependency_file_write(device, record, output_path)) return true;
  if (report != nullptr) report(converter_output_failure_t::dependencies, output_path);
  (void)device.remove(output_path);
  return false;
}

bool converter_write_output(rcfs_device_t& device, const char* output_path, file_t* built,
                            const dependency_record_t& record,
                            void (*report)(converter_output_failure_t stage, const char* output_path)) {
  converter_output_fault_t fault;
  if (!converter_replace_output(device, output_path, built, fault)) {
    if (report != nullptr) report(fault.stage, output_path);
    // An output that could not be written must not stay behind as fresh.
    if (fault.stage != converter_output_failure_t::open) (void)device.remove(output_path);
    return false;
  }
  return converter_write_dependencies(device, output_path, record, report);
}

void converter_report_output_failure(converter_output_failure_t stage, const char* output_path) {
  if (stage == converter_output_failure_t::open) {
    msg_error("error opening output file %s", output_path);
  } else if (stage == converter_output_failure_t::dependencies) {
    msg_error("%s: failed to write deps.", output_path);
  }
  // A failed write is named by the file operations' own messages; what the
  // user must mend (a full disk) is only in the system's reason.
  fs_reason_report();
}

bool converter_output_name(converter_root_name_t& out, const char* input_path, const char* extension) {
  const char* dot = nullptr;
  for (const char* p = input_path; *p != '\0'; ++p) {
    if (*p == '.') dot = p;
    if (path_is_separator(*p)) dot = nullptr;
  }
  const size_t stem = dot == nullptr ? std::strlen(input_path) : static_cast<size_t>(dot - input_path);
  return out.format("%.*s%s", static_cast<int>(stem), input_path, extension);
}

bool converter_convert_file(const converter_t& converter, rcfs_device_t& device, const texture_lookup_list_t& lookup,
                            const char* input_path) {
  const size_t length = std::strlen(input_path);
  const size_t extension_length = std::strlen(converter.input_extension);
  if (length < extension_length ||
      std::memcmp(input_path + length - extension_length, converter.input_extension, extension_length) != 0) {
    converter.report_invalid_filename(input_path);
    return false;
  }
  if (!converter_input_name_fits(input_path)) return false;
  converter_root_name_t output_path;
  if (!converter_output_name(output_path, input_path, converter.output_extension)) {
    msg_error("%s: output name is longer than 255 bytes.", input_path);
    return false;
  }
  fs_reason_clear();
  auto_ptr_t<file_t> input = device.source_device()->open(input_path, fs_open_mode_t::read_only);
  if (input.get() == nullptr) {
    msg_error("%s: failed to open", input_path);
    fs_reason_report();
    return false;
  }
  input->device_type = fs_device_type_unified;
  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  dependency_record_t record;
  record.version.assign_cstr(converter.version);
  (void)record.set_primary_source(input_path);
  switch (converter.build(device, lookup, input_path, input.get(), built.get(), record)) {
    case converter_build_t::built:
      break;
    case converter_build_t::input_failed:
      // Nothing was made: the last good output stays. Its dependency file
      // names the input, which is newer or gone, so the output is stale.
      return false;
    case converter_build_t::build_failed:
      // An output that can no longer be made must not stay behind as fresh.
      (void)device.remove(output_path.c_str());
      return false;
  }
  return converter_write_output(device, output_path.c_str(), built.get(), record, converter_report_output_failure);
}

int converter_run_tool(const converter_t& converter) {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root(converter.program_name, converter.version, root_name, result)) return result;
  if (converter.start != nullptr) converter.start();
  uint32_t failures = 0;
  {
    // Declared in this order, the lookup list goes before the root device.
    rcfs_device_t device(root_name.c_str());
    texture_lookup_list_t lookup;
    if (converter.texture_lookup) lookup.build(root_name.c_str());
    failures = converter_for_each_input(
        [&](const char* input) { return converter_convert_file(converter, device, lookup, input); });
    // The services stop before the devices go, as the devices were made after them.
    if (converter.stop != nullptr) converter.stop();
  }
  return converter_failure_result(failures);
}

}  // namespace zarun
