#include "qvcore/profiling/append_chrome_tracing_file.h"

#include <cstring>
#include <utility>

#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_cache.h"
#include "qvcore/ufs/fs_copy.h"
#include "qvcore/ufs/fs_open.h"

namespace zarun {

namespace {

// The trace file "/home/<name>" on the unified file system's root device.
// The whole-file cache must not keep serving the old contents of a file that
// is about to grow, so its entry goes first.
auto_ptr_t<file_t> trace_file_open_unified(const char* name) {
  string_dyn_t path;
  path.format("/home/%s", name);
  io_cache_drop(path.c_str(), fs_device_type_unified);
  return fs_device_open(path.c_str(), fs_open_mode_t::create_or_read_write, fs_device_type_unified);
}

// Whether the file ends with the closing bytes of a trace-event array.
bool ends_with_closing(file_t& file, uint64_t size) {
  if (size < trace_file_closing_size) return false;
  char tail[trace_file_closing_size];
  return file.read_block(tail, trace_file_closing_size, size - trace_file_closing_size) &&
         std::memcmp(tail, trace_file_closing, trace_file_closing_size) == 0;
}

}  // namespace

auto_ptr_t<file_t> trace_file_open(const char* name) {
  auto_ptr_t<file_t> file = trace_file_open_unified(name);
  if (!file) {
    io_cache_drop(name, fs_device_type_system);
    file = fs_device_open(name, fs_open_mode_t::create_or_read_write, fs_device_type_system);
  }
  return file;
}

append_chrome_tracing_file_t::append_chrome_tracing_file_t(profiler_event_buffers_t&& buffers, const char* name)
    : task_t("append_chrome_tracing_file_t"), events(std::move(buffers)) {
  // Trace writing is priority 0: no worker serves that queue, so appends run
  // on the thread that waits for them, never beside the workers' own tasks.
  priority = 0;
  file_name.assign_cstr(name);
}

append_chrome_tracing_file_t::~append_chrome_tracing_file_t() { events.release(); }

void append_chrome_tracing_file_t::run() {
  if (cancel_requested.load() != 0) return;
  auto_ptr_t<file_t> file = trace_file_open(file_name.c_str());
  if (!file) {
    msg_error("[profiler] Unable to open trace file '%s', forgetting traced data.", file_name.c_str());
    events.release();
    return;
  }

  const uint64_t size = file->get_size();
  if (size == 0) {
    file->position = 0;
    (void)file->write("[\n", 2);
  } else if (ends_with_closing(*file, size)) {
    file->position = size - trace_file_closing_size;
  } else {
    // Writing over the last 4 bytes of anything else would tear the file
    // (a half-written earlier append) or damage a file that is not ours.
    msg_error("[profiler] Trace file '%s' does not end a trace-event array, forgetting traced data.",
              file_name.c_str());
    events.release();
    return;
  }

  for (auto_ptr_t<mem_file_t>& buffer : events) {
    if (!buffer) continue;
    buffer->position = 0;
    // A buffer that fails half way is taken back whole: its torn events would
    // break the array.
    const uint64_t start = file->position;
    if (!fs_copy_blocks(file.get(), buffer.get())) file->position = start;
  }
  // Whatever a failed copy left behind the closing bytes goes.
  if (file->write(trace_file_closing, trace_file_closing_size) && file->get_size() > file->position) {
    (void)file->set_size(file->position);
  }
  events.release();
}

}  // namespace zarun
