// libFuzzer target: the names of buffer files. A folder listing hands any
// name to sysfs_buffer_owner (the input up to its first NUL byte), which
// decides whether the refresh may remove the file.
//
// Checked on every input: a name taken as a buffer's is exactly one of the
// two forms, and written again from the process id it gave (with its own
// tail) it is the same name; a name refused is not of either form.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/native_path.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace {

// Whether `text` has `count` lower-case hexadecimal digits at `at`.
bool hex_digits(const std::string& text, size_t at, size_t count) {
  if (text.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<prefix><16 digits>-<tail>": the tail has `tail_length` bytes, all
// hexadecimal digits when `tail_digits`.
bool of_form(const std::string& name, const std::string& prefix, size_t tail_length, bool tail_digits) {
  if (name.size() != prefix.size() + 17 + tail_length || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (!hex_digits(name, prefix.size(), 16) || name[prefix.size() + 16] != '-') return false;
  const size_t tail = prefix.size() + 17;
  return !tail_digits || hex_digits(name, tail, tail_length);
}

void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "%s: '%s'\n", what, name.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string name = input.substr(0, input.find('\0'));
  int64_t process_id = -1;
  const bool buffer = zarun::sysfs_buffer_owner(name.c_str(), process_id);
  const bool atomic = of_form(name, ".atomic-", 8, true);
  const bool copy = of_form(name, zarun::platform::native_copy_buffer_prefix, 6, false);
  if (buffer != (atomic || copy)) fail(buffer ? "taken, but of neither form" : "refused, but of a form", name);
  if (!buffer) return 0;
  const size_t prefix = (atomic ? std::strlen(".atomic-") : std::strlen(zarun::platform::native_copy_buffer_prefix));
  char again[64];
  std::snprintf(again, sizeof(again), "%.*s%016" PRIx64 "-%s", static_cast<int>(prefix), name.c_str(),
                static_cast<uint64_t>(process_id), name.c_str() + prefix + 17);
  if (name != again) fail("another process id", name);
  return 0;
}
