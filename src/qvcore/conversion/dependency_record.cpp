#include "qvcore/conversion/dependency_record.h"

#include "qvcore/messages/messages.h"

namespace zarun {

bool dependency_record_t::set_primary_source(const char* path) {
  if (!sources.empty()) msg_error("Attempt to set multiple primary sources.");
  return sources.append_move(string_dyn_t(path)) != nullptr;
}

bool dependency_record_t::add_dependency(const char* path) {
  if (sources.empty()) msg_error("Attempt to set dependency without setting the primary source first.");
  return sources.append_move(string_dyn_t(path)) != nullptr;
}

}  // namespace zarun
