/*
 * Turns one rule and its batch of sources into a converter command line, runs it as a child
 * process and keeps the outcome in the task. The run method has build_command write straight into
 * the child's executable and argument list, so nothing starts unless the whole command could be
 * built. The rule's options choose between two layouts: a template filled in place, or sources
 * followed by the option words. Either way the root arguments close the list. Failures before the
 * child runs end up as negative exit codes.
 */
#include "qvcore/conversion/conversion_task.h"

#include <cstring>
#include <utility>

#include "platform/executable_suffix.h"
#include "qvcore/messages/messages.h"
#include "qvcore/process/child_process.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

namespace {

constexpr uint32_t max_template_sources = 6;

bool is_trimmed_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// [begin, end) of `text` without leading and trailing whitespace.
void trim_range(const char* text, uint64_t& begin, uint64_t& end) {
  while (begin < end && is_trimmed_space(text[begin])) ++begin;
  while (end > begin && is_trimmed_space(text[end - 1])) --end;
}

bool append_bytes(string_dyn_t& target, const char* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i)
    if (!target.append_char(bytes[i])) return false;
  return true;
}

// Moves the word out, so a caller that goes on using the same string must clear it first, as
// fill_template does.
bool push_argument(array_dyn_t<string_dyn_t>& arguments, string_dyn_t& word) {
  return arguments.append_move(std::move(word)) != nullptr;
}

// Whether the options (trimmed, `length` bytes) are a template: they hold
// "%s" other than exactly once at their start.
bool is_template(const char* options, uint64_t length) {
  uint32_t count = 0;
  bool at_start = false;
  // Counts plain "%s" pairs without regard to "%%". For example, "%s -q" gives one at the start
  // and is no template, "-q %s" and "%s %s" are templates, and "50%%" has none, so its two percent
  // signs are passed on as written.
  for (uint64_t i = 0; i + 1 < length; ++i) {
    if (options[i] == '%' && options[i + 1] == 's') {
      if (i == 0) at_start = true;
      ++count;
    }
  }
  return count > 1 || (count == 1 && !at_start);
}

// Fills the template: the words of the text in which every "%s" is replaced
// by the sources, each a space and the source path, so that the text before
// a "%s" in a word stays a word and the text after it joins the last source.
// False on a bad template (`bad` set) or when memory runs out.
bool fill_template(array_dyn_t<string_dyn_t>& arguments, const char* options, uint64_t length,
                   const array_t<string_dyn_t>& sources, bool& bad) {
  string_dyn_t word;
  uint32_t placeholders = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = options[i];
    if (c == ' ') {
      // The length test keeps runs of spaces from producing empty arguments.
      if (word.length() != 0 && !push_argument(arguments, word)) return false;
      word.clear();
      continue;
    }
    if (c != '%') {
      if (!word.append_char(c)) return false;
      continue;
    }
    // A "%" as the last character yields a zero byte here, which matches neither accepted sequence
    // and so makes the template bad.
    const char next = i + 1 < length ? options[i + 1] : '\0';
    ++i;
    if (next == '%') {
      if (!word.append_char('%')) return false;
      continue;
    }
    // The count is raised only for an "s", so "%%" does not use up one of the six places; the
    // seventh "%s" is refused.
    if (next != 's' || ++placeholders > max_template_sources) {
      bad = true;
      return false;
    }
    if (word.length() != 0 && !push_argument(arguments, word)) return false;
    word.clear();
    for (uint64_t s = 0; s < sources.size(); ++s) {
      const string_dyn_t& source = sources[s];
      // The last source goes into the open word instead of the list, so that following text can
      // still join it; the next space, the next "%s" or the end of the text pushes it. Empty
      // sources add no argument, and with no sources at all "%s" simply disappears.
      if (s + 1 == sources.size()) {
        if (!word.assign(source)) return false;
      } else if (source.length() != 0) {
        string_dyn_t copy;
        if (!copy.assign(source) || !push_argument(arguments, copy)) return false;
      }
    }
  }
  return word.length() == 0 || push_argument(arguments, word);
}

}  // namespace

// Created on the first call, so it does not depend on the order of static initialisation; callers
// share the one string and may change it through the reference.
string_dyn_t& conversion_tools_folder() {
  static string_dyn_t folder;
  return folder;
}

conversion_task_t::conversion_task_t(rule_u* task_rule, const char* root, const char* tools,
                                     array_dyn_t<string_dyn_t>& batch_sources)
    : thread::task_t("conversion_task_t"), rule(task_rule), sources(std::move(batch_sources)) {
  priority = 1;
  root_name.assign_cstr(root);
  tools_folder.assign_cstr(tools);
}

bool conversion_task_t::add_words(array_dyn_t<string_dyn_t>& arguments, const char* text, uint64_t length) {
  uint64_t i = 0;
  while (i < length) {
    while (i < length && text[i] == ' ') ++i;
    const uint64_t begin = i;
    while (i < length && text[i] != ' ') ++i;
    // Reached when only spaces were left, so trailing blanks add no empty word.
    if (i == begin) break;
    string_dyn_t word;
    if (!append_bytes(word, text + begin, i - begin) || !push_argument(arguments, word)) return false;
  }
  return true;
}

bool conversion_task_t::build_command(string_dyn_t& executable, array_dyn_t<string_dyn_t>& arguments) const {
  const char* converter = rule->converter.c_str();
  arguments.clear();
  const bool made = tools_folder.length() != 0
                        ? executable.format("%s/%s%s", tools_folder.c_str(), converter, platform::executable_suffix)
                        : executable.format("./%s%s", converter, platform::executable_suffix);
  if (!made || executable.length() > fs_path_max_length) {
    // A cut path would name another program.
    msg_error("[%s] The path of converter '%s' is longer than 255 bytes.", root_name.c_str(), converter);
    return false;
  }

  const char* options = rule->options.c_str();
  uint64_t begin = 0;
  // The trimmed options are kept as a pair of offsets into the rule's own text, which stays
  // unchanged and can be quoted whole in the error message.
  uint64_t end = rule->options.length();
  trim_range(options, begin, end);
  if (is_template(options + begin, end - begin)) {
    bool bad = false;
    if (!fill_template(arguments, options + begin, end - begin, sources, bad)) {
      if (bad) {
        msg_error("[%s] Converter '%s' has options that are not a valid template: '%s'", root_name.c_str(),
                  converter, options);
      } else {
        msg_error("[%s] Out of memory building the command of converter '%s'.", root_name.c_str(), converter);
      }
      return false;
    }
  } else {
    bool added = true;
    for (const string_dyn_t& source : sources) {
      string_dyn_t copy;
      // Once one source fails, the flag stays false and later sources are skipped; the failure is
      // reported after the loop.
      added = added && copy.assign(source) && push_argument(arguments, copy);
    }
    // The sources are already in the list, so the leading "%s" must go or the converter would
    // receive it literally. With "%s -q", begin moves from 0 to 2, trimming moves it to 3, and
    // "-q" is the only word left.
    if (end - begin >= 2 && options[begin] == '%' && options[begin + 1] == 's') {
      begin += 2;
      trim_range(options, begin, end);
    }
    if (!added || !add_words(arguments, options + begin, end - begin)) {
      msg_error("[%s] Out of memory building the command of converter '%s'.", root_name.c_str(), converter);
      return false;
    }
  }

  string_dyn_t root_flag("-root");
  string_dyn_t root;
  // The root name is copied first because push_argument moves from its argument, while root_name
  // must remain for messages and further builds.
  if (!root.assign(root_name) || !push_argument(arguments, root_flag) || !push_argument(arguments, root)) {
    msg_error("[%s] Out of memory building the command of converter '%s'.", root_name.c_str(), converter);
    return false;
  }
  return true;
}

void conversion_task_t::run() {
  // The request is looked at once, before any work; a cancel that arrives later does not stop the
  // child from here. A task skipped this way keeps its initial exit code 0 and empty texts.
  if (cancel_requested.load() != 0) return;
  child_process_t child;
  if (!build_command(child.executable, child.arguments)) {
    exit_code = conversion_exit_bad_command;
    return;
  }
  if (!child.run()) {
    exit_code = conversion_exit_not_started;
    return;
  }
  // The child is destroyed when this method returns, so its texts are stored in the task's own
  // strings.
  output.assign_cstr(child.stdout_reader->text.c_str());
  errors.assign_cstr(child.stderr_reader->text.c_str());
  exit_code = static_cast<int32_t>(child.exit_code);
}

}  // namespace zarun
