// wtx2zdx: converts text models (.wtx) of a project, with the geometry file
// of the same name (.wgm), into compiled model descriptors (.zdx) in its
// conversion cache, and writes the runtime materials the model's looks
// generate under "/automat/". The dependency file of a descriptor lists the
// texture objects and user materials its materials read; the geometry file
// must parse but adds nothing to the descriptor.
//
//   wtx2zdx <input.wtx>... -root <project>
//   wtx2zdx -V

#include "material_output.h"
#include "model_descriptor.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn_input.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/ufs/fs_reason.h"

namespace {

using namespace zarun;

constexpr char descriptor_extension[] = ".zdx";

void report_invalid_filename(const char* input_path) {
  msg_error("%s: invalid filename (should end with '.wtx')", input_path);
}

converter_build_t build(rcfs_device_t& device, const texture_lookup_list_t& lookup, const char* input_path,
                        file_t* input, file_t* output, dependency_record_t& record) {
  converter_root_name_t geometry_path;
  if (!converter_output_name(geometry_path, input_path, ".wgm")) {
    msg_error("%s: failed to open", input_path);
    return converter_build_t::input_failed;
  }
  fs_reason_clear();
  auto_ptr_t<file_t> geometry_file = device.source_device()->open(geometry_path.c_str(), fs_open_mode_t::read_only);
  if (geometry_file.get() == nullptr) {
    msg_error("%s: failed to open", geometry_path.c_str());
    fs_reason_report();
    return converter_build_t::input_failed;
  }
  geometry_file->device_type = fs_device_type_unified;
  // Both files parse before anything of the output is touched.
  wyn_owner_list_t owners;
  wtx_t* model = nullptr;
  if (wyn_input_parse(*input, owners, model) != wyn_input_status_t::parsed) {
    msg_error("cannot parse %s", input_path);
    return converter_build_t::input_failed;
  }
  wgm_t* geometry = nullptr;
  if (wyn_input_parse(*geometry_file, owners, geometry) != wyn_input_status_t::parsed) {
    return converter_build_t::input_failed;
  }
  // The generated materials change from here on, each losing its
  // dependency file until it is written again. The descriptor loses its own
  // first: a run that ends among the materials (a kill) leaves the model
  // stale, so the next update converts it again and writes them anew,
  // instead of taking the old descriptor as fresh beside a material without
  // its dependency file.
  converter_root_name_t descriptor_path;
  if (converter_output_name(descriptor_path, input_path, descriptor_extension)) {
    (void)device.dependency_device()->remove(descriptor_path.c_str());
  }
  cache_material_output_t materials(device);
  array_dyn_t<string_dyn_t> further_sources;
  if (!write_model_descriptor(further_sources, *model, materials, lookup, input_path, *output)) {
    return converter_build_t::build_failed;
  }
  for (const string_dyn_t& source : further_sources) (void)record.add_dependency(source.c_str());
  return converter_build_t::built;
}

void start_materials() { xmat_init_in_sysfs(string()); }

const converter_t wtx2zdx = {
    "wtx2zdx", "3.4", ".wtx", descriptor_extension, report_invalid_filename, build, start_materials, xmat_shutdown,
    true,
};

int run_tool() { return converter_run_tool(wtx2zdx); }

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
