#include "qvcore/strings/token.h"

#include "qvcore/strings/mstring.h"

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
    digit[static_cast<uint8_t>('_')] = 37;
  }
};
constexpr digit_table_t digit_table;

// Characters by digit; digit 0 ends the text.
constexpr char token_alphabet[39] = "\0" "0123456789" "abcdefghijklmnopqrstuvwxyz" "_";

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

bool token_to_text(mstring_t& out, token_t token) {
  // Parsing never sets bit 63 and never reaches 38^12, where a thirteenth
  // digit (always 1, "0") appears; any 64-bit value still converts.
  uint64_t value = token.value() & ~(uint64_t(1) << 63);
  char text[token_max_chars + 2];
  uint32_t length = 0;
  while (length <= token_max_chars) {
    const uint32_t digit = static_cast<uint32_t>(value % 38);
    if (digit == 0) break;
    text[length++] = token_alphabet[digit];
    value /= 38;
  }
  text[length] = '\0';
  if (length == 0) return out.assign_cstr(nullptr);
  return out.assign_cstr(text);
}

}  // namespace zarun
