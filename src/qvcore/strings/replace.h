#pragma once
// Replacing every occurrence of a text.

#include "qvcore/strings/mstring.h"

namespace zarun {

// Writes `source` into `destination` with every occurrence of `needle`
// replaced by `replacement`, scanning from the front; a hit continues the
// search behind it, so hits never overlap. The destination is sized once from
// the number of hits. True when the whole result was stored; false as soon as
// a piece is cut (the destination keeps what was written). A source without
// the needle, or an empty needle, is copied unchanged. `destination` must not
// be `source`.
bool string_replace_all(const mstring_t& source, mstring_t& destination, string needle, string replacement);

}  // namespace zarun
