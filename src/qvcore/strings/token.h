#pragma once
// Name tokens: a name of up to 12 characters packed into one 64-bit number,
// base 38, first character least significant. Digit 0 ends the name (so 0 is
// the empty name), "0"-"9" are 1-10, "a"-"z" 11-36 (upper case folds to lower
// on input) and "_" is 37. The packing is part of every stored format that
// holds a token. 38^12 < 2^63, so parsing never sets bit 63; conversion to
// text ignores it.

#include <cstdint>

namespace zarun {

class mstring_t;

class token_t {
 public:
  constexpr token_t() = default;
  constexpr explicit token_t(uint64_t value) : value_(value) {}
  constexpr uint64_t value() const { return value_; }
  friend constexpr bool operator==(token_t, token_t) = default;

 private:
  uint64_t value_ = 0;
};

// Parses the whole NUL-terminated `text`. Returns false, leaving `out`
// untouched, at a byte that is no token character or at a 13th character.
// The empty text gives true and token 0.
bool text_to_token(token_t& out, const char* text);

// Replaces the contents of `out` by the token's lower-case text. Returns
// false when the string cannot hold it all: it then keeps the leading
// characters that fit. Token 0 gives the empty text (a heap string that owns
// no storage is left so).
bool token_to_text(mstring_t& out, token_t token);

}  // namespace zarun
