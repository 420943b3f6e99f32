// A minimal program on the core's program frame, for tests of start-up,
// shut-down, the command line and exit codes.
//   core_probe -V               answers "version:probe-1"
//   core_probe -result N        reports a tagged line and returns N
//   core_probe -fatal           fails an assertion inside the tool body
//   core_probe -profiler        reports whether start-up made the profiler and enabled it
//   core_probe -chunk FILE      reads the first 4 bytes of FILE through the
//                               system device's chunk read and prints them
#include <cstdlib>

#include "qvcore/core/cdl.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/messages/messages.h"
#include "qvcore/profiling/profiler.h"
#include "qvcore/ufs/fs_chunk.h"
#include "qvcore/ufs/fs_system.h"

namespace {

int tool_body() {
  if (zarun::cdl_param("-V") != -1) {
    zarun::msg_info("version:%s", "probe-1");
    return 0;
  }
  if (zarun::cdl_param("-profiler") != -1) {
    const zarun::profiler_t* profiler = zarun::profiler_get();
    zarun::msg_info("[probe] profiler %s", profiler == nullptr ? "missing" : profiler->enabled ? "enabled" : "disabled");
    return 0;
  }
  if (zarun::cdl_param("-fatal") != -1) ZARUN_FATAL("tests/helpers/core_probe", "probe asked to fail");
  if (zarun::cdl_param("-chunk") != -1 && zarun::cdl_argc() == 2) {
    char bytes[5] = {};
    zarun::fs_chunk_t chunk;
    chunk.stored_size = chunk.unpacked_size = 4;
    zarun::fs_device_t* device = zarun::fs_system_device();
    zarun::fs_io_request_t* request = device->chunk_read(bytes, zarun::fs_chunk_target_memory, zarun::cdl_arg(), chunk);
    const bool ok = request != nullptr && device->finish_request(request);
    zarun::msg_info("[probe] chunk %s", ok ? bytes : "failed");
    return ok ? 0 : 1;
  }
  int result = 0;
  if (zarun::cdl_param("-result") != -1 && zarun::cdl_argc() == 2) result = std::atoi(zarun::cdl_arg());
  zarun::msg_info("[probe] tool body ran with %u arguments", zarun::cdl_scope_size());
  zarun::msg_warning("[probe] a warning");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  zarun::msg_info("[probe] before start-up");  // no dispatcher yet: discarded
  const int code = zarun::program_main(argc, argv, tool_body);
  zarun::msg_info("[probe] after shut-down");  // dispatcher gone: discarded
  return code;
}
