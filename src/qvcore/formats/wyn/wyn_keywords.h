#pragma once
// The keywords of the intermediate text family and their matcher.

#include <cstdint>

#include "qvcore/formats/wyn/wyn_tokens.h"

namespace zarun {

// The spelling of keyword token `token` (268 to 399); null for any other number.
const char* wyn_keyword_spelling(uint32_t token);

// The longest keyword that `text` (the bytes up to `end`) begins with,
// compared without regard to ASCII case: its token, with `length` set to its
// spelling's length. 0 (length untouched) when no keyword is a prefix. A
// keyword needs no word boundary after it: "Headerx" gives Header and length 6.
uint32_t wyn_match_keyword(const char* text, const char* end, uint32_t& length);

}  // namespace zarun
