// A program that starts and stops the material system, for tests of its
// start-up until a converter does it.
//   xmat_probe -V           answers "version:xmat-probe-1" (the material system is not started)
//   xmat_probe              starts the material system from the installation it runs
//                           from, prints the declaration counts, stops it
//   xmat_probe -twice       the same two times in one process, checking in between that
//                           nothing of the material system is left
//   xmat_probe -stop-only   stops the material system without having started it
#include <cinttypes>

#include "qvcore/core/cdl.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_system.h"

namespace {

void start_count_stop() {
  zarun::xmat_init_in_sysfs("");
  const zarun::xmat_decl_manager_t* m = zarun::xmat_decl_manager();
  zarun::msg_info("[probe] families %" PRIu64 ", flavours %" PRIu64 ", inputs %" PRIu64 ", samplers %" PRIu64
                  ", vertex attributes %" PRIu64 ", uniforms %" PRIu64,
                  m->families.size(), m->flavors.size(), m->inputs.size(), m->samplers.size(), m->vas.size(),
                  m->uniforms.size());
  zarun::xmat_shutdown();
}

int tool_body() {
  if (zarun::cdl_param("-V") != -1) {
    zarun::msg_info("version:%s", "xmat-probe-1");
    return 0;
  }
  if (zarun::cdl_param("-stop-only") != -1) {
    zarun::xmat_shutdown();
    zarun::msg_info("[probe] went on after the shut-down");
    return 0;
  }
  const int rounds = zarun::cdl_param("-twice") != -1 ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    start_count_stop();
    const bool gone = zarun::xmat_decl_manager() == nullptr && zarun::xmat_unit_system() == nullptr &&
                      zarun::unit_deferred_count() == 0;
    if (rounds > 1) zarun::msg_info("[probe] after shut-down %d: %s", round + 1, gone ? "nothing left" : "left over");
    if (!gone) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, tool_body); }
