/*
 * Maps keyword tokens to their spellings and finds the longest keyword at the start of a text.
 * Both directions use one table, in which a keyword's position plus the first keyword token gives
 * its token. The matcher goes through an index built at compile time, so it needs no set-up call
 * and keeps no changing state.
 */
#include "qvcore/formats/wyn/wyn_keywords.h"

#include <array>
#include <cstring>

namespace zarun {
namespace {

constexpr const char* spellings[] = {
#define ZARUN_WYN_KEYWORD_SPELLING(name, spelling) spelling,
    ZARUN_WYN_KEYWORDS(ZARUN_WYN_KEYWORD_SPELLING)
#undef ZARUN_WYN_KEYWORD_SPELLING
};
// Ties the table to the token range, since tokens and positions are converted into each other by
// plain addition and subtraction.
static_assert(sizeof spellings / sizeof spellings[0] == wyn_keyword_count);

constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }

constexpr uint32_t spelling_length(const char* s) {
  uint32_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// The keywords grouped by their folded first letter, so that a word is only
// compared with the few keywords that can match it: `order` lists keyword
// indices letter by letter, `first[l]` .. `first[l + 1]` is letter l's run.
struct first_letter_index_t {
  // Bytes are enough for positions, since the 132 keywords (tokens 268 to 399) stay below 256.
  std::array<uint8_t, wyn_keyword_count> order{};
  std::array<uint8_t, 27> first{};
  std::array<uint8_t, wyn_keyword_count> length{};
};

constexpr first_letter_index_t make_index() {
  first_letter_index_t index;
  uint32_t at = 0;
  for (uint32_t letter = 0; letter < 26; ++letter) {
    index.first[letter] = static_cast<uint8_t>(at);
    for (uint32_t k = 0; k < wyn_keyword_count; ++k) {
      if (fold(static_cast<unsigned char>(spellings[k][0])) == 'a' + letter) index.order[at++] = static_cast<uint8_t>(k);
    }
  }
  // The end mark for 'z', so that the run of every letter can be read as first[l] to first[l + 1].
  index.first[26] = static_cast<uint8_t>(at);
  for (uint32_t k = 0; k < wyn_keyword_count; ++k) index.length[k] = static_cast<uint8_t>(spelling_length(spellings[k]));
  return index;
}

constexpr first_letter_index_t keyword_index = make_index();
static_assert(keyword_index.first[26] == wyn_keyword_count, "every keyword begins with a letter");

}  // namespace

const char* wyn_keyword_spelling(uint32_t token) {
  if (token < wyn_token_first_keyword || token >= wyn_token_after_last_keyword) return nullptr;
  return spellings[token - wyn_token_first_keyword];
}

uint32_t wyn_match_keyword(const char* text, const char* end, uint32_t& length) {
  if (text >= end) return 0;
  const unsigned char first = fold(static_cast<unsigned char>(*text));
  if (first < 'a' || first > 'z') return 0;
  const uint64_t available = static_cast<uint64_t>(end - text);
  uint32_t best = 0;
  uint32_t best_length = 0;
  for (uint32_t i = keyword_index.first[first - 'a']; i < keyword_index.first[first - 'a' + 1]; ++i) {
    const uint32_t k = keyword_index.order[i];
    const uint32_t n = keyword_index.length[k];
    // Only a strictly longer keyword can replace the best one, and one longer than the remaining
    // bytes would be read past `end`.
    if (n <= best_length || n > available) continue;
    const char* spelling = spellings[k];
    // Starts at 1 because the letter's run already guarantees the first byte.
    uint32_t j = 1;
    while (j < n && fold(static_cast<unsigned char>(text[j])) == fold(static_cast<unsigned char>(spelling[j]))) ++j;
    if (j == n) {
      best = wyn_token_first_keyword + k;
      best_length = n;
    }
  }
  if (best != 0) length = best_length;
  return best;
}

}  // namespace zarun
