#pragma once
// The conversion runner over the job system: groups the items into batches,
// one converter run each, runs every batch as a conversion_task_t on the
// general workers, waits for all of them and reports each as it finishes.
//
// A batch holds the items of one rule, in list order, at most the rule's
// batch_limit of them, and only while the estimated command line (converter
// name + options + 7, plus each source path + 1) stays at or below 1600
// characters. For every finished batch, most recently finished first: info
// "[%s] %s %s %s" (root name, converter, source, options) per source;
// "Unable to create child process for '%s'!" when the converter could not
// be started; "output:" and the converter's output when it wrote any; its
// error output when it wrote any; the error "[%s] Converter '%s' was ended by
// signal %d." when a signal ended it. The failures are the sum of the exit codes,
// a negative one (not started, killed, no command) counting 1; an item
// without a rule is reported as an error and counts 1.
//
// Needs at least one running general worker (worker_pool.h): a batch that
// no worker takes is never reported and the call never returns.

#include <cstdint>

#include "qvcore/conversion/conversion_runner.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/task.h"

namespace zarun {

class conversion_batch_runner_t final : public conversion_runner_t {
 public:
  int32_t run_conversions(rcfs_device_t& device, conversion_item_list_t& items) override;
};

// Messages are formatted through an int-sized length, so a text of 2 GiB
// or more would come out empty (a converter that floods its output).
constexpr uint64_t conversion_text_piece_limit = 0x7FF00000;

// Reports a converter's output as info: one message when it is shorter than
// `piece_limit` bytes, otherwise pieces of at most that many bytes, each
// ending at its last line break (which is left out: every message ends a
// line) or, in a piece without one, at the limit.
void conversion_report_text(const string_dyn_t& text, uint64_t piece_limit = conversion_text_piece_limit);

// The process's batch runner, for conversion_runner_set_default.
conversion_batch_runner_t* conversion_batch_runner();

// The on-finished callback of run_conversions' scheduler: under the
// scheduler's lock appends the task to its done list, then releases its
// semaphore by one. `scheduler` must be that scheduler.
void conversion_done_list(task_scheduler_t* scheduler, thread::task_t* task);

// The largest estimated command line of a batch.
inline constexpr uint64_t conversion_command_line_limit = 1600;

}  // namespace zarun
