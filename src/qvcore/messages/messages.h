#pragma once
// Messages: every diagnostic of the engine is a printf-style text with a level,
// delivered synchronously to at most 8 listeners, in registration order, one
// message at a time for the whole process (under the recursive message lock).
//
// A listener may raise messages while it handles one: the last such message is
// kept and delivered after every listener has seen the current one; messages
// raised deeper than that are only counted and reported once as an error.
// Before the dispatcher exists (core start-up) and after it is removed (core
// shut-down) messages are discarded without being formatted.

#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "qvcore/fatal/fatal.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

enum : uint32_t { msg_level_debug = 0, msg_level_info = 1, msg_level_warning = 2, msg_level_error = 3 };

// What a listener receives; valid only during the call.
struct message_t {
  string_dyn_t text;  // formatted, UTF-8, no line end
  uint32_t level;     // 0 debug, 1 info, 2 warning, 3 error
  const char* c_str() const { return text.c_str(); }
};

class message_handler_t {
 public:
  virtual ~message_handler_t() = default;
  virtual void handle(const message_t& msg) = 0;
};

// Writes info lines to stdout, warnings and errors to stderr with their
// prefixes, each as "%s%s\r\n". It flushes stdout before every line on
// stderr, so that one pipe taking both keeps the order of the lines, and
// flushes nothing else; its destructor unregisters it and flushes both
// streams.
class console_message_handler_t final : public message_handler_t {
 public:
  ~console_message_handler_t() override;
  void handle(const message_t& msg) override;
};

void msg_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_dispatch(uint32_t level, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

// The process-wide recursive message lock, created on first use.
std::recursive_mutex& msg_lock();

// Build and tear down the dispatcher (core start-up step 3, shut-down step 11).
void msg_dispatcher_create();
void msg_dispatcher_destroy();
bool msg_dispatcher_exists();

// Append a listener (ignored when 8 are registered); remove one by moving the
// last listener into its place. Removing an unregistered listener is fatal.
void register_message_handler(message_handler_t* handler);
void unregister_message_handler(message_handler_t* handler);

// The console listener of core start-up (null outside start-up/shut-down).
console_message_handler_t* console_message_handler();
void console_message_handler_install();   // create and register it
void console_message_handler_remove();    // delete it

}  // namespace zarun
