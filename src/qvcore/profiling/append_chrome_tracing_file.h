#pragma once
// append_chrome_tracing_file_t: the task that appends event text to a trace
// file. A trace file always reads as one JSON array in the trace-event
// format:
//
//   "[\n"  event objects, each followed by ",\n"  "{}\n]"
//
// so an append writes its events over the closing "{}\n]" of the previous
// one and closes the array again. The profiler runs every append through its
// serial scheduler, so two appends to one file never overlap.

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/task.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

using profiler_event_buffers_t = array_dyn_t<auto_ptr_t<mem_file_t>>;

// The last bytes of every trace file.
inline constexpr char trace_file_closing[] = "{}\n]";
inline constexpr uint64_t trace_file_closing_size = 4;

class append_chrome_tracing_file_t final : public thread::task_t {
 public:
  // Takes over the buffers (`buffers` is left empty) and a copy of the name;
  // priority 0, which only a waiting thread runs.
  append_chrome_tracing_file_t(profiler_event_buffers_t&& buffers, const char* name);
  // Destroys the events and the name.
  ~append_chrome_tracing_file_t() override;

  // Nothing when cancelled. Otherwise opens the trace file (trace_file_open)
  // and appends every buffer, whole and in order:
  //  - an empty file starts with "[\n";
  //  - a file that ends with "{}\n]" is continued over those 4 bytes;
  //  - any other file (a torn one, or not a trace file at all) is left as
  //    it is: the error "[profiler] Trace file '%s' does not end a trace-event
  //    array, forgetting traced data.";
  // then "{}\n]" closes the array. A file that cannot be opened: "[profiler]
  // Unable to open trace file '%s', forgetting traced data.". The events are
  // destroyed in every case.
  void run() override;

  profiler_event_buffers_t events;
  fs_system_path_t file_name;
};

// Opens the trace file `name` in create_or_read_write mode: "/home/<name>" on
// the unified file system, else the bare name on the system device, dropping
// the whole-file cache's entry of each location before its open. Null when
// both fail (each open reports its own failure).
auto_ptr_t<file_t> trace_file_open(const char* name);

}  // namespace zarun
