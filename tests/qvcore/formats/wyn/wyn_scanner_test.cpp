/*
 * Feeds short texts to wyn_scanner_t and compares token numbers, line numbers, token text, values
 * and error messages with literal expectations. The two table tests go through scan, which copies
 * a text, adds two NULs, calls begin, then next until the end token, and records each step with
 * describe while a message capture collects the errors. The other tests drive a scanner directly
 * because they look at pointers, bytes_left, repeated calls at the end, or reset. A scanner needs
 * begin before its first token, and the buffer must outlive the scan because token text points
 * into it.
 */
#include "qvcore/formats/wyn/wyn_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_tokens.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

// Passed to begin by scan and put in front of each expected message, so both sides of the
// comparison carry the same name.
constexpr const char* file_name = "<MEMFILE><UFS>/t.wgm";

// One token as a line: "LINE NUMBER TEXT[ VALUE]", the value of a string in
// brackets, of an integer as unsigned decimal, of a real with %.9g.
std::string describe(const wyn_scanner_t& s, uint32_t token) {
  // Line, text and value belong to the scanner's current token, so describe has to run before the
  // following next. An empty text leaves a trailing space, as in "1 0 ".
  std::string out = std::to_string(s.line()) + " " + std::to_string(token) + " " + std::string(s.text());
  char number[64];
  if (token == wyn_token_string || token == wyn_token_long_string) {
    out += " [" + std::string(s.string_value()) + "]";
  } else if (token == wyn_token_integer) {
    // Unsigned output shows negative numbers as their 32-bit pattern: -017 is -15 and prints as
    // 4294967281.
    std::snprintf(number, sizeof number, " %u", s.integer_value());
    out += number;
  } else if (token == wyn_token_real) {
    // Nine significant digits tell any two different floats apart, so even an error in the last
    // bit changes the line.
    std::snprintf(number, sizeof number, " %.9g", static_cast<double>(s.real_value()));
    out += number;
  }
  return out;
}

struct scan_t {
  std::vector<std::string> tokens;    // up to and including the end of input
  std::vector<std::string> messages;  // error texts
};

// Scans `text` (the scanner reads the string's own bytes, followed by two NULs).
scan_t scan(const std::string& text, int32_t start = wyn_scanner_t::no_start_token) {
  // Has to exist before begin and next run, or their messages would not be collected.
  test::message_capture_t capture;
  std::string buffer = text;
  buffer.append(2, '\0');
  wyn_scanner_t s;
  // The size leaves out the two added NULs, which lie just behind the counted bytes.
  s.begin(buffer.data(), text.size(), file_name, start);
  scan_t out;
  // The limit turns a scanner that never reaches the end into a failed comparison instead of a
  // hang.
  for (int guard = 0; guard < 10000; ++guard) {
    const uint32_t token = s.next();
    // Recorded before the end check because the end token carries information too: after an
    // infinity it reads "1 0 &7F800000".
    out.tokens.push_back(describe(s, token));
    if (token == wyn_token_end) break;
  }
  for (const test::captured_message_t& m : capture.messages) {
    // The level is checked here for all tables, so their rows hold only message texts.
    EXPECT_EQ(m.level, msg_level_error) << m.text;
    out.messages.push_back(m.text);
  }
  return out;
}

std::string message(int line, const std::string& text) { return std::string(file_name) + ":" + std::to_string(line) + ": " + text; }

// Rows spell out raw token numbers, so renumbering fails here as well; punctuation has its
// character code, such as 58 for ':'. The longest match wins without a word boundary: "FLOAT4X "
// gives FLOAT4 (271) and then an unknown 'X'. A leading 0 selects octal, but later decimal digits
// stay in the token: 0129 has the value of 012, which is 10. Of the hexadecimal reals, '$'
// reverses the byte order, so $0000803F equals &3F800000, which is 1. A decimal overflow gives inf
// quietly, while a hexadecimal infinity or NaN ends the input with an error.
TEST(WynScanner, CutsTextIntoTokensByLongestMatchAndRuleOrder) {
  // 255 bytes are the most a quoted string keeps; one more triggers the message about the 256-byte
  // buffer.
  const std::string a255(255, 'a');
  struct case_t {
    const char* name;
    // A std::string rather than a char pointer, so that rows can hold NUL bytes by giving an
    // explicit length, such as 14 for the long string with two NULs.
    std::string text;
    std::vector<std::string> tokens;
    // Compared apart from the tokens, so a row fixes the order among messages but not where they
    // fall between tokens.
    std::vector<std::string> messages;
  } cases[] = {
      {"keywords in any case", "Header header HEADER piecesKINstream",
       {"1 312 Header", "1 312 header", "1 312 HEADER", "1 396 piecesKINstream", "1 0 "}, {}},
      {"longest keyword, no word boundary", "FLOAT4X4 FLOAT4X Headerx Pieces",
       {"1 276 FLOAT4X4", "1 271 FLOAT4", "1 312 Header", "1 333 Pieces", "1 0 "},
       {message(1, "unknown token : 'X'"), message(1, "unknown token : 'x'")}},
      {"a word that is no keyword is unknown bytes", "ab",
       {"1 0 "}, {message(1, "unknown token : 'a'"), message(1, "unknown token : 'b'")}},
      {"punctuation", ":{}()", {"1 58 :", "1 123 {", "1 125 }", "1 40 (", "1 41 )", "1 0 "}, {}},
      {"integer bases", "0x1F 0XfF 017 0129 08 018 7",
       {"1 260 0x1F 31", "1 260 0XfF 255", "1 260 017 15", "1 260 0129 10", "1 260 08 0", "1 260 018 1", "1 260 7 7",
        "1 0 "},
       {}},
      {"32-bit saturation", "4294967295 4294967296 99999999999999999999 -2147483648 -2147483649 0xFFFFFFFFF -0",
       {"1 260 4294967295 4294967295", "1 260 4294967296 4294967295", "1 260 99999999999999999999 4294967295",
        "1 260 -2147483648 2147483648", "1 260 -2147483649 2147483648", "1 260 0xFFFFFFFFF 4294967295", "1 260 -0 0",
        "1 0 "},
       {}},
      {"signed octal", "-017", {"1 260 -017 4294967281", "1 0 "}, {}},
      {"a sign only before digits", "+1 -0x10 - .",
       {"1 260 1 1", "1 260 -0 0", "1 260 10 10", "1 0 "},
       {message(1, "unknown token : '+'"), message(1, "unknown token : 'x'"), message(1, "unknown token : '-'"),
        message(1, "unknown token : '.'")}},
      {"decimal reals", "1.5f 1.5F 1.5d 1. .5 -.5 1.e2 2e3F -1.25E-1 1e39 -1e39 1e400 1e-400",
       {"1 261 1.5f 1.5", "1 261 1.5F 1.5", "1 261 1.5 1.5", "1 261 1. 1", "1 261 .5 0.5", "1 261 -.5 -0.5",
        "1 261 1.e2 100", "1 261 2e3F 2000", "1 261 -1.25E-1 -0.125", "1 261 1e39 inf", "1 261 -1e39 -inf",
        "1 261 1e400 inf", "1 261 1e-400 0", "1 0 "},
       {message(1, "unknown token : 'd'")}},
      {"an exponent needs digits", "1e 2.5e+",
       {"1 260 1 1", "1 261 2.5 2.5", "1 0 "},
       {message(1, "unknown token : 'e'"), message(1, "unknown token : 'e'"), message(1, "unknown token : '+'")}},
      {"hexadecimal reals", "&3F800000 $0000803F &bf800000 &3F8000001 &3F80000 $12",
       {"1 261 &3F800000 1", "1 261 $0000803F 1", "1 261 &bf800000 -1", "1 261 &3F800000 1", "1 260 1 1",
        "1 260 3 3", "1 260 80000 80000", "1 260 12 12", "1 0 "},
       {message(1, "unknown token : '&'"), message(1, "unknown token : 'F'"), message(1, "unknown token : '$'")}},
      {"an infinity or NaN ends the input", "1 &7F800000 2",
       {"1 260 1 1", "1 0 &7F800000"}, {message(1, "Invalid floating point value '&7F800000'")}},
      {"a byte-swapped NaN too", "$0000C0FF 2", {"1 0 $0000C0FF"}, {message(1, "Invalid floating point value '$0000C0FF'")}},
      {"strings", "\"\" \"a b\" \"x\ny\" 1",
       {"1 258 \" []", "1 258 \" [a b]", "1 258 \" [x\ny]", "1 260 1 1", "1 0 "}, {}},
      {"255 bytes are kept whole", "\"" + a255 + "\"", {"1 258 \" [" + a255 + "]", "1 0 "}, {}},
      {"256 bytes are cut to 255 with one message", "\"" + a255 + "b\" 1",
       {"1 258 \" [" + a255 + "]", "1 260 1 1", "1 0 "},
       {message(1, "string length exceeds buffer size (256 bytes)")}},
      {"300 bytes: one message, the rest skipped", "\"" + a255 + std::string(45, 'c') + "\"",
       {"1 258 \" [" + a255 + "]", "1 0 "}, {message(1, "string length exceeds buffer size (256 bytes)")}},
      {"unterminated string", "1\n\"abc\n", {"1 260 1 1", "2 0 \""}, {message(2, "unterminated string constant")}},
      {"long strings keep shorter quote runs", "\"\"\"a\"\"b\"\"\" \"\"\"\"\"\" \"\"\"x\"\"\"\"",
       {"1 259 \"\"\" [a\"\"b]", "1 259 \"\"\" []", "1 259 \"\"\" [x]", "1 0 \""},
       {message(1, "unterminated string constant")}},
      {"long strings drop NUL bytes and keep line feeds", std::string("\"\"\"a\0b\nc\0\"\"\"\n1", 14),
       {"1 259 \"\"\" [ab\nc]", "2 260 1 1", "2 0 "}, {}},
      {"unterminated long string", "\"\"\"abc\"\"", {"1 0 \"\"\""}, {message(1, "unterminated string constant")}},
      {"comments count their line feed", "# one\n1 # two\n# three", {"2 260 1 1", "3 0 "}, {}},
      {"line feeds, blanks, tabs and CRs", "\n\r\n\t 1\r\n", {"3 260 1 1", "4 0 "}, {}},
      {"other bytes are reported one by one", std::string("\x01\x00\xc3\xa9", 4),
       {"1 0 "},
       {message(1, "unknown token : '\x01'"), message(1, "unknown token : ''"), message(1, "unknown token : '\xc3'"),
        message(1, "unknown token : '\xa9'")}},
  };
  for (const case_t& c : cases) {
    // Each row gets a new scanner and capture, so an error in one row cannot leak into the next.
    const scan_t r = scan(c.text);
    EXPECT_EQ(r.tokens, c.tokens) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
  }
}

TEST(WynScanner, DeliversTheStartTokenFirst) {
  struct case_t {
    const char* name;
    std::string text;
    int32_t start;
    std::vector<std::string> tokens;
  } cases[] = {
      {"empty file", "", wyn_token_start_geometry, {"1 262 ", "1 0 "}},
      {"a leading line feed is counted", "\nHeader", wyn_token_start_prefab, {"1 267 ", "2 312 Header", "2 0 "}},
      {"whatever the file begins with", "\"\"\"x", wyn_token_start_text_model, {"1 265 ", "1 0 \"\"\""}},
      {"none queued", "", wyn_scanner_t::no_start_token, {"1 0 "}},
  };
  for (const case_t& c : cases) EXPECT_EQ(scan(c.text, c.start).tokens, c.tokens) << c.name;
}

TEST(WynScanner, StaysAtTheEndOnceThere) {
  test::message_capture_t capture;
  // Three ways to reach the end: running out of text, a negative infinity with input still behind
  // it, and a string that is never closed.
  for (const std::string text : {"1", "&FF800000 1", "\"open"}) {
    std::string buffer = text + std::string(2, '\0');
    wyn_scanner_t s;
    s.begin(buffer.data(), text.size(), file_name, wyn_scanner_t::no_start_token);
    while (s.next() != wyn_token_end) {
    }
    // Copied so that the later calls cannot alter the text it is compared with.
    const std::string text_at_end(s.text());
    EXPECT_EQ(s.next(), wyn_token_end) << text;
    EXPECT_EQ(s.next(), wyn_token_end) << text;
    EXPECT_EQ(std::string(s.text()), text_at_end) << text;
    // Holds for the infinity as well, although " 1" behind it was never scanned: stopping early
    // gives up the remaining input.
    EXPECT_EQ(s.bytes_left(), 0u) << text;
  }
}

TEST(WynScanner, ReadsTheBufferInPlaceAndCountsWhatIsLeft) {
  const std::string buffer = std::string("Tag: \"_UV0\" 12") + std::string(2, '\0');
  wyn_scanner_t s;
  s.begin(buffer.data(), buffer.size() - 2, file_name, wyn_scanner_t::no_start_token);
  // The 14 bytes are 3 for Tag, 1 colon, 1 blank, 6 for the quoted string, 1 blank and 2 digits.
  EXPECT_EQ(s.bytes_left(), 14u);
  EXPECT_EQ(s.next(), uint32_t(wyn_kw_tag));
  // Comparing addresses, not contents, shows that the text is a view into the caller's buffer.
  EXPECT_EQ(s.text().data(), buffer.data());
  EXPECT_EQ(s.bytes_left(), 11u);
  EXPECT_EQ(s.next(), uint32_t(':'));
  EXPECT_EQ(s.next(), uint32_t(wyn_token_string));
  // Offset 5 is the opening quote, after "Tag: ". The token's text starts there, not at the
  // string's first character.
  EXPECT_EQ(s.text().data(), buffer.data() + 5);
  // The closing quote is consumed too, at offset 10, which leaves the blank and "12".
  EXPECT_EQ(s.bytes_left(), 3u);
  EXPECT_EQ(s.next(), uint32_t(wyn_token_integer));
  EXPECT_EQ(s.text().data(), buffer.data() + 12);
  EXPECT_EQ(s.bytes_left(), 0u);
}

TEST(WynScanner, LongStringsLiveUntilTheReset) {
  const std::string text = "\"\"\"first\"\"\" \"\"\"second\"\"\"\n\n";
  std::string buffer = text + std::string(2, '\0');
  wyn_scanner_t s;
  s.begin(buffer.data(), text.size(), "/a.wtx", wyn_scanner_t::no_start_token);
  ASSERT_EQ(s.next(), uint32_t(wyn_token_long_string));
  // Keeps the pointer without copying. The check after the second long string would fail if both
  // shared one buffer.
  const char* first = s.string_value();
  ASSERT_EQ(s.next(), uint32_t(wyn_token_long_string));
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(s.string_value(), "second");
  EXPECT_EQ(s.next(), uint32_t(wyn_token_end));
  EXPECT_EQ(s.line(), 3);
  s.reset();
  EXPECT_EQ(s.line(), 1);
  // After a reset there is no input until the next begin, so next reports the end at once.
  EXPECT_EQ(s.next(), uint32_t(wyn_token_end));
  // A new scan starts clean: line 1 and its own start token.
  s.begin(buffer.data(), text.size(), "/b.wtx", wyn_token_start_skeleton);
  EXPECT_EQ(s.next(), uint32_t(wyn_token_start_skeleton));
  EXPECT_EQ(s.line(), 1);
  EXPECT_STREQ(s.file_name(), "/b.wtx");
}

}  // namespace
}  // namespace zarun
