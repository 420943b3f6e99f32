/*
 * Appends source paths to a record, where a failed append sets a mark that nothing here clears.
 */
#include "qvcore/conversion/dependency_record.h"

#include "qvcore/messages/messages.h"

namespace zarun {

bool dependency_record_t::set_primary_source(const char* path) {
  // Only reported: the new path lands behind the first entry, which remains the primary source.
  if (!sources.empty()) msg_error("Attempt to set multiple primary sources.");
  if (sources.append_move(string_dyn_t(path)) != nullptr) return true;
  incomplete = true;
  return false;
}

bool dependency_record_t::add_dependency(const char* path) {
  if (sources.empty()) msg_error("Attempt to set dependency without setting the primary source first.");
  if (sources.append_move(string_dyn_t(path)) != nullptr) return true;
  incomplete = true;
  return false;
}

}  // namespace zarun
