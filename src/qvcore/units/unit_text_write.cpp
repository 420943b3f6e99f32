/*
 * Turns strings, floats and resource references into text for a unit file, each filling the
 * caller's buffer and returning false on failure.
 */
#include "qvcore/units/unit_text_write.h"

#include <cmath>
#include <cstring>

#include "qvcore/units/unit_resource_tie.h"

namespace zarun {
namespace {

bool may_stand_bare(const char* text) {
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    // Explicit ASCII ranges keep the test independent of the locale; a byte from 0x80 up matches
    // none, so accented text gets quoted.
    const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!word) return false;
  }
  return true;
}

}  // namespace

bool unit_text_write_string(bool& quoted, mstring_t& out, const char* text) {
  quoted = !may_stand_bare(text);
  if (!quoted) return true;
  if (!out.assign_cstr("\"")) return false;
  // Read as unsigned: a signed char holding 0xE9 would widen to a negative number and print as
  // \xffffffe9 instead of \xe9.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    const unsigned char c = *p;
    bool ok;
    if (c == '"') {
      ok = out.append_format("\\\"");
    } else if (c == '\\') {
      ok = out.append_format("\\\\");
    } else if (c == '\r') {
      ok = out.append_format("\\r");
    } else if (c == '\n') {
      ok = out.append_format("\\n");
    } else if (c < 0x20 || c >= 0x7F) {
      // Exactly two digits, as unescape_sequence reads two: a tab followed by "1" becomes \x091
      // and decodes unambiguously.
      ok = out.append_format("\\x%02x", static_cast<unsigned>(c));
    } else {
      ok = out.append_char(static_cast<char>(c));
    }
    if (!ok) return false;
  }
  return out.append_char('"');
}

bool unit_text_write_float(mstring_t& out, float value) {
  if (std::isfinite(value)) return out.format("%f", static_cast<double>(value));
  uint32_t bits;
  // Copying the bytes keeps a NaN's sign and payload; positive infinity gives &7f800000.
  std::memcpy(&bits, &value, sizeof bits);
  return out.format("&%08x", bits);
}

bool unit_text_write_reference(mstring_t& out, unit_t* resource) {
  if (resource == nullptr) return out.assign_cstr("null");
  out.assign_cstr("");
  return unit_resource_tie()->get_resource_name(out, resource);
}

}  // namespace zarun
