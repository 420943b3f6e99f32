#include "qvcore/units/unit_text_unquote.h"


namespace zarun {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t unescape_sequence(mstring_t& out, const char* text) {
  char byte;
  uint32_t consumed = 2;
  switch (text[1]) {
    case '"': byte = '"'; break;
    case '\\': byte = '\\'; break;
    case 'n': byte = '\n'; break;
    case 'r': byte = '\r'; break;
    case 'x': {
      const int high = hex_value(text[2]);
      const int low = high < 0 ? -1 : hex_value(text[3]);
      if (low < 0) return 0;
      byte = static_cast<char>(high << 4 | low);
      consumed = 4;
      break;
    }
    default: return 0;
  }
  // A zero byte cannot live in an engine string; append_char skips it.
  return out.append_char(byte) ? consumed : 0;
}

bool unit_text_unquote(mstring_t& out, const char* token, uint64_t length) {
  out.assign_cstr(nullptr);
  // Decoded from the token itself (a copy would end at a zero byte, and what
  // follows one is still part of the string). A zero byte cannot live in an
  // engine string, so it is dropped, as "\x00" is.
  const char* p = token + 1;
  const char* const end = token + length - 1;
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\\' && *p != '\0') ++p;
    if (p != run && !out.assign_at(string(run), out.length(), 0, uint64_t(p - run))) return false;
    if (p == end) break;
    if (*p == '\0') {
      ++p;
      continue;
    }
    // The scanner's quoted rule puts a byte after every backslash, so the
    // sequence reads no further than the closing quote.
    const uint32_t consumed = unescape_sequence(out, p);
    if (consumed == 0) return false;
    p += consumed;
  }
  return true;
}

}  // namespace zarun
