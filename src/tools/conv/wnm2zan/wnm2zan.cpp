// wnm2zan: converts intermediate animations (.wnm) into compiled animations
// (.zan) in the project's conversion cache. Each animation names the
// skeleton file it animates, relative to its own folder; the skeleton is
// read too, its path's hash goes into the compiled file (the compiled
// geometry of the same skeleton stores the same hash), and it is the second
// source in the output's dependency file, so editing it converts again.
//
//   wnm2zan <inputs...> -root <project>
//   wnm2zan -V

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/formats/skeleton_hash.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn_input.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_reason.h"
#include "zan_builder.h"

namespace {

using namespace zarun;

const char version_text[] = "3";
const char input_extension[] = ".wnm";
const char output_extension[] = ".zan";

bool convert_file(rcfs_device_t& device, const char* input_path) {
  if (!path_ends_with(input_path, input_extension)) {
    msg_error("%s: invalid filename (should end with '.wnm')", input_path);
    return false;
  }
  if (!converter_input_name_fits(input_path)) return false;
  converter_root_name_t output_path;
  // It fits: the name is as long as the input's.
  (void)converter_output_name(output_path, input_path, output_extension);

  fs_device_t& sources = *device.source_device();
  wyn_owner_list_t owners;
  wyn_input_t<wnm_t> animation;
  switch (wyn_input_read(sources, input_path, owners, animation)) {
    case wyn_input_status_t::parsed:
      break;
    case wyn_input_status_t::not_opened:
      msg_error("%s: cannot open file", input_path);
      fs_reason_report();
      return false;
    case wyn_input_status_t::not_parsed:
      msg_error("%s: parse error", input_path);
      return false;
  }

  skeleton_path_t skeleton_path;
  if (!skeleton_path_form(skeleton_path, input_path, output_path.c_str(), animation.root->global->skeleton.c_str())) {
    return false;
  }
  wyn_input_t<wsk_t> skeleton;
  switch (wyn_input_read(sources, skeleton_path.c_str(), owners, skeleton)) {
    case wyn_input_status_t::parsed:
      break;
    case wyn_input_status_t::not_opened:
      msg_error("%s: cannot open file", skeleton_path.c_str());
      fs_reason_report();
      return false;
    case wyn_input_status_t::not_parsed:
      msg_error("error parsing %s", skeleton_path.c_str());
      return false;
  }
  skeleton.root->skeleton_hash = skeleton_hash_of_file(*skeleton.file);

  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  if (!build_compiled_animation(*animation.root, *skeleton.root, built.get())) {
    // An output that can no longer be made must not stay behind as fresh.
    (void)device.remove(output_path.c_str());
    return false;
  }
  dependency_record_t record;
  record.version.assign_cstr(version_text);
  (void)record.set_primary_source(input_path);
  (void)record.add_dependency(skeleton_path.c_str());
  return converter_write_output(device, output_path.c_str(), built.get(), record,
                                converter_report_output_failure);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("wnm2zan", version_text, root_name, result)) return result;
  rcfs_device_t device(root_name.c_str());
  return converter_failure_result(
      converter_for_each_input([&](const char* input) { return convert_file(device, input); }));
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
