#include "qvcore/messages/messages.h"

#include <cstdio>

#include "platform/process_exit.h"
#include "qvcore/collections/array.h"

namespace zarun {
namespace {

constexpr uint32_t max_listeners = 8;
constexpr const char* report_source_missing_listener = "qvcore/collections/array";

struct message_dispatcher_t {
  array_local_t<message_handler_t*, max_listeners> listeners;
  uint32_t depth = 0;
  uint32_t dropped = 0;
  string_dyn_t pending_text;
  uint32_t pending_level = 0;
};

message_dispatcher_t* g_dispatcher = nullptr;
console_message_handler_t* g_console = nullptr;

void deliver(message_dispatcher_t* d, const message_t& msg) {
  // The size is read again after every call: a listener registered during
  // delivery on this thread receives the message too.
  for (uint64_t i = 0; i < d->listeners.size(); ++i) d->listeners[i]->handle(msg);
}

}  // namespace

std::recursive_mutex& msg_lock() {
  // Created on first use (thread-safe static) and never destroyed, so it
  // outlives the dispatcher and every static destructor that might report.
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

void msg_dispatcher_create() {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  if (g_dispatcher == nullptr) g_dispatcher = new message_dispatcher_t;
}

void msg_dispatcher_destroy() {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  if (g_dispatcher == nullptr) return;
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

bool msg_dispatcher_exists() {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  return g_dispatcher != nullptr;
}

void msg_dispatch(uint32_t level, const char* fmt, va_list args) {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  message_dispatcher_t* d = g_dispatcher;
  if (d == nullptr) return;
  const uint32_t depth = d->depth++;
  if (depth == 0) {
    message_t msg{string_dyn_t(fmt, args), level};
    deliver(d, msg);
    if (d->pending_text.c_str()[0] != '\0') {
      d->depth = 3;
      message_t pending{std::move(d->pending_text), d->pending_level};
      deliver(d, pending);
      d->depth = 1;
    }
    if (d->dropped > 0) {
      d->depth = 3;
      message_t report{string_dyn_t("[msg] There were at least %u more nested messages we had to drop.", d->dropped),
                       msg_level_error};
      deliver(d, report);
      d->depth = 1;
      d->dropped = 0;
    }
  } else if (depth == 1) {
    // The last nested message wins; the one it replaces is not counted.
    d->pending_text = string_dyn_t(fmt, args);
    d->pending_level = level;
  } else {
    ++d->dropped;
  }
  --d->depth;
}

#define ZARUN_DEFINE_MSG(name, level)       \
  void name(const char* fmt, ...) {         \
    va_list args;                           \
    va_start(args, fmt);                    \
    msg_dispatch((level), fmt, args);       \
    va_end(args);                           \
  }
ZARUN_DEFINE_MSG(msg_debug, msg_level_debug)
ZARUN_DEFINE_MSG(msg_info, msg_level_info)
ZARUN_DEFINE_MSG(msg_warning, msg_level_warning)
ZARUN_DEFINE_MSG(msg_error, msg_level_error)
#undef ZARUN_DEFINE_MSG

void register_message_handler(message_handler_t* handler) {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  message_dispatcher_t* d = g_dispatcher;
  if (d == nullptr) return;
  d->listeners.append(handler);  // a ninth listener does not fit and is ignored
}

void unregister_message_handler(message_handler_t* handler) {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  message_dispatcher_t* d = g_dispatcher;
  if (d == nullptr) ZARUN_FATAL(report_source_missing_listener, "[msg] No message dispatcher.");
  const uint64_t at = d->listeners.find(handler);
  // An unregistered listener is reported by the array as an address outside it.
  d->listeners.remove_fast_iterator(at == d->listeners.npos ? d->listeners.end() : &d->listeners[at]);
}

void console_message_handler_t::handle(const message_t& msg) {
  FILE* stream = stdout;
  const char* prefix = "";
  if (msg.level == msg_level_warning) {
    stream = stderr;
    prefix = "*** WARNING *** : ";
  } else if (msg.level == msg_level_error) {
    stream = stderr;
    prefix = "*** ERROR *** : ";
  }
  // Standard output is buffered and standard error is not: without this a
  // pipe that takes both would show an error before the lines that led to it.
  if (stream == stderr) std::fflush(stdout);
  std::fprintf(stream, "%s%s\r\n", prefix, msg.c_str());
}

console_message_handler_t::~console_message_handler_t() {
  unregister_message_handler(this);
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_console == this) g_console = nullptr;
}

console_message_handler_t* console_message_handler() { return g_console; }

void console_message_handler_install() {
  g_console = new console_message_handler_t;
  register_message_handler(g_console);
}

void console_message_handler_remove() { delete g_console; }

void raise_fatal_exception() { platform::flush_and_abort(); }

void assertion_failed(const char* file, uint32_t line, const char* function, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  string_dyn_t explanation(fmt, args);
  va_end(args);

  bool reaches_console = false;
  {
    std::lock_guard<std::recursive_mutex> guard(msg_lock());
    message_dispatcher_t* d = g_dispatcher;
    if (d != nullptr && d->depth == 0 && g_console != nullptr) reaches_console = d->listeners.find(g_console) != d->listeners.npos;
    if (reaches_console) msg_error("%s(%u): %s: %s", file, line, function, explanation.c_str());
  }
  if (!reaches_console) {
    // Without a console listener (or from inside a delivery, where the report
    // would only become a pending message) the report would be lost and the
    // process would die silently.
    string_dyn_t report("*** ERROR *** : %s(%u): %s: %s\r\n", file, line, function, explanation.c_str());
    platform::write_stderr_raw(report.c_str());
  }
  raise_fatal_exception();
}

}  // namespace zarun
