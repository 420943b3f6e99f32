#include "qvcore/conversion/conversion_tool_validation.h"

#include <cstring>

#include "platform/executable_suffix.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/messages/messages.h"
#include "qvcore/process/child_process.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {
namespace {

constexpr char version_mark[] = "version:";
constexpr uint64_t version_mark_length = sizeof(version_mark) - 1;

// Runs the converter at `path` with "-V"; false when it could not be started.
bool ask_version(const string_dyn_t& path, string_dyn_t& answer) {
  child_process_t child;
  if (!child.executable.assign(path) || child.arguments.append(string_dyn_t("-V")) == nullptr) return false;
  if (!child.run()) return false;
  return answer.assign(child.stdout_reader->text);
}

void validate_rule(tool_version_map_t& versions, rule_u* rule) {
  const char* converter = rule->converter.c_str();
  // A rule without a converter converts nothing: there is nobody to ask.
  if (converter[0] == '\0') return;
  string_dyn_t path("./%s%s", converter, platform::executable_suffix);
  if (const string_dyn_t* known = versions.find(path)) {
    rule->converter_version.assign(*known);
    return;
  }
  string_dyn_t answer;
  if (path.length() > fs_path_max_length || !ask_version(path, answer)) {
    msg_info("%s: not found!", converter);
    return;
  }
  if (std::strncmp(answer.c_str(), version_mark, version_mark_length) != 0) {
    msg_info("%s: version not reported!", converter);
    return;
  }
  answer.trim();
  string_dyn_t version;
  (void)version.assign_substring(answer, version_mark_length, string_npos);
  rule->converter_version.assign(version);
  (void)versions.insert(std::move(path), std::move(version));
}

}  // namespace

bool validate_conversion_tools() {
  tool_version_map_t versions;
  conversion_rules_find(conversion_config(), [&versions](rule_u* rule) {
    validate_rule(versions, rule);
    return false;
  });
  return true;
}

}  // namespace zarun
