#include "qvcore/strings/token.h"

namespace zarun {
namespace {

constexpr uint32_t token_max_chars = 12;
constexpr uint8_t no_digit = 0xFF;

// Digit of every byte value; no_digit for bytes that are no token character.
struct digit_table_t {
  uint8_t digit[256];
  constexpr digit_table_t() : digit() {
    for (int i = 0; i < 256; ++i) digit[i] = no_digit;
    for (int c = '0'; c <= '9'; ++c) digit[c] = static_cast<uint8_t>(c - '0' + 1);
    for (int c = 'a'; c <= 'z'; ++c) digit[c] = static_cast<uint8_t>(c - 'a' + 11);
    for (int c = 'A'; c <= 'Z'; ++c) digit[c] = static_cast<uint8_t>(c - 'A' + 11);
    digit['_'] = 37;
  }
};
constexpr digit_table_t digit_table;

}  // namespace

bool text_to_token(token_t& out, const char* text) {
  uint64_t value = 0;
  uint64_t place = 1;
  for (uint32_t i = 0; text[i] != '\0'; ++i) {
    const uint8_t digit = digit_table.digit[static_cast<uint8_t>(text[i])];
    if (digit == no_digit || i == token_max_chars) return false;
    value += digit * place;
    place *= 38;
  }
  out = token_t(value);
  return true;
}

}  // namespace zarun
