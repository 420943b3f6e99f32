// dupliro: copies resources unchanged from a project's source tree into its
// conversion cache, with the operating system's file copy (keeping the
// modification time), and writes no dependency file.
//
//   dupliro <inputs...> -root <project>
//   dupliro -V

#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/startup/program_main.h"

namespace {

using namespace zarun;

const char version_text[] = "1";

bool copy_input(rcfs_device_t& device, const char* input_path) {
  return converter_input_name_fits(input_path) && converter_copy_unchanged(device, input_path);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("dupliro", version_text, root_name, result)) return result;
  rcfs_device_t device(root_name.c_str());
  return converter_failure_result(
      converter_for_each_input([&](const char* input) { return copy_input(device, input); }));
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
