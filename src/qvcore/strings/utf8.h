#pragma once
// Decoding one UTF-8 sequence.

#include <cstdint>

namespace zarun {

// Decodes the sequence at `bytes`: returns its code point and sets `length`
// to its byte count (1 to 4). Rejects stray continuation bytes, overlong
// forms, surrogates (U+D800 to U+DFFF), values above U+10FFFF and truncated
// sequences: then returns -1 and sets `length` to -1. A byte is read only
// after the bytes before it proved to be a valid start, so a terminating zero
// stops decoding and nothing past the end of a text is read.
int32_t utf8_decode_code_point(int32_t& length, const char* bytes);

}  // namespace zarun
