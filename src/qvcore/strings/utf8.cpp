/*
 * Decodes UTF-8 one sequence at a time, and builds a validity check and an escaping copy on that
 * decoder. Both callers advance by the length it reports, so they must look at the sign of the
 * result before using the length.
 */
#include "qvcore/strings/utf8.h"

#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

bool is_continuation(uint32_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int32_t utf8_decode_code_point(int32_t& length, const char* bytes) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  length = -1;
  const uint32_t b0 = s[0];
  if (b0 <= 0x7F) {
    length = 1;
    return static_cast<int32_t>(b0);
  }
  const uint32_t b1 = s[1];
  if (!is_continuation(b1)) return -1;
  if (b0 < 0xE0) {
    if (b0 < 0xC2) return -1;  // a continuation byte as lead, or an overlong 2-byte form
    length = 2;
    // The lead byte gives the high bits and each continuation byte six more: C3 A9 gives 3 << 6 |
    // 0x29 = 0xE9.
    return static_cast<int32_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
  }
  const uint32_t b2 = s[2];
  if (!is_continuation(b2)) return -1;
  if (b0 < 0xF0) {
    if (b0 == 0xE0 && b1 < 0xA0) return -1;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return -1;  // surrogates
    length = 3;
    return static_cast<int32_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
  }
  const uint32_t b3 = s[3];
  if (!is_continuation(b3)) return -1;
  if (b0 == 0xF0 && b1 < 0x90) return -1;   // overlong
  if (b0 == 0xF4 && b1 >= 0x90) return -1;  // above U+10FFFF
  if (b0 > 0xF4) return -1;
  length = 4;
  return static_cast<int32_t>((b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F));
}

bool utf8_is_valid(const char* text) {
  for (const char* s = text; *s != '\0';) {
    int32_t length;
    if (utf8_decode_code_point(length, s) < 0) return false;
    s += length;
  }
  return true;
}

bool utf8_escape_for_display(mstring_t& out, const char* text) {
  bool ok = out.assign_cstr("");
  for (const char* s = text; *s != '\0' && ok;) {
    int32_t length;
    const int32_t code_point = utf8_decode_code_point(length, s);
    // The -1 of a failed decode is below 0x20 too, so this one test catches broken bytes and
    // control characters. Only one byte is consumed, since length may be -1 here, and decoding
    // resumes at the next byte.
    if (code_point < 0x20) {
      ok = out.append_format("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(*s)));
      ++s;
    } else {
      for (int32_t i = 0; i < length && ok; ++i) ok = out.append_char(s[i]);
      s += length;
    }
  }
  return ok;
}

}  // namespace zarun
