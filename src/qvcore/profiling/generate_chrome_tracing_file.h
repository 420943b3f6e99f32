#pragma once
// generate_chrome_tracing_file_t: a trace-generation task, as the profiler
// sees it. The driver's tracer derives it (its run turns collected trace data
// into event text), adds it to the profiler's generation tasks and submits
// it. Once finished, it holds one event buffer and the name of its trace
// file; profiler_flush takes the buffer out and destroys the task.

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/task.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

class generate_chrome_tracing_file_t : public thread::task_t {
 public:
  generate_chrome_tracing_file_t() : task_t("generate_chrome_tracing_file_t") {}

  // Event objects, each written as one line that ends with "},\n"; null
  // until the task made them.
  auto_ptr_t<mem_file_t> events;
  // The trace file's name relative to the home folder.
  fs_system_path_t file_name;
};

}  // namespace zarun
