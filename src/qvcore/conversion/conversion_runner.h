#pragma once
// The runner of conversions: takes the items a conversion device decided to
// convert, runs their converters and reports how many failed. The batch
// runner over the job system implements it; tests use fakes.

#include <cstdint>

#include "qvcore/conversion/conversion_item.h"

namespace zarun {

class rcfs_device_t;

class conversion_runner_t {
 public:
  virtual ~conversion_runner_t() = default;
  // Converts every item (the rule of each is set) for `device`, with
  // conversion_lock held by the caller where the device converts on its own.
  // The number of failures; 0 when all succeeded.
  virtual int32_t run_conversions(rcfs_device_t& device, conversion_item_list_t& items) = 0;
};

// The runner that new conversion devices take; null until one is installed.
conversion_runner_t* conversion_runner_default();
void conversion_runner_set_default(conversion_runner_t* runner);

}  // namespace zarun
