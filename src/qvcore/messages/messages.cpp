#include "qvcore/messages/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process_exit.h"

namespace zarun {
namespace {

constexpr uint32_t max_listeners = 8;

// Formats into a fresh heap block; a formatting error gives an empty text.
char* format_heap(const char* fmt, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (n < 0) n = 0;
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (text == nullptr) platform::flush_and_abort();
  if (n == 0 || std::vsnprintf(text, static_cast<size_t>(n) + 1, fmt, args) < 0) text[0] = '\0';
  return text;
}

char* format_heap_v(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* format_heap_v(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* text = format_heap(fmt, args);
  va_end(args);
  return text;
}

struct message_dispatcher_t {
  message_handler_t* listeners[max_listeners] = {};
  uint32_t listener_count = 0;
  uint32_t depth = 0;
  uint32_t dropped = 0;
  char* pending_text = nullptr;
  uint32_t pending_level = 0;
};

message_dispatcher_t* g_dispatcher = nullptr;
console_message_handler_t* g_console = nullptr;

void deliver(message_dispatcher_t* d, const message_t& msg) {
  // The count is read again after every call: a listener registered during
  // delivery on this thread receives the message too.
  for (uint32_t i = 0; i < d->listener_count; ++i) d->listeners[i]->handle(msg);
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
  std::free(g_dispatcher->pending_text);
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
    char* text = format_heap(fmt, args);
    deliver(d, message_t{text, level});
    if (d->pending_text != nullptr && d->pending_text[0] != '\0') {
      d->depth = 3;
      deliver(d, message_t{d->pending_text, d->pending_level});
      std::free(d->pending_text);
      d->pending_text = nullptr;
      d->depth = 1;
    }
    if (d->dropped > 0) {
      d->depth = 3;
      char* report = format_heap_v("[msg] There were at least %u more nested messages we had to drop.", d->dropped);
      deliver(d, message_t{report, msg_level_error});
      std::free(report);
      d->depth = 1;
      d->dropped = 0;
    }
    std::free(text);
  } else if (depth == 1) {
    std::free(d->pending_text);
    d->pending_text = format_heap(fmt, args);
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
  if (d == nullptr || d->listener_count == max_listeners) return;
  d->listeners[d->listener_count++] = handler;
}

void unregister_message_handler(message_handler_t* handler) {
  std::lock_guard<std::recursive_mutex> guard(msg_lock());
  message_dispatcher_t* d = g_dispatcher;
  uint32_t i = 0;
  while (d != nullptr && i < d->listener_count && d->listeners[i] != handler) ++i;
  if (d == nullptr || i == d->listener_count)
    ZARUN_FATAL("qvcore/collections/array", "Iterator outside array boundaries");
  d->listeners[i] = d->listeners[--d->listener_count];
  d->listeners[d->listener_count] = nullptr;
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
  std::fprintf(stream, "%s%s\r\n", prefix, msg.text);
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
  char* explanation = format_heap(fmt, args);
  va_end(args);

  bool reaches_console = false;
  {
    std::lock_guard<std::recursive_mutex> guard(msg_lock());
    message_dispatcher_t* d = g_dispatcher;
    if (d != nullptr && d->depth == 0 && g_console != nullptr) {
      for (uint32_t i = 0; i < d->listener_count; ++i) reaches_console |= d->listeners[i] == g_console;
    }
    if (reaches_console) {
      msg_error("%s(%u): %s: %s", file, line, function, explanation);
    }
  }
  if (!reaches_console) {
    // Without a console listener (or from inside a delivery, where the report
    // would only become a pending message) the report would be lost and the
    // process would die silently.
    char* report = format_heap_v("*** ERROR *** : %s(%u): %s: %s\r\n", file, line, function, explanation);
    platform::write_stderr_raw(report);
    std::free(report);
  }
  std::free(explanation);
  raise_fatal_exception();
}

}  // namespace zarun
