// lexdup: copies text resources from a project's source tree into its
// conversion cache under the same name, with every carriage return removed,
// and writes a dependency file for each output.
//
//   lexdup <inputs and options...> -root <project> [-format ukv|mat]
//   lexdup -V

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/core/cdl.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_copy.h"
#include "qvcore/ufs/fs_reason.h"
#include "mat_text.h"
#include "strict_unit_text.h"

namespace {

using namespace zarun;

const char version_text[] = "1";

enum lexdup_format_t : uint32_t {
  lexdup_format_none = 0,
  lexdup_format_unit_text = 1,
  lexdup_format_material_text = 2,
};

// The syntax check of the selected format over the input's bytes (`text`).
bool lexdup_check_syntax(lexdup_format_t format, const char* root_name, const char* input_path, file_t* text) {
  if (format == lexdup_format_unit_text) return read_strict_unit_text(root_name, input_path, text);
  return read_mat_text(root_name, input_path, text);
}

void report_output_failure(converter_output_failure_t stage, const char* output_path) {
  switch (stage) {
    case converter_output_failure_t::open:
      msg_error("%s: Failed to create target file.", output_path);
      break;
    case converter_output_failure_t::write:
      msg_error("%s: Failed to write back the filtered data from the target memory file.", output_path);
      break;
    case converter_output_failure_t::dependencies:
      msg_error("%s: failed to write deps.", output_path);
      break;
  }
  fs_reason_report();
}

// Copies `source` into `target` without its carriage returns.
bool drop_carriage_returns(const char* input_path, file_t* source, file_t* target) {
  unsigned char block[4096];
  unsigned char kept[sizeof(block)];
  const uint64_t size = source->get_size();
  for (uint64_t offset = 0; offset < size;) {
    const uint64_t count = size - offset < sizeof(block) ? size - offset : sizeof(block);
    if (!source->read_block(block, count, offset)) {
      msg_error("%s: Failed to read at position %" PRIu64 ".", fs_file_location(source).c_str(), offset);
      msg_error("%s: Failed to process resource data.", input_path);
      return false;
    }
    uint64_t kept_count = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (block[i] != '\r') kept[kept_count++] = block[i];
    }
    const uint64_t at = target->position;
    if (!target->write(kept, kept_count)) {
      msg_error("%s: Failed to write at position %" PRIu64 ".", fs_file_location(target).c_str(), at);
      msg_error("%s: Failed to process resource data.", input_path);
      return false;
    }
    offset += count;
  }
  return true;
}

bool convert_file(rcfs_device_t& device, const char* input_path, lexdup_format_t format) {
  if (!converter_input_name_fits(input_path)) return false;
  fs_reason_clear();
  auto_ptr_t<file_t> input = device.source_device()->open(input_path, fs_open_mode_t::read_only);
  if (input.get() == nullptr) {
    msg_error("%s: Unable to open file", input_path);
    fs_reason_report();
    return false;
  }
  input->device_type = fs_device_type_unified;
  auto_ptr_t<mem_file_t> source;
  if (!mem_file_create(source) || !fs_copy(source.get(), input.get())) {
    msg_error("%s: Unable to copy file to memfile.", input_path);
    return false;
  }
  if (format != lexdup_format_none) {
    const bool parsed = lexdup_check_syntax(format, device.name.c_str(), input_path, source.get());
    source->position = 0;
    if (!parsed) {
      msg_error("%s: Failed to parse resource data successfully.", input_path);
      return false;
    }
  }
  auto_ptr_t<mem_file_t> target;
  if (!mem_file_create(target)) {
    msg_error("%s: Failed to create target memory file.", input_path);
    return false;
  }
  if (!drop_carriage_returns(input_path, source.get(), target.get())) return false;
  dependency_record_t record;
  record.version.assign_cstr(version_text);
  (void)record.set_primary_source(input_path);
  return converter_write_output(device, input_path, target.get(), record, report_output_failure);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("lexdup", version_text, root_name, result)) return result;

  lexdup_format_t format = lexdup_format_none;
  if (cdl_param("-format") != -1) {
    const char* value = cdl_arg();
    if (value == nullptr) value = "";
    if (std::strcmp(value, "ukv") == 0) {
      format = lexdup_format_unit_text;
    } else if (std::strcmp(value, "mat") == 0) {
      format = lexdup_format_material_text;
    } else {
      msg_error("lexdup: invalid format type: %s", value);
      return 1;
    }
  }

  rcfs_device_t device(root_name.c_str());
  // Inputs and options come in any order: an option is skipped with the
  // argument after it.
  uint32_t failures = 0;
  const uint32_t count = cdl_scope_size();
  for (uint32_t i = 1; i < count; ++i) {
    const char* argument = cdl_scope_arg(i);
    if (argument[0] == '-') {
      ++i;
      continue;
    }
    if (!convert_file(device, argument, format)) ++failures;
  }
  return converter_failure_result(failures);
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
