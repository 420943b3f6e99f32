// wfb2zfb: compiles road-network prefabs (.wfb) into compiled prefab
// descriptors (.zfb) in a project's conversion cache, each with its
// dependency file.
//
//   wfb2zfb <inputs...> -root <project>
//   wfb2zfb -V
//
// Overlapping terrain points fail an input before its output is touched, so
// an earlier output and its dependency file stay as they were; a prefab that
// cannot be built removes both.

#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/ufs/fs_reason.h"
#include "terrain_check.h"
#include "zfb_builder.h"

namespace {

using namespace zarun;

const char version_text[] = "4.4";
const char input_extension[] = ".wfb";
const char output_extension[] = ".zfb";

// Destroys what a parse made, whatever it answered.
struct parse_owners_t {
  ~parse_owners_t() { owners.destroy_all(); }
  wyn_owner_list_t owners;
};

bool convert_file(rcfs_device_t& device, const char* input_path) {
  const size_t length = std::strlen(input_path);
  if (length < 4 || std::memcmp(input_path + length - 4, input_extension, 4) != 0) {
    msg_error("%s: invalid filename (should end with '.wfb')", input_path);
    return false;
  }
  if (!converter_input_name_fits(input_path)) return false;
  converter_root_name_t output_path;
  if (!output_path.format("%.*s%s", static_cast<int>(length - 4), input_path, output_extension)) {
    msg_error("%s: output name is longer than 255 bytes.", input_path);
    return false;
  }
  fs_reason_clear();
  auto_ptr_t<file_t> input = device.source_device()->open(input_path, fs_open_mode_t::read_only);
  if (input.get() == nullptr) {
    msg_error("%s: Failed to open", input_path);
    fs_reason_report();
    return false;
  }
  input->device_type = fs_device_type_unified;
  parse_owners_t parse;
  wfb_t* prefab = nullptr;
  if (wyn_parse_file(input.get(), parse.owners, wyn_token_start_prefab)) {
    prefab = wyn_current_roots().wfb;
  } else {
    wyn_clear_current_roots();
  }
  if (prefab == nullptr) {
    msg_error("cannot parse %s", input_path);
    return false;
  }
  prefab->file_name = fs_file_location(input.get());
  // Before anything of the output is touched: an overlap leaves the last
  // good output and its dependency file as they are.
  if (!check_terrain_points(prefab->nodes, input_path)) return false;
  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  if (!build_compiled_prefab(built.get(), *prefab, input_path)) {
    // An output that can no longer be made must not stay behind as fresh.
    (void)device.remove(output_path.c_str());
    return false;
  }
  dependency_record_t record;
  record.version.assign_cstr(version_text);
  (void)record.set_primary_source(input_path);
  return converter_write_output(device, output_path.c_str(), built.get(), record, converter_report_output_failure);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("wfb2zfb", version_text, root_name, result)) return result;
  rcfs_device_t device(root_name.c_str());
  return converter_failure_result(
      converter_for_each_input([&](const char* input) { return convert_file(device, input); }));
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
