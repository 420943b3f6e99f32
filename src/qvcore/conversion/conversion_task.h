#pragma once
// conversion_task_t: one converter run over a batch of sources of one rule,
// run as a job-system task on a worker thread.
//
// The converter is "<tools folder>/<converter>" (or "./<converter>" while the
// tools folder is empty) with the executable suffix. Its arguments: when the
// rule's options (trimmed) hold "%s" other than one "%s" at their very start,
// the options are a template: "%s" (at most six) stands for all the sources,
// "%%" for one "%", and the words are split at spaces, with text before a
// "%s" in a word its own argument and text after it joined to the last
// source ("x%sy" with /a and /b gives x, /a, /by). Otherwise the sources
// come first, then the options' words (without a leading "%s", and used as
// written). Last come "-root" and the root name. Every source is exactly
// one argument, blanks included.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/task.h"

namespace zarun {

enum : int32_t {
  conversion_exit_not_started = -2,  // the child process could not be started
  conversion_exit_bad_command = -3,  // no command line could be built (reported as an error)
};

class conversion_task_t : public thread::task_t {
 public:
  // Takes the sources (the caller's array is left empty); priority 1.
  conversion_task_t(rule_u* rule, const char* root_name, const char* tools_folder, array_dyn_t<string_dyn_t>& sources);
  ~conversion_task_t() override = default;

  // Builds the command and runs the converter once, storing its output,
  // errors and exit code; a cancelled task does nothing.
  void run() override;

  // Fills `executable` and `arguments` (emptied first). False, with the error
  // reported ("[%s] ..." naming the converter), when the executable path would
  // exceed 255 bytes or the options are a template with a "%" sequence other
  // than "%s" and "%%", or with more than six "%s".
  bool build_command(string_dyn_t& executable, array_dyn_t<string_dyn_t>& arguments) const;

  // Appends the words of `text` (separated by runs of spaces; only the space
  // separates) to `arguments`. False when memory runs out.
  static bool add_words(array_dyn_t<string_dyn_t>& arguments, const char* text, uint64_t length);

  rule_u* rule;
  array_dyn_t<string_dyn_t> sources;
  int32_t exit_code = 0;
  string_dyn_t output;
  string_dyn_t errors;
  string_dyn_t root_name;
  string_dyn_t tools_folder;
};

// The folder of the converter programs, process-wide; empty (converters are
// then looked up in the current folder).
string_dyn_t& conversion_tools_folder();

}  // namespace zarun
