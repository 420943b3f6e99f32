/*
 * Checks the matcher that finds a keyword at the start of a text, and the lookup that turns token
 * numbers back into spellings. The lookup feeds a round trip over the whole token range, and
 * further cases cover the longest match, the end of the text and case folding. A match gives the
 * token and, through an out parameter, its length; a failed one gives 0 for both.
 */
#include "qvcore/formats/wyn/wyn_keywords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "qvcore/formats/wyn/wyn_tokens.h"

namespace zarun {
namespace {

uint32_t match(const std::string& text, uint32_t& length) {
  length = 0;
  return wyn_match_keyword(text.data(), text.data() + text.size(), length);
}

TEST(WynKeywords, EveryKeywordMatchesItselfInAnyCase) {
  for (uint32_t token = wyn_token_first_keyword; token < wyn_token_after_last_keyword; ++token) {
    const std::string spelling = wyn_keyword_spelling(token);
    std::string lower = spelling, upper = spelling;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {spelling, lower, upper}) {
      uint32_t length = 0;
      EXPECT_EQ(match(text, length), token) << text;
      EXPECT_EQ(length, spelling.size()) << text;
    }
  }
}

// Nothing has to separate a keyword from what follows: Headerx gives Header with length 6. When a
// longer keyword breaks off, the match falls back to the longest complete one, so FLOAT4X gives
// FLOAT4, while TotalVertexIndexCoun has none to fall back to.
TEST(WynKeywords, TakesTheLongestKeywordThatTheTextBeginsWith) {
  struct case_t {
    std::string text;
    uint32_t token;
    uint32_t length;
  } cases[] = {
      {"FLOAT4X4", wyn_kw_float4x4, 8},
      {"FLOAT4X", wyn_kw_float4, 6},
      {"FLOAT4", wyn_kw_float4, 6},
      {"Float7", wyn_kw_float, 5},
      {"PieceSkinStream", wyn_kw_piece_skin_stream, 15},
      {"PieceSkinStreamer", wyn_kw_piece_skin_stream, 15},
      {"PieceSkinCount", wyn_kw_piece_skin_count, 14},
      {"PieceSkinX", wyn_kw_piece_skin, 9},
      {"Pieces", wyn_kw_pieces, 6},
      {"Headerx", wyn_kw_header, 6},
      {"StreamCount", wyn_kw_stream_count, 11},
      {"Streams", wyn_kw_stream, 6},
      {"SkinStream", wyn_kw_skin_stream, 10},
      {"INT2", wyn_kw_int2, 4},
      {"INT3", wyn_kw_int, 3},
      {"TotalVertexIndexCount", wyn_kw_total_vertex_index_count, 21},
      {"TotalVertexIndexCoun", 0, 0},
      {"Hea", 0, 0},
      {"X4", 0, 0},
      {"4", 0, 0},
      {"_Header", 0, 0},
      {"", 0, 0},
  };
  for (const case_t& c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(match(c.text, length), c.token) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(WynKeywords, StopsAtTheEndOfTheText) {
  const char text[] = "FLOAT4X4";
  uint32_t length = 0;
  // The end is set one byte early although the last 4 still lies in memory; a matcher that read on
  // would return FLOAT4X4 with length 8.
  EXPECT_EQ(wyn_match_keyword(text, text + 7, length), uint32_t(wyn_kw_float4));
  EXPECT_EQ(length, 6u);
}

TEST(WynKeywords, CaseFoldingIsForLettersOnly) {
  // A byte that differs from a digit only in bit 5 is no digit.
  const std::string text = std::string("FLOAT") + char('4' ^ 0x20);
  // '4' is 0x34, so the sixth byte is 0x14. Folding that set bit 5 on every byte would turn it
  // into '4' and match FLOAT4.
  uint32_t length = 0;
  EXPECT_EQ(match(text, length), uint32_t(wyn_kw_float));
  EXPECT_EQ(length, 5u);
}

// The numbers are written out so that a keyword moved among the listed ones shows up here. 267 and
// 400 lie just outside the keyword range and have no spelling.
TEST(WynKeywords, SpellingsFollowTheTokenNumbers) {
  struct case_t {
    uint32_t token;
    const char* spelling;
  } cases[] = {
      {268, "FLOAT"},     {276, "FLOAT4X4"},   {278, "STRING"},        {279, "VertexCount"},
      {312, "Header"},    {317, "Material"},   {395, "PieceSkin"},     {396, "PieceSkinStream"},
      {399, "Dependency"}, {267, nullptr},     {400, nullptr},
  };
  for (const case_t& c : cases) {
    const char* spelling = wyn_keyword_spelling(c.token);
    if (c.spelling == nullptr) {
      EXPECT_EQ(spelling, nullptr) << c.token;
    } else {
      EXPECT_STREQ(spelling, c.spelling) << c.token;
    }
  }
}

}  // namespace
}  // namespace zarun
