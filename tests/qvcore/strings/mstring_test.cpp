/*
 * Tests the mutable strings through their common base mstring_t in two forms: string_dyn_t, which
 * grows on the heap, and string_local_t<N>, which has N bytes inside the object. Capacity counts
 * the terminating zero in both, so N bytes hold N - 1 characters. An operation returns true when
 * the whole text was stored; a heap string grows until it fits, while an inline one keeps what
 * fits and returns false. A heap string that has stored nothing points at one shared empty text
 * with capacity 0, and many cases check that it is neither written nor replaced without need.
 * Sources that lie inside the string being changed are tested as well.
 */
#include "qvcore/strings/mstring.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <utility>

namespace zarun {
namespace {

// A wide character that no locale can convert: printf-style formatting of it
// fails (the formatter reports -1).
const wchar_t unconvertible[] = {static_cast<wchar_t>(0xD800), 0};

// Takes the bytes by length and not up to the first zero, so a wrong length or a zero inside the
// text shows up in comparisons.
std::string bytes_of(const mstring_t& s) { return std::string(s.c_str(), s.length()); }

// The attribute lets the compiler check the arguments against the format: parameter 3 is the
// format and the values start at 4. It sits on a separate declaration because GCC does not accept
// it in this place on a definition.
bool format_at(mstring_t& s, uint64_t position, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool format_at(mstring_t& s, uint64_t position, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool whole = s.vformat_at(position, fmt, args);
  va_end(args);
  return whole;
}

// Compares the address, not the characters: a cleared string with storage of its own also reads as
// empty but does not count.
bool on_shared_empty_text(const string_dyn_t& s) {
  return s.c_str() == string_empty_text && s.length() == 0 && s.capacity() == 0;
}

TEST(StringDyn, NewStringOwnsNothing) {
  string_dyn_t s;
  EXPECT_TRUE(on_shared_empty_text(s));
  EXPECT_TRUE(s.is_dynamic());
  string_local_t<8> local;
  EXPECT_FALSE(local.is_dynamic());
}

// A request within the present capacity changes nothing. Otherwise the result is the larger of the
// request rounded up to 16 and twice the old capacity: from 48, asking for 49 rounds to 64 but
// doubles to 96; from 16, asking for 100 doubles to 32 but rounds to 112.
TEST(StringDyn, ReserveRoundsUpTo16AndAtLeastDoubles) {
  struct case_t {
    uint64_t first;  // reserved before (0: none)
    uint64_t n;
    uint64_t expected;
  } cases[] = {
      {0, 0, 0},    {0, 1, 16},   {0, 6, 16},    {0, 16, 16},  {0, 17, 32},  {0, 41, 48},
      {16, 16, 16}, {16, 3, 16},  {16, 17, 32},  {16, 100, 112}, {48, 49, 96}, {96, 97, 192},
  };
  for (const case_t& c : cases) {
    string_dyn_t s;
    if (c.first != 0) s.reserve(c.first);
    EXPECT_EQ(s.reserve(c.n), c.expected) << c.first << " then " << c.n;
    EXPECT_EQ(s.capacity(), c.expected) << c.first << " then " << c.n;
  }
}

TEST(StringDyn, GrowingKeepsTheText) {
  string_dyn_t s("abcdefghij");
  ASSERT_EQ(s.capacity(), 16u);
  EXPECT_EQ(s.reserve(17), 32u);
  EXPECT_STREQ(s.c_str(), "abcdefghij");
  EXPECT_EQ(s.length(), 10u);
}

TEST(StringDyn, FormattingGrowsToFit) {
  // The needed size is the width plus one for the zero, rounded up to 16: 15 characters fill 16
  // bytes exactly, while 16 characters need 17 and get 32. Formatting to nothing still succeeds
  // and takes storage for the zero.
  struct case_t {
    const char* what;
    int width;
    uint32_t capacity;
  } cases[] = {
      {"40 characters", 40, 48},
      {"5 characters", 5, 16},
      {"15 characters", 15, 16},
      {"16 characters", 16, 32},
      {"nothing", 0, 16},
  };
  for (const case_t& c : cases) {
    string_dyn_t s;
    // An empty string padded to the given width yields exactly that many spaces.
    EXPECT_TRUE(s.format("%*s", c.width, "")) << c.what;
    EXPECT_EQ(s.length(), static_cast<uint32_t>(c.width)) << c.what;
    EXPECT_EQ(s.capacity(), c.capacity) << c.what;
  }
}

string_dyn_t make_formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
string_dyn_t make_formatted(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Passes the started argument list on, which selects the constructor taking a va_list instead of
  // the one taking separate values.
  string_dyn_t s(fmt, args);
  va_end(args);
  return s;
}

TEST(StringDyn, Constructors) {
  EXPECT_STREQ(string_dyn_t("plain 100%").c_str(), "plain 100%");  // one argument is never a format
  EXPECT_STREQ(string_dyn_t("%s-%d", "x", 7).c_str(), "x-7");
  // A literal 0 also converts to a null pointer, and a va_list parameter is a pointer on common
  // platforms, so this call could pick the wrong constructor.
  EXPECT_STREQ(string_dyn_t("%d", 0).c_str(), "0");  // a zero argument is not an argument list
  EXPECT_STREQ(make_formatted("%s=%u", "n", 12u).c_str(), "n=12");
  EXPECT_TRUE(on_shared_empty_text(string_dyn_t(static_cast<const char*>(nullptr))));
  string_dyn_t copy_source("abc");
  string_dyn_t copy(copy_source);
  EXPECT_STREQ(copy.c_str(), "abc");
  EXPECT_NE(copy.c_str(), copy_source.c_str());
}

TEST(StringDyn, MoveTakesTheTextAndLeavesTheSourceEmpty) {
  string_dyn_t source("moved text");
  const char* text = source.c_str();
  string_dyn_t target(std::move(source));
  // The same address proves that the storage changed hands and nothing was copied.
  EXPECT_EQ(target.c_str(), text);
  EXPECT_EQ(target.length(), 10u);
  EXPECT_EQ(target.capacity(), 16u);
  EXPECT_TRUE(on_shared_empty_text(source));  // NOLINT(bugprone-use-after-move)

  // The target owns storage here, which has to be given up before it takes over the new text.
  string_dyn_t other("old text to be freed");
  other = std::move(target);
  EXPECT_EQ(other.c_str(), text);
  EXPECT_EQ(other.length(), 10u);
  EXPECT_TRUE(on_shared_empty_text(target));  // NOLINT(bugprone-use-after-move)

  // The reference hides the self-move from compiler warnings. Freeing the target's storage before
  // looking at the source would lose the text here.
  string_dyn_t& same = other;
  other = std::move(same);
  EXPECT_EQ(other.c_str(), text);
}

TEST(StringDyn, CopyAssignmentCopies) {
  string_dyn_t a("first");
  string_dyn_t b("second, longer text");
  // The 19 characters and their zero do not fit the 16 bytes `a` has, so the assignment has to
  // grow it; the two strings must end up with separate storage.
  a = b;
  EXPECT_STREQ(a.c_str(), "second, longer text");
  EXPECT_NE(a.c_str(), b.c_str());
  const string_dyn_t& self = a;
  a = self;
  EXPECT_STREQ(a.c_str(), "second, longer text");
}

TEST(StringDyn, ClearKeepsStorageAndReleaseGivesItUp) {
  string_dyn_t s("abc");
  s.clear();
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 16u);
  s.release_storage();
  EXPECT_TRUE(on_shared_empty_text(s));
}

// The shared empty text lies in read-only memory: any write into it would
// crash, and a write next to it is caught by the address sanitizer.
TEST(StringDyn, OperationsWithNothingToStoreNeverWriteTheSharedEmptyText) {
  string_dyn_t empty_source;
  // The source of the substring case is itself on the shared empty text, so neither side has
  // storage.
  struct case_t {
    const char* what;
    std::function<bool(string_dyn_t&)> op;
    bool result;
  } cases[] = {
      {"clear", [](string_dyn_t& s) { s.clear(); return true; }, true},
      {"trim", [](string_dyn_t& s) { s.trim(); return true; }, true},
      {"release_storage", [](string_dyn_t& s) { s.release_storage(); return true; }, true},
      {"assign_cstr(null)", [](string_dyn_t& s) { return s.assign_cstr(nullptr); }, true},
      {"assign of itself", [](string_dyn_t& s) { return s.assign(s); }, true},
      {"assign_at count 0", [](string_dyn_t& s) { return s.assign_at("xyz", 0, 0, 0); }, true},
      {"assign_at of nothing", [](string_dyn_t& s) { return s.assign_at("", 0, 0, string_npos); }, true},
      {"assign_at past the source's end", [](string_dyn_t& s) { return s.assign_at("xyz", 0, 3, 5); }, true},
      {"assign_substring of an empty source",
       [&](string_dyn_t& s) { return s.assign_substring(empty_source, 0, string_npos); }, true},
      {"assign_hex of no bytes", [](string_dyn_t& s) { return s.assign_hex("x", 0); }, true},
      {"append_char 0", [](string_dyn_t& s) { return s.append_char('\0'); }, true},
      {"append_code_point 0", [](string_dyn_t& s) { return s.append_code_point(0); }, true},
      {"append_code_point too large", [](string_dyn_t& s) { return s.append_code_point(0x200000); }, false},
      {"format error", [](string_dyn_t& s) { return s.format("%ls", unconvertible); }, false},
      {"append_format error", [](string_dyn_t& s) { return s.append_format("%ls", unconvertible); }, false},
  };
  // Success and failure alike must leave the string without storage. The format errors matter
  // most: elsewhere an error cuts the text at the start position, and doing so here would write a
  // zero into the shared text.
  for (const case_t& c : cases) {
    string_dyn_t s;
    EXPECT_EQ(c.op(s), c.result) << c.what;
    EXPECT_TRUE(on_shared_empty_text(s)) << c.what;
  }
}

TEST(MString, VformatAt) {
  // Text before `position` stays, and what followed it is replaced or cut. In the inline string of
  // 8 bytes, 5 + 3 characters and the zero would take 9, so the last one is lost. After a
  // formatting error even the `xyz` already produced is dropped.
  struct case_t {
    const char* what;
    bool dynamic;
    const char* before;
    uint64_t position;
    bool error;         // format something unconvertible after "xyz"
    const char* after;  // text and length afterwards
    bool result;
  } cases[] = {
      {"heap, at the end", true, "abc", 3, false, "abcxyz", true},
      {"heap, inside", true, "abcdef", 1, false, "axyz", true},
      {"heap, at the start", true, "abc", 0, false, "xyz", true},
      {"heap, error cuts at the position", true, "abcdef", 3, true, "abc", false},
      {"inline, fits", false, "abc", 3, false, "abcxyz", true},
      {"inline, truncated", false, "abcde", 5, false, "abcdexy", false},
      {"inline, room for the zero only", false, "abcdefg", 7, false, "abcdefg", false},
      {"inline, error cuts at the position", false, "abcdef", 2, true, "ab", false},
  };
  for (const case_t& c : cases) {
    string_dyn_t dyn(c.before);
    string_local_t<8> local;
    local = c.before;
    // The cast gives both branches the common base type; the two string classes could not be mixed
    // in one conditional otherwise.
    mstring_t& s = c.dynamic ? static_cast<mstring_t&>(dyn) : local;
    bool result = c.error ? format_at(s, c.position, "xyz%ls", unconvertible) : format_at(s, c.position, "%s", "xyz");
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(bytes_of(s), c.after) << c.what;
    // The line above reads by length and this one up to the zero; together they show that the zero
    // stands exactly at the length.
    EXPECT_EQ(std::string(s.c_str()), c.after) << c.what;
  }
}

TEST(MString, AppendFormat) {
  string_dyn_t s("n=");
  EXPECT_TRUE(s.append_format("%d, %s", 42, "x"));
  EXPECT_TRUE(s.append_format("%c", '!'));
  EXPECT_STREQ(s.c_str(), "n=42, x!");
  EXPECT_EQ(s.length(), 8u);
}

// Inline strings store what fits and report that the rest was lost.
TEST(StringLocal, TruncatesAndReportsFalse) {
  const char* twenty = "abcdefghijklmnopqrst";
  string_dyn_t twenty_dyn(twenty);
  // The target has 16 bytes, so 15 characters fit. The substring from 2 to 17 is exactly 15 long
  // and passes, while 2 to the end is 18 and is cut. Eight bytes make 16 hex digits, so the last
  // digit is lost and half a byte remains.
  struct case_t {
    const char* what;
    std::function<bool(mstring_t&)> op;
    const char* after;
    bool result;
  } cases[] = {
      {"assign_cstr", [&](mstring_t& s) { return s.assign_cstr(twenty); }, "abcdefghijklmno", false},
      {"assign", [&](mstring_t& s) { return s.assign(twenty_dyn); }, "abcdefghijklmno", false},
      {"assign_substring", [&](mstring_t& s) { return s.assign_substring(twenty_dyn, 2, string_npos); },
       "cdefghijklmnopq", false},
      {"assign_substring that fits", [&](mstring_t& s) { return s.assign_substring(twenty_dyn, 2, 17); },
       "cdefghijklmnopq", true},
      {"format", [&](mstring_t& s) { return s.format("%s", twenty); }, "abcdefghijklmno", false},
      {"assign_at whole source", [&](mstring_t& s) { return s.assign_at(twenty, 0, 0, string_npos); },
       "abcdefghijklmno", false},
      {"assign_at counted", [&](mstring_t& s) { return s.assign_at(twenty, 0, 0, 18); }, "abcdefghijklmno", false},
      {"assign_at counted, fits", [&](mstring_t& s) { return s.assign_at(twenty, 0, 5, 15); }, "fghijklmnopqrst",
       true},
      {"fifteen fit", [&](mstring_t& s) { return s.assign_cstr("abcdefghijklmno"); }, "abcdefghijklmno", true},
      {"assign_hex", [&](mstring_t& s) { return s.assign_hex("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8); },
       "0123456789ABCDE", false},
  };
  for (const case_t& c : cases) {
    string_local_t<16> s;
    EXPECT_EQ(c.op(s), c.result) << c.what;
    EXPECT_EQ(bytes_of(s), c.after) << c.what;
    // Inline capacity is fixed, even after an operation that ran out of room.
    EXPECT_EQ(s.capacity(), 16u) << c.what;
  }
}

TEST(StringLocal, CopiesCopyTheCharacters) {
  string_local_t<16> a;
  a = "abc";
  string_local_t<16> b(a);
  EXPECT_STREQ(b.c_str(), "abc");
  EXPECT_NE(b.c_str(), a.c_str());
  // Inline characters lie inside the object and cannot be handed over, so a move has to copy them
  // too.
  string_local_t<16> c(std::move(a));
  EXPECT_STREQ(c.c_str(), "abc");
  EXPECT_NE(c.c_str(), a.c_str());  // NOLINT(bugprone-use-after-move)
  string_local_t<16> d;
  d = b;
  EXPECT_STREQ(d.c_str(), "abc");
  EXPECT_EQ(d.length(), 3u);
  d.release_storage();
  EXPECT_STREQ(d.c_str(), "");
}

TEST(MString, AssignCstr) {
  string_dyn_t s("keep");
  // The source is the string's own buffer, so the text must not be cleared or freed before it is
  // copied.
  EXPECT_TRUE(s.assign_cstr(s.c_str()));
  EXPECT_STREQ(s.c_str(), "keep");
  EXPECT_TRUE(s.assign_cstr(s.c_str() + 2));  // a tail of its own text
  EXPECT_STREQ(s.c_str(), "ep");
  EXPECT_EQ(s.length(), 2u);
  EXPECT_TRUE(s.assign_cstr(nullptr));
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0u);
  // Assigning null empties the string but keeps its storage, unlike release_storage.
  EXPECT_EQ(s.capacity(), 16u);
  s = "again";
  EXPECT_STREQ(s.c_str(), "again");
}

TEST(MString, AssignSubstring) {
  // The range is half open: 4 to 7 takes characters 4, 5 and 6, giving `o w`. An end past the text
  // is pulled back to its length, and a start at or past the end gives an empty string, which
  // still counts as success.
  struct case_t {
    uint64_t from;
    uint64_t to;
    const char* after;
  } cases[] = {
      {0, 5, "hello"},  {6, string_npos, "world"}, {6, 100, "world"}, {4, 7, "o w"},
      {3, 3, ""},       {11, string_npos, ""},     {20, 30, ""},
  };
  for (const case_t& c : cases) {
    string_dyn_t source("hello world");
    string_dyn_t s("previous");
    EXPECT_TRUE(s.assign_substring(source, c.from, c.to)) << c.from << ".." << c.to;
    EXPECT_EQ(bytes_of(s), c.after) << c.from << ".." << c.to;
    // The same cut of a string from itself.
    EXPECT_TRUE(source.assign_substring(source, c.from, c.to)) << c.from << ".." << c.to;
    EXPECT_EQ(bytes_of(source), c.after) << c.from << ".." << c.to;
  }
}

TEST(MString, AssignHex) {
  // The bytes are held with an explicit length since some contain zeros. Values from 0x80 up check
  // that a byte is treated as unsigned before it is split into two uppercase digits, high half
  // first.
  const struct {
    std::string bytes;
    const char* after;
  } cases[] = {
      {"", ""},
      {std::string("\x00", 1), "00"},
      {"\x0F\xF0", "0FF0"},
      {"\xA3\xFB\x12", "A3FB12"},
      {std::string("\x80\x7F\x00\xFF", 4), "807F00FF"},
  };
  for (const auto& c : cases) {
    // The old text is longer than any result, so a leftover tail would show.
    string_dyn_t s("previous text that is longer");
    EXPECT_TRUE(s.assign_hex(c.bytes.data(), c.bytes.size())) << c.after;
    EXPECT_EQ(bytes_of(s), c.after);
  }
}

TEST(MString, AssignAt) {
  // Copies up to `count` characters of `source` from `offset` on to `position`, and the string
  // ends after them even if nothing was copied. Inline, position 6 with two characters needs 6 + 2
  // + 1 = 9 of 8 bytes, so one character is stored and the result is false.
  struct case_t {
    const char* before;
    uint64_t position;
    const char* source;
    uint64_t offset;
    uint64_t count;
    const char* heap_after;
    const char* inline_after;  // string_local_t<8>
    bool inline_result;
  } cases[] = {
      {"abcdef", 3, "xyz", 0, 0, "abc", "abc", true},
      {"abcdef", 3, "xyz", 0, string_npos, "abcxyz", "abcxyz", true},
      {"abcdef", 2, "xyz", 1, string_npos, "abyz", "abyz", true},
      {"abcdef", 6, "xyz", 0, 1, "abcdefx", "abcdefx", true},
      {"abcdef", 6, "xyz", 0, 2, "abcdefxy", "abcdefx", false},
      {"abcdef", 6, "xyz", 0, string_npos, "abcdefxyz", "abcdefx", false},
      {"abcdefg", 7, "xyz", 0, string_npos, "abcdefgxyz", "abcdefg", false},  // not one byte fits: unchanged
      {"abcdefg", 7, "xyz", 0, 1, "abcdefgx", "abcdefg", false},
      {"abc", 0, "xy", 0, 10, "xy", "xy", true},  // the copy stops at the source's zero
      {"abc", 1, "xy", 0, 2, "axy", "axy", true},
      {"abc", 1, "xyz", 3, string_npos, "a", "a", true},  // nothing left to copy cuts the string
      {"", 0, "longer than eight", 7, string_npos, "than eight", "than ei", false},
  };
  for (const case_t& c : cases) {
    string_dyn_t dyn(c.before);
    // The heap string grows as needed, so each case succeeds, including those where the inline
    // string below reports a loss.
    EXPECT_TRUE(dyn.assign_at(c.source, c.position, c.offset, c.count)) << c.before << " @" << c.position;
    EXPECT_EQ(bytes_of(dyn), c.heap_after) << c.before << " @" << c.position;
    string_local_t<8> local;
    local = c.before;
    EXPECT_EQ(local.assign_at(c.source, c.position, c.offset, c.count), c.inline_result)
        << c.before << " @" << c.position;
    EXPECT_EQ(bytes_of(local), c.inline_after) << c.before << " @" << c.position;
  }
}

TEST(MString, AssignAtFromItsOwnText) {
  string_dyn_t s("abcdef");
  // A plain forward copy would read characters it had just written and give `aaaa` instead of
  // `aabc`.
  EXPECT_TRUE(s.assign_at(s, 1, 0, 3));  // overlapping, destination behind the source
  EXPECT_STREQ(s.c_str(), "aabc");
  EXPECT_TRUE(s.assign_at(s, 0, 1, string_npos));
  EXPECT_STREQ(s.c_str(), "abc");

  // Doubling needs more room: the text moves while it is being copied.
  string_dyn_t grow("abcdefghij");
  ASSERT_EQ(grow.capacity(), 16u);
  // 10 + 10 characters and the zero need 21 bytes, so the storage grows to 32 while the source
  // still lies in the old one. What is copied is the ten characters present at the call, not the
  // growing text.
  EXPECT_TRUE(grow.assign_at(grow, grow.length(), 0, string_npos));
  EXPECT_STREQ(grow.c_str(), "abcdefghijabcdefghij");
  EXPECT_EQ(grow.length(), 20u);
  EXPECT_EQ(grow.capacity(), 32u);
}

TEST(MString, AppendChar) {
  string_dyn_t dyn("ab");
  // A zero character is accepted but adds nothing; counting it would put a zero inside the text.
  EXPECT_TRUE(dyn.append_char('\0'));
  EXPECT_EQ(bytes_of(dyn), "ab");
  EXPECT_TRUE(dyn.append_char('c'));
  EXPECT_EQ(bytes_of(dyn), "abc");

  string_local_t<4> local;
  local = "ab";
  EXPECT_TRUE(local.append_char('c'));
  // Three characters and the zero fill the 4 bytes, so the fourth is refused and the text stays as
  // it was.
  EXPECT_FALSE(local.append_char('d'));
  EXPECT_EQ(bytes_of(local), "abc");
}

TEST(MString, AppendCodePoint) {
  // The values sit on both sides of each change in sequence length. 0x20AC, for example, splits
  // into the bits 0010, 000010 and 101100, which gives E2 82 AC. Four bytes carry 21 bits, so
  // values up to 0x1FFFFF are encoded, even above the Unicode limit of 0x10FFFF, and 0x200000 is
  // the first one refused.
  struct case_t {
    uint32_t code_point;
    const char* appended;
    bool result;
  } cases[] = {
      {0x41, "A", true},
      {0x7F, "\x7F", true},
      {0x80, "\xC2\x80", true},
      {0xE9, "\xC3\xA9", true},
      {0x7FF, "\xDF\xBF", true},
      {0x800, "\xE0\xA0\x80", true},
      {0x20AC, "\xE2\x82\xAC", true},
      {0xD800, "\xED\xA0\x80", true},  // surrogates are encoded like any value
      {0xFFFF, "\xEF\xBF\xBF", true},
      {0x10000, "\xF0\x90\x80\x80", true},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", true},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF", true},
      {0x200000, "", false},
      {0xFFFFFFFF, "", false},
      {0, "", true},
  };
  for (const case_t& c : cases) {
    string_dyn_t s(">");
    EXPECT_EQ(s.append_code_point(c.code_point), c.result) << std::hex << c.code_point;
    EXPECT_EQ(bytes_of(s), std::string(">") + c.appended) << std::hex << c.code_point;
  }
}

TEST(MString, AppendCodePointNeedsRoomForTheWholeSequence) {
  string_local_t<6> s;
  s = "ab";
  EXPECT_TRUE(s.append_code_point(0x20AC));  // 2 + 3 + zero = 6
  // A sequence is stored whole or not at all, unlike plain text, which is cut where the room ends;
  // a partial one would leave invalid UTF-8.
  EXPECT_FALSE(s.append_code_point(0xE9));
  EXPECT_EQ(bytes_of(s), "ab\xE2\x82\xAC");
}

TEST(MString, Trim) {
  // Space, tab, line feed, carriage return and form feed are removed at both ends; blanks inside
  // stay. A vertical tab is kept, which differs from what isspace counts as white space.
  struct case_t {
    const char* before;
    const char* after;
  } cases[] = {
      {"  a b \t", "a b"}, {"   ", ""},   {"", ""},   {"abc", "abc"},
      {"\n\r\fx\f", "x"},  {"x\t", "x"}, {" x", "x"}, {"\va\v", "\va\v"},
  };
  for (const case_t& c : cases) {
    string_dyn_t dyn(c.before);
    dyn.trim();
    EXPECT_EQ(bytes_of(dyn), c.after) << testing::PrintToString(c.before);
    string_local_t<16> local;
    local = c.before;
    local.trim();
    EXPECT_EQ(bytes_of(local), c.after) << testing::PrintToString(c.before);
  }
}

TEST(MString, GetCharacterByte) {
  string_dyn_t s("abc");
  EXPECT_EQ(s.get_character_byte(0), 'a');
  EXPECT_EQ(s.get_character_byte(2), 'c');
  // The index equal to the length is allowed and reads the terminating zero, so a loop may run up
  // to it without asking for the length. This holds for an empty string as well.
  EXPECT_EQ(s.get_character_byte(3), '\0');
  string_dyn_t empty;
  EXPECT_EQ(empty.get_character_byte(0), '\0');
}

TEST(MStringDeathTest, GetCharacterByteBeyondTheLengthIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  string_dyn_t s("abc");
  // The pattern accepts any line number in the message, so it survives edits to the source.
  EXPECT_DEATH(s.get_character_byte(4),
               "qvcore/strings/strings_mutable\\([0-9]+\\): .*: mstring_t bounds check failed\\.");
  string_local_t<16> local;
  // Index 1 lies well within the 16 bytes of storage but past the length 0, so the check goes by
  // length and not by capacity.
  EXPECT_DEATH(local.get_character_byte(1), "mstring_t bounds check failed\\.");
}

}  // namespace
}  // namespace zarun
