/*
 * Converts UTF-8 to UTF-16 one code point at a time: each is decoded, encoded into a two-unit
 * scratch array, then appended to the output. Bad input is skipped and remembered, while an output
 * that cannot grow ends the conversion.
 */
#include "qvcore/text/utf16.h"

#include "qvcore/messages/messages.h"
#include "qvcore/strings/utf8.h"

namespace zarun {

uint16_t* utf16_array_append(array_t<uint16_t>& out, uint16_t unit) { return out.append(unit); }

bool utf16_append_code_point(array_t<uint16_t>& out, uint32_t code_point) {
  out.clear();
  if (code_point > 0x10FFFF) return false;
  if (code_point > 0xFFFF) {
    const uint32_t v = code_point - 0x10000;
    // The low ten bits of `code_point` equal those of `v`, as 0x10000 has none set. 0x1F600 gives
    // v = 0xF600 and the units 0xD83D, 0xDE00.
    return utf16_array_append(out, static_cast<uint16_t>((v >> 10) + 0xD800)) != nullptr &&
           utf16_array_append(out, static_cast<uint16_t>((code_point & 0x3FF) + 0xDC00)) != nullptr;
  }
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
  return utf16_array_append(out, static_cast<uint16_t>(code_point)) != nullptr;
}

bool utf8_to_utf16(array_t<uint16_t>& out, const char* text) {
  out.clear();
  bool failed = false;
  bool reported_invalid = false;
  const char* p = text;
  while (*p != '\0') {
    int32_t length;
    const int32_t code_point = utf8_decode_code_point(length, p);
    if (code_point < 0) {
      if (!reported_invalid) {
        msg_error("Encountered invalid code point.");
        reported_invalid = true;
      }
      failed = true;
      // Only one byte is skipped, so decoding can pick up again at the next valid sequence.
      ++p;
      continue;
    }
    p += length;
    array_local_t<uint16_t, 2> units;
    if (!utf16_append_code_point(units, static_cast<uint32_t>(code_point))) {
      msg_error("Unexpected code point 0x%08x", static_cast<uint32_t>(code_point));
      failed = true;
      continue;
    }
    for (uint16_t unit : units)
      if (utf16_array_append(out, unit) == nullptr) return false;
  }
  if (utf16_array_append(out, 0) == nullptr) return false;
  return !failed;
}

}  // namespace zarun
