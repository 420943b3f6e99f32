#pragma once
// Strings kept in arrays, and strings appended to byte arrays.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// Appends a heap string holding a copy of `text`; its address, or null (array
// unchanged) when the array cannot grow.
string_dyn_t* string_array_append(array_t<string_dyn_t>& array, string text);

// Appends the string's bytes, without the terminating zero. True at once for
// an empty string; false (array unchanged) when the array cannot grow.
bool byte_array_append_string(array_t<uint8_t>& bytes, const mstring_t& text);

// Destroys the elements, last first; size 0.
void string_local_array_clear(array_t<string_local_t<256>>& array);

}  // namespace zarun
