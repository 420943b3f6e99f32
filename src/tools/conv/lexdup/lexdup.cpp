// lexdup: copies text resources from a project's source tree into its
// conversion cache under the same name, with every carriage return removed,
// and writes a dependency file for each output.
//
//   lexdup <inputs and options...> -root <project> [-format ukv|mat]
//   lexdup -V

#include <cstdint>
#include <cstdlib>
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

// The syntax check of the selected format over the input's bytes.
bool lexdup_check_syntax(lexdup_format_t format, const char* root_name, const char* input_path, const char* text,
                         uint64_t size) {
  if (format == lexdup_format_unit_text) {
    return check_strict_unit_text(root_name, input_path, text, static_cast<size_t>(size));
  }
  return check_mat_text(root_name, input_path, text, static_cast<size_t>(size));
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

// Removes every carriage return from the `size` bytes at `text`, in place;
// the count of bytes kept.
uint64_t drop_carriage_returns(unsigned char* text, uint64_t size) {
  uint64_t kept = 0;
  for (uint64_t i = 0; i < size; ++i) {
    const unsigned char c = text[i];
    text[kept] = c;
    kept += c != '\r' ? 1 : 0;
  }
  return kept;
}

// Frees the input's text at the end of a conversion.
struct text_buffer_t {
  ~text_buffer_t() { std::free(data); }
  unsigned char* data = nullptr;
};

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
  // The text is held once: read into one block, checked there, and its
  // carriage returns dropped in place, so the output is the front of the same
  // block. The copy into the block keeps the copy's failure messages.
  const uint64_t size = input->get_size();
  text_buffer_t text;
  auto_ptr_t<mem_file_t> source;
  if (size < ~uint64_t{0}) text.data = static_cast<unsigned char*>(std::malloc(size + 1));
  if (text.data == nullptr || !mem_file_create_over(source, text.data, size + 1, "<mem-file>")) {
    msg_error("%s: Unable to copy file to memfile.", input_path);
    return false;
  }
  // Writable, empty, growing inside the block.
  source->read_only = 0;
  source->file_size = 0;
  if (!fs_copy(source.get(), input.get())) {
    msg_error("%s: Unable to copy file to memfile.", input_path);
    return false;
  }
  const uint64_t length = source->file_size;
  if (format != lexdup_format_none &&
      !lexdup_check_syntax(format, device.name.c_str(), input_path, reinterpret_cast<const char*>(text.data),
                           length)) {
    msg_error("%s: Failed to parse resource data successfully.", input_path);
    return false;
  }
  auto_ptr_t<mem_file_t> target;
  if (!mem_file_create_over(target, text.data, drop_carriage_returns(text.data, length), "<mem-file>")) {
    msg_error("%s: Failed to create target memory file.", input_path);
    return false;
  }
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
