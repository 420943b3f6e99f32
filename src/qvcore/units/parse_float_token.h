#pragma once
// Conversion of a float token to IEEE single-precision bits. Shared by every
// text scanner that reads floats written by the engine's writers.
//
// Three forms:
//   "&" hex   the bits themselves, most significant digit first;
//   "$" hex   the same bits with their four bytes reversed (the bytes as
//             they lie in little-endian memory);
//   decimal   converted to double precision, then rounded to single
//             precision; one trailing lowercase "f" may follow.
//
// The conversion does not depend on the process locale.

#include <cstddef>
#include <cstdint>

namespace zarun {

// Converts the NUL-terminated `text`. True with `bits` set when the whole text
// was one number in one of the forms above; false, `bits` untouched,
// otherwise (an uppercase "F" suffix, trailing text, no digits at all).
// Hexadecimal values beyond 32 bits give 0xFFFFFFFF; decimal values beyond
// the double range give an infinity, below it zero.
bool parse_float_token(uint32_t& bits, const char* text);

// The same over `length` bytes at `text` (no terminating zero needed).
bool parse_float_token(uint32_t& bits, const char* text, size_t length);

}  // namespace zarun
