// mtl2rnd: converts user materials (.umat) of a project into runtime
// material files (.mat) in its conversion cache. The textures of the
// material come from the texture objects its samplers name, found in the
// base tree or the project; the dependency file of a material lists them.
//
//   mtl2rnd <input.umat>... -root <project>
//   mtl2rnd -V

#include "qvcore/collections/array.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/material_textures.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/startup/program_main.h"

namespace {

using namespace zarun;

void report_invalid_filename(const char* input_path) {
  msg_error("%s: invalid filename (should end with '.umat')", input_path);
}

converter_build_t build(rcfs_device_t&, const texture_lookup_list_t& lookup, const char* input_path, file_t* input,
                        file_t* output, dependency_record_t& record) {
  xmat_t material;
  string_dyn_t error;
  if (!load_linked_umat(material, error, *input)) {
    msg_error("Failed to load umat: %s.", error.c_str());
    return converter_build_t::build_failed;
  }
  array_dyn_t<string_dyn_t> texture_objects;
  if (!resolve_material_textures(&texture_objects, material, lookup, input_path)) {
    return converter_build_t::build_failed;
  }
  string_dyn_t text;
  if (!write_mat(material, text)) {
    msg_error("Failed to generate mat content.");
    return converter_build_t::build_failed;
  }
  if (!output->write(text.c_str(), text.length())) {
    msg_error("Failed to write mat content into the file.");
    return converter_build_t::build_failed;
  }
  for (const string_dyn_t& path : texture_objects) (void)record.add_dependency(path.c_str());
  return converter_build_t::built;
}

void start_materials() { xmat_init_in_sysfs(string()); }

const converter_t mtl2rnd = {
    "mtl2rnd", "1.4", ".umat", ".mat", report_invalid_filename, build, start_materials, xmat_shutdown, true,
};

int run_tool() { return converter_run_tool(mtl2rnd); }

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
