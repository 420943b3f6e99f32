/*
 * Takes one named root unit out of a complete load and words the error for a unit of the wrong
 * type. load_root_unit runs the loader, moves the match out of the result list and empties the
 * list before it returns. check_root_unit_type compares nothing: its caller has already found the
 * mismatch.
 */
#include "qvcore/units/unit_load_root.h"

#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_name.h"

namespace zarun {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  // True only if both strings ended together: "ab" against "abc" compares a zero with 'c' and
  // fails.
  return *a == *b;
}

}  // namespace

unit_ptr_t load_root_unit(unit_load_t& loader, const char* root_name) {
  if (root_name[0] == '.' || std::strncmp(root_name, "_nameless.", 10) == 0) {
    msg_error("[unit] Can not filter nameless units based on name.");
    return unit_ptr_t();
  }
  if (!loader.load()) return unit_ptr_t();
  string_dyn_t source;
  if (loader.result_list.empty()) {
    loader.get_source_name(source);
    msg_error("[unit] There were no units in the file '%s'.", source.c_str());
    return unit_ptr_t();
  }
  unit_ptr_t found;
  string_dyn_t name;
  // The loop does not stop at a match, so the last of several wins. Moving a match out leaves its
  // place in the list without ownership.
  for (unit_ptr_t& produced : loader.result_list) {
    if (!produced) continue;
    name.assign_cstr("");  // unit_name_text appends
    (void)unit_name_text(name, produced.get());
    if (equals_ignoring_case(name.c_str(), root_name)) found = std::move(produced);  // an earlier match is released
  }
  // Everything else goes, last first, as the loader itself releases.
  while (!loader.result_list.empty()) (void)loader.result_list.remove(loader.result_list.size() - 1);
  if (!found) {
    loader.get_source_name(source);
    msg_error("[unit] There was not a root unit '%s' in the file '%s'.", root_name, source.c_str());
  }
  return found;
}

// `unit` must not be null, since its descriptor is read for the message.
void check_root_unit_type(unit_load_t& loader, const unit_t* unit, const char* expected_type) {
  string_dyn_t name;
  (void)unit_name_text(name, unit);
  string_dyn_t source;
  loader.get_source_name(source);
  msg_error("[unit] The unit '%s' in file '%s' has type '%s', but the code expected '%s' type.", name.c_str(),
            source.c_str(), unit->get_descriptor()->type_name.c_str(), expected_type);
}

}  // namespace zarun
