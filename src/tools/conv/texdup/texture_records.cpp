/*
 * Defines the process-wide state the conversion steps share, and empties the record in place
 * between texture objects.
 */
#include "texture_records.h"

namespace zarun {

bool target_console = false;

texture_conversion_record_t conversion_record;

void conversion_record_reset(texture_conversion_record_t& record) {
  record.dependencies.version.clear();
  record.dependencies.sources.clear();
  record.dependencies.incomplete = false;
  record.outputs.clear();
}

}  // namespace zarun
