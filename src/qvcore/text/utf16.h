#pragma once
// The one conversion from engine text (UTF-8) to UTF-16, through which text
// reaches wide-character interfaces, and the code-point encoder behind it.
// All three work only on their arguments and may run on any thread.

#include <cstdint>

#include "qvcore/collections/array.h"

namespace zarun {

// Replaces the contents of `out` by the UTF-16 form of `text` followed by a
// zero unit. Invalid UTF-8 bytes are left out: the first one of a call reports
// the error "Encountered invalid code point.", later ones are skipped silently.
// The result is true only when every sequence was valid; on false because of
// bad input `out` still holds the rest of the text, terminated. When `out`
// cannot grow the result is false at once, without a message.
bool utf8_to_utf16(array_t<uint16_t>& out, const char* text);

// Empties `out`, then appends the one or two units of `code_point`. False for
// surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF, which leave `out`
// empty, and when `out` cannot hold the units.
bool utf16_append_code_point(array_t<uint16_t>& out, uint32_t code_point);

// Appends one unit; the address of the new unit, or null when `out` cannot grow.
uint16_t* utf16_array_append(array_t<uint16_t>& out, uint16_t unit);

}  // namespace zarun
