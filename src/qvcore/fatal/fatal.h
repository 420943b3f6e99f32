#pragma once
// Fatal assertions: the report of a broken invariant that ends the process.
// This header includes nothing of the engine, so that the lowest areas
// (strings, collections) can check their invariants without depending on the
// message system that delivers the report; the functions are defined there
// (messages.cpp).

#include <cstdint>

namespace zarun {

// Reports a broken invariant as "%s(%u): %s: %s" (file, line, function,
// explanation) and ends the process. When the report could not reach a console
// listener it is written straight to standard error first.
[[noreturn]] void assertion_failed(const char* file, uint32_t line, const char* function, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
[[noreturn]] void raise_fatal_exception();

}  // namespace zarun

// `file` is the reporting source's own engine path, such as "qvcore/thread/locks".
#define ZARUN_FATAL(file, ...) ::zarun::assertion_failed((file), __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define ZARUN_CHECK(cond, file, ...)         \
  do {                                       \
    if (__builtin_expect(!(cond), 0)) {      \
      ZARUN_FATAL((file), __VA_ARGS__);      \
    }                                        \
  } while (0)
