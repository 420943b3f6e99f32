#pragma once
// Decoding one UTF-8 sequence; checking and showing texts that may not be
// UTF-8.

#include <cstdint>

namespace zarun {

class mstring_t;

// Decodes the sequence at `bytes`: returns its code point and sets `length`
// to its byte count (1 to 4). Rejects stray continuation bytes, overlong
// forms, surrogates (U+D800 to U+DFFF), values above U+10FFFF and truncated
// sequences: then returns -1 and sets `length` to -1. A byte is read only
// after the bytes before it proved to be a valid start, so a terminating zero
// stops decoding and nothing past the end of a text is read.
int32_t utf8_decode_code_point(int32_t& length, const char* bytes);

// True when the NUL-terminated `text` is valid UTF-8 throughout.
bool utf8_is_valid(const char* text);

// Replaces `out` with `text` made fit for one message line: every byte that
// is not part of a valid sequence and every control character below 0x20
// becomes "\xNN" (two lowercase hexadecimal digits), the rest is copied.
// False when `out` cannot hold the result.
bool utf8_escape_for_display(mstring_t& out, const char* text);

}  // namespace zarun
