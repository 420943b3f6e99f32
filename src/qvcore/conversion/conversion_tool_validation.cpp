#include "qvcore/conversion/conversion_tool_validation.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/executable_suffix.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/messages/messages.h"
#include "qvcore/process/child_process.h"
#include "qvcore/thread/task.h"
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

// The first run of a converter, made ahead of the rules' pass.
struct first_answer_t {
  string_dyn_t path;
  string_dyn_t answer;
  bool started = false;
  bool taken = false;  // by the first rule that names the converter
};

// The first runs of all converters at the same time, shared out among the
// instances of one task: each is a whole process start and end, and the
// rules usually name several converters.
class first_answers_task_t final : public thread::task_t {
 public:
  explicit first_answers_task_t(array_t<first_answer_t>& asks) : thread::task_t("first_answers_task_t"), asks_(asks) {}

  void run() override {
    for (;;) {
      const uint64_t i = next_.fetch_add(1);
      if (i >= asks_.size()) return;
      asks_[i].started = ask_version(asks_[i].path, asks_[i].answer);
    }
  }

 private:
  array_t<first_answer_t>& asks_;
  std::atomic<uint64_t> next_{0};
};

// "./<converter>" with the program suffix.
string_dyn_t converter_path(const rule_u* rule) {
  return string_dyn_t("./%s%s", rule->converter.c_str(), platform::executable_suffix);
}

// Runs every converter that a rule names once, at the same time, when there
// are workers to share them with; `asks` stays empty otherwise.
void ask_ahead(array_dyn_t<first_answer_t>& asks) {
  const uint32_t workers = thread::worker_classes()[thread::worker_class_general].worker_count;
  if (workers == 0 || task_scheduler_process_default() == nullptr) return;
  conversion_rules_find(conversion_config(), [&asks](rule_u* rule) {
    if (rule->converter.c_str()[0] == '\0') return false;
    string_dyn_t path = converter_path(rule);
    if (path.length() > fs_path_max_length) return false;
    for (const first_answer_t& ask : asks) {
      if (string_equals(ask.path, path)) return false;
    }
    first_answer_t ask;
    ask.path = std::move(path);
    (void)asks.append_move(std::move(ask));
    return false;
  });
  if (asks.size() < 2) {
    asks.clear();
    return;
  }
  first_answers_task_t task(asks);
  const uint64_t instances = asks.size() < workers ? asks.size() : workers;
  task.pending_instances = static_cast<uint8_t>(instances < 255 ? instances : 255);
  task.scheduler->submit_to_workers(task.scheduler, &task);
  task.scheduler->wait(task.scheduler, &task);
}

// The converter's answer: its first run's when that was made ahead and not
// taken yet (a converter that did not answer runs again for each later rule,
// as if nothing had been made ahead), else a run now.
bool answer_of(array_t<first_answer_t>& asks, const string_dyn_t& path, string_dyn_t& answer) {
  for (first_answer_t& ask : asks) {
    if (ask.taken || !string_equals(ask.path, path)) continue;
    ask.taken = true;
    return ask.started && answer.assign(ask.answer);
  }
  return ask_version(path, answer);
}

void validate_rule(tool_version_map_t& versions, array_t<first_answer_t>& asks, rule_u* rule) {
  const char* converter = rule->converter.c_str();
  // A rule without a converter converts nothing: there is nobody to ask.
  if (converter[0] == '\0') return;
  string_dyn_t path = converter_path(rule);
  if (const string_dyn_t* known = versions.find(path)) {
    rule->converter_version.assign(*known);
    return;
  }
  string_dyn_t answer;
  if (path.length() > fs_path_max_length || !answer_of(asks, path, answer)) {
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
  array_dyn_t<first_answer_t> asks;
  ask_ahead(asks);
  conversion_rules_find(conversion_config(), [&versions, &asks](rule_u* rule) {
    validate_rule(versions, asks, rule);
    return false;
  });
  return true;
}

}  // namespace zarun
