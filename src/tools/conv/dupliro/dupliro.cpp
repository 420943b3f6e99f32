// dupliro: copies resources unchanged from a project's source tree into its
// conversion cache, with the operating system's file copy (keeping the
// modification time), and writes no dependency file.
//
//   dupliro <inputs...> -root <project>
//   dupliro -V

#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace {

using namespace zarun;

const char version_text[] = "1";

bool copy_input(rcfs_device_t& device, const char* input_path) {
  if (!converter_input_name_fits(input_path)) return false;
  fs_system_path_t target;
  if (!device.cache_device()->system_path(target, input_path)) {
    msg_error("%s: failed to get target system location.", input_path);
    return false;
  }
  fs_system_path_t source;
  if (!device.source_device()->system_path(source, input_path)) {
    msg_error("%s: failed to get source system location.", input_path);
    return false;
  }
  // The copy goes through the system device: the source device first
  // refuses a source that a link puts outside the project.
  if (device.source_device()->leads_outside(input_path)) {
    msg_error("%s: copy operation failed.", input_path);
    return false;
  }
  fs_device_t* system = fs_system_device();
  fs_reason_clear();
  if (system == nullptr || !system->copy(source.c_str(), target.c_str(), true)) {
    msg_error("%s: copy operation failed.", input_path);
    fs_reason_report();
    return false;
  }
  return true;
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
