/*
 * Pins down how definition text is cut into tokens and how number tokens become values. Most token
 * checks go through scan_all, which collects kind, text and line counter until the end token, so a
 * whole input is compared with one expected list. Tests that need the scanner's own state, such as
 * the stored address mode or its behaviour after the end, drive a scanner directly. The number
 * conversions are called on bare text without a scanner.
 */
#include "qvcore/formats/texobj/texobj_scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace zarun {
namespace {

// One token as the scanner returned it: its kind, its text and the line
// counter right after it.
struct scanned_t {
  int32_t token;
  std::string text;
  uint32_t line;
  // Lets EXPECT_EQ compare whole token vectors, so a wrong kind, text or line fails the case.
  bool operator==(const scanned_t&) const = default;
};

// GoogleTest finds this overload by argument lookup and prints readable tokens on a mismatch
// instead of raw object bytes.
void PrintTo(const scanned_t& s, std::ostream* os) { *os << "{" << s.token << ", \"" << s.text << "\", " << s.line << "}"; }

// Every token of `text` up to and including the first end token.
std::vector<scanned_t> scan_all(const std::string& text) {
  // Two zero bytes follow the text, but the size passed to the scanner leaves them out. Both the
  // padding and the writable buffer are set up again wherever a test builds a scanner itself.
  std::string buffer = text + std::string(2, '\0');
  texobj_scanner_t scanner(buffer.data(), text.size());
  std::vector<scanned_t> tokens;
  for (;;) {
    const texobj_token_t token = scanner.next();
    tokens.push_back({token, std::string(scanner.token_start(), scanner.token_length()), scanner.line()});
    // The cap ends the loop if the end token never comes; the overlong list then fails the
    // comparison.
    if (token == tt_end || tokens.size() > 100) return tokens;
  }
}

TEST(TexobjScanner, SplitsTextByLongestMatchWithTheEarlierRuleOnTies) {
  struct case_t {
    const char* what;
    std::string text;
    std::vector<scanned_t> tokens;
  } cases[] = {
      {"keywords ignore case, the text keeps it", "MAP 2D Cube", {{tt_map, "MAP", 1}, {tt_2d, "2D", 1}, {tt_cube, "Cube", 1}, {tt_end, "", 1}}},
      {"the longest keyword", "mirror_clamp_to_edge mirror_clamp mirror",
       {{tt_addr_mode, "mirror_clamp_to_edge", 1}, {tt_addr_mode, "mirror_clamp", 1}, {tt_addr_mode, "mirror", 1}, {tt_end, "", 1}}},
      {"a keyword followed by letters", "anisotropic",
       {{tt_aniso, "aniso", 1}, {'t', "t", 1}, {'r', "r", 1}, {'o', "o", 1}, {'p', "p", 1}, {'i', "i", 1}, {'c', "c", 1}, {tt_end, "", 1}}},
      {"a keyword that begins with a digit beats the integer", "1d 12 3d", {{tt_1d, "1d", 1}, {tt_integer, "12", 1}, {tt_3d, "3d", 1}, {tt_end, "", 1}}},
      {"a keyword or number followed by an extension is an image name", "2d.tga map.DDS 7.png",
       {{tt_image_name, "2d.tga", 1}, {tt_image_name, "map.DDS", 1}, {tt_image_name, "7.png", 1}, {tt_end, "", 1}}},
      {"every extension, in any case, and $$$", "a.bmp b.DDS c.Hdr d.jpg e.lmp f.pcx g.png h.prt i.pvr j.tga k.vtx l.$$$",
       {{tt_image_name, "a.bmp", 1}, {tt_image_name, "b.DDS", 1}, {tt_image_name, "c.Hdr", 1}, {tt_image_name, "d.jpg", 1},
        {tt_image_name, "e.lmp", 1}, {tt_image_name, "f.pcx", 1}, {tt_image_name, "g.png", 1}, {tt_image_name, "h.prt", 1},
        {tt_image_name, "i.pvr", 1}, {tt_image_name, "j.tga", 1}, {tt_image_name, "k.vtx", 1}, {tt_image_name, "l.$$$", 1},
        {tt_end, "", 1}}},
      {"a name runs to its last extension", "../a-b_c/x.dds.tga", {{tt_image_name, "../a-b_c/x.dds.tga", 1}, {tt_end, "", 1}}},
      {"name characters after the extension are left over", "bark.tgax", {{tt_image_name, "bark.tga", 1}, {'x', "x", 1}, {tt_end, "", 1}}},
      {"an extension needs a character before its dot", ".tga", {{'.', ".", 1}, {'t', "t", 1}, {'g', "g", 1}, {'a', "a", 1}, {tt_end, "", 1}}},
      {"an unknown extension is no name", "a.gif", {{'a', "a", 1}, {'.', ".", 1}, {'g', "g", 1}, {'i', "i", 1}, {'f', "f", 1}, {tt_end, "", 1}}},
      {"integers and reals", "+7 -010 09 1.5 5. .25 -.5",
       {{tt_integer, "+7", 1}, {tt_integer, "-010", 1}, {tt_integer, "09", 1}, {tt_real, "1.5", 1}, {tt_real, "5.", 1},
        {tt_real, ".25", 1}, {tt_real, "-.5", 1}, {tt_end, "", 1}}},
      {"a real has no exponent", "1.5e3 1e5",
       {{tt_real, "1.5", 1}, {'e', "e", 1}, {tt_integer, "3", 1}, {tt_integer, "1", 1}, {'e', "e", 1}, {tt_integer, "5", 1}, {tt_end, "", 1}}},
      {"a sign alone is a character", "+ -", {{'+', "+", 1}, {'-', "-", 1}, {tt_end, "", 1}}},
      {"a quoted word begins with a letter", "\"bark2\" \"2a\"",
       {{tt_quoted_word, "\"bark2\"", 1}, {'"', "\"", 1}, {tt_integer, "2", 1}, {'a', "a", 1}, {'"', "\"", 1}, {tt_end, "", 1}}},
      {"comments run to the line end and count it", "# one\n// two\nmap // three",
       {{tt_map, "map", 3}, {tt_end, "", 1}}},
      {"an image name that starts at a comment marker wins", "#a.tga //b/c.png # d.tga",
       {{tt_image_name, "#a.tga", 1}, {tt_image_name, "//b/c.png", 1}, {tt_end, "", 1}}},
      {"blanks and line feeds", " \t\r\n\n map\r\n", {{tt_map, "map", 3}, {tt_end, "", 1}}},
      {"punctuation and other bytes", "{1,2}; \xc3\xa9",
       {{'{', "{", 1}, {tt_integer, "1", 1}, {',', ",", 1}, {tt_integer, "2", 1}, {'}', "}", 1}, {';', ";", 1},
        {0xc3, "\xc3", 1}, {0xa9, "\xa9", 1}, {tt_end, "", 1}}},
      {"a zero byte inside the text is a byte no rule takes", std::string("map\0x", 5),
       {{tt_map, "map", 1}, {tt_zero_byte, std::string(1, '\0'), 1}, {'x', "x", 1}, {tt_end, "", 1}}},
  };
  for (const case_t& c : cases) EXPECT_EQ(scan_all(c.text), c.tokens) << c.what;
}

TEST(TexobjScanner, TheEndOfTextSetsTheLineCounterBackToOneAndStays) {
  const std::string text = "map\n\n\n";
  std::string buffer = text + std::string(2, '\0');
  texobj_scanner_t scanner(buffer.data(), text.size());
  EXPECT_EQ(scanner.next(), tt_map);
  // The three line feeds after "map" are not consumed yet, so the counter has not moved.
  EXPECT_EQ(scanner.line(), 1u);
  // Skipping the line feeds would leave the counter at 4; the end token sets it to 1, and further
  // calls must repeat the same empty token.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scanner.next(), tt_end);
    EXPECT_EQ(scanner.line(), 1u);
    EXPECT_EQ(scanner.token_length(), 0u);
  }
}

TEST(TexobjScanner, KeywordTableHoldsEveryKeywordOnceWithItsAddressMode) {
  std::vector<std::string> texts;
  for (const texobj_keyword_t& k : texobj_keywords) {
    // The table text must come back whole as the first token; if a shorter keyword or another rule
    // won, the kind or text would differ.
    EXPECT_EQ(scan_all(k.text).front(), (scanned_t{k.token, k.text, 1})) << k.text;
    // Compares with the texts gathered so far, so a duplicate entry fails at its second
    // appearance.
    for (const std::string& seen : texts) EXPECT_NE(seen, k.text);
    texts.push_back(k.text);
  }
  const std::vector<std::pair<std::string, int32_t>> modes = {
      {"repeat", 0}, {"clamp", 1}, {"clamp_to_edge", 2}, {"clamp_to_border", 3}, {"mirror", 4}, {"mirror_clamp", 5}, {"mirror_clamp_to_edge", 6}};
  // The mode number sits in the scanner's int_value, which scan_all does not record, hence a
  // scanner per keyword here.
  for (const auto& [text, mode] : modes) {
    std::string buffer = text + std::string(2, '\0');
    texobj_scanner_t scanner(buffer.data(), text.size());
    EXPECT_EQ(scanner.next(), tt_addr_mode) << text;
    EXPECT_EQ(scanner.int_value, mode) << text;
  }
}

// A leading zero, after an optional sign, selects octal, and conversion stops at the first digit
// that is not octal: "0778" is 7*8+7 = 63, and "09" is 0. Out-of-range values clamp instead of
// wrapping: 037777777777 is 2^32-1 and becomes INT32_MAX, whereas -020000000000 is exactly -2^31
// and needs no clamping.
TEST(TexobjScanner, IntegerValuesDetectOctalAndClampToThirtyTwoBits) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"0", 0},
      {"17", 17},
      {"+17", 17},
      {"-17", -17},
      {"010", 8},
      {"-010", -8},
      {"09", 0},
      {"0778", 63},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
      {"037777777777", INT32_MAX},
      {"-020000000000", INT32_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(texobj_integer_value(text.data(), text.size()), value) << text;
}

// 16777217 is 2^24+1, halfway between two floats, and rounds to the even one, 16777216. Four
// hundred nines exceed the double range and give a signed infinity, while 10^-401 underflows to
// zero.
TEST(TexobjScanner, RealValuesAreReadInDoublePrecisionAndKeptAsFloats) {
  const std::vector<std::pair<std::string, float>> cases = {
      {"1.5", 1.5f},
      {"+2.5", 2.5f},
      {"-0.25", -0.25f},
      {"5.", 5.0f},
      {".125", 0.125f},
      // Rounded once from the decimal text, not through a float sum.
      {"0.1", 0.1f},
      {"16777217.", 16777216.0f},
      {std::string(400, '9') + ".", HUGE_VALF},
      {"-" + std::string(400, '9') + ".", -HUGE_VALF},
      {"0." + std::string(400, '0') + "1", 0.0f},
  };
  // The comparison is exact, without a tolerance, so an error of a single float step is caught.
  for (const auto& [text, value] : cases) EXPECT_EQ(texobj_real_value(text.data(), text.size()), value) << text;
}

}  // namespace
}  // namespace zarun
