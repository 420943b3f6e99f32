#pragma once
// Value texts of the text unit format as the unit saver writes them: strings
// (bare or quoted with escapes), floats and resource-tie references.

#include "qvcore/strings/mstring.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

// A text that is not empty and holds only [0-9A-Za-z_] may stand bare:
// `quoted` becomes false and `out` is left alone (the caller writes the text
// itself). Any other text, the empty one included, is written quoted into
// `out` (its contents replaced): a double quote, the text with escapes (\"
// \\ \r \n, every other byte below 0x20 or from 0x7F upwards as \x and two
// lower-case hex digits), a double quote; `quoted` becomes true. False only
// when `out` cannot grow; it then holds a cut text.
bool unit_text_write_string(bool& quoted, mstring_t& out, const char* text);

// Replaces `out` by the value printed with "%f" (six digits after the
// point). A NaN or an infinity, which "%f" would print as a word the reader
// refuses, is written as "&" and the eight lower-case hex digits of its bits,
// which reads back to the same bits. False when `out` cannot hold it.
bool unit_text_write_float(mstring_t& out, float value);

// Replaces `out` by the name of the resource unit that a resource tie holds,
// as the active resource-tie handler gives it; "null" without a resource.
// False when the handler fails or `out` cannot hold the text.
bool unit_text_write_reference(mstring_t& out, unit_t* resource);

}  // namespace zarun
