#pragma once
// Decoding of quoted strings in text unit files. Five backslash sequences
// exist: \" \\ \n \r and \x followed by two hexadecimal digits (either case).

#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

// Decodes the backslash sequence at `text` (which points at the backslash)
// and appends its byte to `out`; "\x00" appends nothing and still succeeds.
// Returns the characters consumed (2, or 4 for "\x"), or 0 for an unknown
// sequence, "\x" without two hexadecimal digits, or when `out` cannot grow.
uint32_t unescape_sequence(mstring_t& out, const char* text);

// Decodes the quoted string of `length` bytes at `token` (quotes included),
// as the scanner's quoted rule matched it, into `out`, which is replaced. A
// zero byte of the text is dropped, as "\x00" is, and decoding goes on after
// it. False when a sequence is invalid or `out` cannot grow.
bool unit_text_unquote(mstring_t& out, const char* token, uint64_t length);

}  // namespace zarun
