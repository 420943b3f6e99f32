#include "platform/native_error.h"

#include <cstdio>
#include <cstring>

namespace zarun::platform {
namespace {

thread_local int g_last_error = 0;

}  // namespace

int native_error_last() { return g_last_error; }

void native_error_clear() { g_last_error = 0; }

void native_error_set(int code) { g_last_error = code; }

void native_error_text(int code, char* buffer, size_t size) {
  if (size == 0) return;
  // The GNU strerror_r may answer with a static text instead of filling the
  // buffer.
  const char* text = ::strerror_r(code, buffer, size);
  if (text != buffer) std::snprintf(buffer, size, "%s", text);
}

}  // namespace zarun::platform
