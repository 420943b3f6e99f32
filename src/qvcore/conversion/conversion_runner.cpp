/*
 * Keeps one process-wide runner pointer, null until set; installing one only stores the address,
 * without taking ownership.
 */
#include "qvcore/conversion/conversion_runner.h"

namespace zarun {

namespace {

conversion_runner_t* default_runner = nullptr;

}  // namespace

conversion_runner_t* conversion_runner_default() { return default_runner; }

void conversion_runner_set_default(conversion_runner_t* runner) { default_runner = runner; }

}  // namespace zarun
