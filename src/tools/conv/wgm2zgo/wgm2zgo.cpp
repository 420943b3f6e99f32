// wgm2zgo: converts intermediate geometry files (.wgm) of a project into
// compiled geometry files (.zgo) in its conversion cache. A skinned geometry
// also reads the skeleton it names (.wsk, beside the output), stores the
// hash of the skeleton's path and lists the skeleton in the output's
// dependency file. Optional passes rework the geometry before it is built.
//
//   wgm2zgo <input.wgm>... -root <project> [-tangent] [-discard_bad_triangles]
//           [-merge_part_pieces] [-optimize_for_vertex_cache] [-verbose]
//   wgm2zgo -V

#include <cstring>

#include "geometry_checks.h"
#include "piece_merge.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/core/cdl.h"
#include "qvcore/formats/skeleton_hash.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn_input.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/ufs/fs_reason.h"
#include "triangle_cleanup.h"
#include "vertex_cache_order.h"
#include "zgo_builder.h"

namespace {

using namespace zarun;

const char version_text[] = "3";

// -optimize_for_vertex_cache works but is not listed.
const char usage_text[] =
    "Usage: wgm2zgo <input-file.wgm> [OPTIONS]\r\n\r\n"
    "  -discard_bad_triangles\r\n"
    "\t\tdetect and discard bad (zero area) triangles from the geometry data.\r\n"
    "\t\tUse (usually) for old data that avoided bad triangle detection at export.\r\n"
    "  -merge_part_pieces\r\n"
    "\t\t!HIGHLY EXPERIMENTAL! - merge pieces using the same material within part.\r\n"
    "\t\tUse in cases when the geometry was unnecessarily split into many pieces when authored.\r\n"
    "  -tangent\r\n"
    "\t\tenable export of the tangent vectors to the geometry data.\r\n"
    "  -verbose\r\n"
    "\t\tprovide detailed geometry optimization report.\r\n";

// Set once from the command line before the first input.
struct options_t {
  bool tangent = false;
  bool discard_bad_triangles = false;
  bool merge_part_pieces = false;
  bool optimize_for_vertex_cache = false;
};

void report_too_few() {
  msg_error("wgm2zgo: Not enough parameters.");
  msg_info("%s", usage_text);
}

bool convert_file(rcfs_device_t& device, const options_t& options, const char* input_path) {
  const size_t length = std::strlen(input_path);
  if (length < 4 || std::memcmp(input_path + length - 4, ".wgm", 4) != 0) {
    msg_error("%s: invalid filename (should end with '.wgm')", input_path);
    return false;
  }
  if (!converter_input_name_fits(input_path)) return false;
  dependency_record_t record;
  record.version.assign_cstr(version_text);
  (void)record.set_primary_source(input_path);
  converter_root_name_t output_path;
  if (!converter_output_name(output_path, input_path, ".zgo")) {
    msg_error("%s: output name is longer than 255 bytes.", input_path);
    return false;
  }
  // Declared before its inputs: the files close before the parsed objects go.
  wyn_owner_list_t owners;
  wyn_input_t<wgm_t> input;
  switch (wyn_input_read(*device.source_device(), input_path, owners, input)) {
    case wyn_input_status_t::parsed:
      break;
    case wyn_input_status_t::not_opened:
      msg_error("%s: Failed to open", input_path);
      fs_reason_report();
      return false;
    case wyn_input_status_t::not_parsed:
      msg_error("cannot parse %s", input_path);
      return false;
  }
  wgm_t& geometry = *input.root;
  if (geometry.skin != nullptr && !geometry.piece_skins.empty()) {
    msg_error("%s: cannot define both PieceSkin and Skin in a single file", input_path);
    return false;
  }

  const wsk_t* skeleton = nullptr;
  if (geometry.skin != nullptr || !geometry.piece_skins.empty()) {
    skeleton_path_t skeleton_path;
    const char* skeleton_text = geometry.global != nullptr ? geometry.global->skeleton.c_str() : "";
    if (!skeleton_path_form(skeleton_path, input_path, output_path.c_str(), skeleton_text)) return false;
    wyn_input_t<wsk_t> skeleton_input;
    switch (wyn_input_read(*device.source_device(), skeleton_path.c_str(), owners, skeleton_input)) {
      case wyn_input_status_t::parsed:
        break;
      case wyn_input_status_t::not_opened:
        msg_error("%s: failed to open", skeleton_path.c_str());
        fs_reason_report();
        return false;
      case wyn_input_status_t::not_parsed:
        msg_error("cannot parse %s", skeleton_path.c_str());
        return false;
    }
    skeleton_input.root->skeleton_hash = skeleton_hash_of_file(*skeleton_input.file);
    (void)record.add_dependency(skeleton_path.c_str());
    skeleton = skeleton_input.root;
  }

  // The passes and the builder index by the file's values: they are checked
  // first, including the part lists the merge reads.
  if (!check_geometry(geometry, skeleton) ||
      ((options.merge_part_pieces || options.optimize_for_vertex_cache) && !check_piece_skin_order(geometry))) {
    (void)device.remove(output_path.c_str());
    return false;
  }
  if (options.discard_bad_triangles) discard_degenerated_triangles(geometry);
  if (options.merge_part_pieces) merge_part_pieces(geometry);
  if (options.optimize_for_vertex_cache) optimize_for_vertex_cache(geometry);

  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  zgo_build_options_t build_options;
  build_options.tangents = options.tangent;
  if (!convert_to_zgo(geometry, skeleton, *built, build_options)) {
    // An output that can no longer be made must not stay behind as fresh.
    (void)device.remove(output_path.c_str());
    return false;
  }
  return converter_write_output(device, output_path.c_str(), built.get(), record, converter_report_output_failure);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("wgm2zgo", version_text, root_name, result, report_too_few)) return result;
  if (cdl_scope_arg(1)[0] == '-') {
    msg_error("wgm2zgo: Missing input file.");
    msg_info("%s", usage_text);
    return 1;
  }
  options_t options;
  options.tangent = cdl_param("-tangent") != -1;
  options.discard_bad_triangles = cdl_param("-discard_bad_triangles") != -1;
  options.merge_part_pieces = cdl_param("-merge_part_pieces") != -1;
  options.optimize_for_vertex_cache = cdl_param("-optimize_for_vertex_cache") != -1;

  rcfs_device_t device(root_name.c_str());
  return converter_failure_result(
      converter_for_each_input([&](const char* input) { return convert_file(device, options, input); }));
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
