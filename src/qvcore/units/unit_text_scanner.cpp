#include "qvcore/units/unit_text_scanner.h"

#include <bit>
#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/units/parse_float_token.h"
#include "qvcore/units/unit_text_numbers.h"
#include "qvcore/units/unit_text_unquote.h"

// A hand-written equivalent of a table-driven longest-match scanner. At each
// position every rule of the expectation and every common rule measures its
// match; the longest wins, and on equal length the common rules win except
// under the three expectations whose own rules come first. The text is
// followed by two zero bytes: the character classes of most rules exclude the
// zero byte and stop there by themselves, and the rules whose classes include
// it (comment bodies, quoted texts, value groups, "any") test the end
// explicitly, because a zero byte inside the text is an ordinary byte.

namespace zarun {
namespace {

struct scanner_state_t {
  unit_text_expect_t expect = expect_initial;
  unit_text_scan_buffer_t* current = nullptr;
};

scanner_state_t scanner;

enum action_t : uint8_t {
  act_none = 0,
  // Common rules.
  act_blank,
  act_newline,
  act_include_start,
  act_line_comment,
  act_block_start,
  // Rules of the expectations.
  act_skip,
  act_comment_end,
  act_error,
  act_include_end,
  act_include_name,
  act_include_bad,
  act_skip_line_end,
  act_value,
  act_open,
  act_separator,
  act_component,
  act_close,
  act_index_colon,
  act_index_empty,
};

// What kind of value an act_value match is.
enum variant_t : uint8_t {
  var_none = 0,
  var_name,         // the text itself
  var_close_brace,  // "}"
  var_quoted_name,  // the text between the quotes, undecoded
  var_quoted,       // a quoted string to decode
  var_hex,
  var_decimal,
  var_nil,
  var_false,
  var_true,
  var_float,
};

struct match_t {
  uint64_t length;
  action_t action;
  variant_t variant;
};

constexpr match_t no_match{0, act_none, var_none};

// Character classes.
enum : uint8_t { cls_digit = 1, cls_alpha = 2, cls_underscore = 4, cls_dot = 8, cls_hex = 16 };

struct class_table_t {
  uint8_t bits[256] = {};
  constexpr class_table_t() {
    for (int c = '0'; c <= '9'; ++c) bits[c] = cls_digit | cls_hex;
    for (int c = 'a'; c <= 'z'; ++c) bits[c] = cls_alpha | (c <= 'f' ? cls_hex : 0);
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] = cls_alpha | (c <= 'F' ? cls_hex : 0);
    bits[int('_')] = cls_underscore;
    bits[int('.')] = cls_dot;
  }
};
constexpr class_table_t classes;

inline uint8_t class_of(char c) { return classes.bits[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return (class_of(c) & cls_digit) != 0; }
inline bool is_alpha(char c) { return (class_of(c) & cls_alpha) != 0; }
inline bool is_hex(char c) { return (class_of(c) & cls_hex) != 0; }
// [0-9A-Za-z_]
inline bool is_word(char c) { return (class_of(c) & (cls_digit | cls_alpha | cls_underscore)) != 0; }
// [.0-9A-Za-z_]
inline bool is_name(char c) { return class_of(c) != 0; }

inline bool is_bom(const char* p, const char* end) {
  return end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
         static_cast<unsigned char>(p[2]) == 0xBF;
}

// blank+ : spaces, tabs, carriage returns and byte order marks.
uint64_t blank_length(const char* p, const char* end) {
  const char* start = p;
  for (;;) {
    if (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) {
      ++p;
    } else if (is_bom(p, end)) {
      p += 3;
    } else {
      return uint64_t(p - start);
    }
  }
}

// Letters compared in any case; `word` is lowercase.
bool equals_any_case(const char* p, const char* end, const char* word, size_t length) {
  if (uint64_t(end - p) < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

uint64_t run_of_digits(const char* p) {
  const char* q = p;
  while (is_digit(*q)) ++q;
  return uint64_t(q - p);
}

// [+-]? [0-9]+ (the minus only where allowed).
uint64_t decimal_length(const char* p, bool allow_minus) {
  const uint64_t sign = (*p == '+' || (allow_minus && *p == '-')) ? 1 : 0;
  const uint64_t digits = run_of_digits(p + sign);
  return digits == 0 ? 0 : sign + digits;
}

// [+-]? 0 [xX] [0-9A-Fa-f]{1,16}
uint64_t hex_length(const char* p, bool allow_minus) {
  const uint64_t sign = (*p == '+' || (allow_minus && *p == '-')) ? 1 : 0;
  const char* q = p + sign;
  if (q[0] != '0' || (q[1] != 'x' && q[1] != 'X')) return 0;
  q += 2;
  uint64_t digits = 0;
  while (digits < 16 && is_hex(q[digits])) ++digits;
  return digits == 0 ? 0 : sign + 2 + digits;
}

// [eE] [+-]? [0-9]+, or nothing.
const char* skip_exponent(const char* p) {
  if (*p != 'e' && *p != 'E') return p;
  const char* q = p + 1;
  if (*q == '+' || *q == '-') ++q;
  const uint64_t digits = run_of_digits(q);
  return digits == 0 ? p : q + digits;
}

// The three float token forms: "&" or "$" with exactly 8 hexadecimal digits,
// or the decimal form.
uint64_t float_length(const char* p) {
  if (*p == '&' || *p == '$') {
    for (int i = 1; i <= 8; ++i) {
      if (!is_hex(p[i])) return 0;
    }
    return 9;
  }
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  const uint64_t integer_digits = run_of_digits(q);
  q += integer_digits;
  if (*q == '.') {
    const uint64_t fraction_digits = run_of_digits(q + 1);
    if (integer_digits > 0 || fraction_digits > 0) {
      q = skip_exponent(q + 1 + fraction_digits);
      if (*q == 'f' || *q == 'F') ++q;
      return uint64_t(q - p);
    }
  }
  if (integer_digits == 0) return 0;
  const char* e = skip_exponent(q);
  if (e != q) {
    q = e;
    if (*q == 'f' || *q == 'F') ++q;
  }
  return uint64_t(q - p);
}

// A word [A-Za-z][A-Za-z0-9_]*; its length, and the letters it holds.
uint64_t word_length(const char* p, uint32_t& letters) {
  letters = 0;
  if (!is_alpha(*p)) return 0;
  const char* q = p;
  while (is_word(*q)) {
    if (is_alpha(*q)) ++letters;
    ++q;
  }
  return uint64_t(q - p);
}

// A type name: words joined by "::". After the first word "::" always
// continues the name when a word follows; after a later word only when that
// word holds at least two letters (a::bc::d is one name, a::b::c ends after
// a::b).
uint64_t type_name_length(const char* p) {
  uint32_t letters;
  uint64_t length = word_length(p, letters);
  if (length == 0) return 0;
  bool first = true;
  while (p[length] == ':' && p[length + 1] == ':' && is_alpha(p[length + 2])) {
    if (!first && letters < 2) break;
    length += 2 + word_length(p + length + 2, letters);
    first = false;
  }
  return length;
}

// A double quote, items, a double quote; an item is a byte other than a
// double quote or a backslash, or a backslash with any byte but a line feed.
uint64_t quoted_length(const char* p, const char* end) {
  if (*p != '"') return 0;
  for (const char* q = p + 1; q < end; ++q) {
    if (*q == '"') return uint64_t(q + 1 - p);
    if (*q == '\\') {
      if (q + 1 >= end || q[1] == '\n') return 0;
      ++q;
    }
  }
  return 0;
}

// "(" bytes ("," or ";" bytes)* ")", where bytes are one or more of
// anything but ")", "," and ";".
uint64_t group_length(const char* p, const char* end) {
  if (*p != '(') return 0;
  const char* q = p + 1;
  for (;;) {
    const char* run = q;
    while (q < end && *q != ')' && *q != ',' && *q != ';') ++q;
    if (q == run || q >= end) return 0;
    if (*q == ')') return uint64_t(q + 1 - p);
    ++q;
  }
}

// Groups separated by spaces or tabs, with the spaces and tabs after the last.
uint64_t groups_length(const char* p, const char* end) {
  uint64_t group = group_length(p, end);
  if (group == 0) return 0;
  const char* q = p + group;
  for (;;) {
    const char* gap = q;
    while (*q == ' ' || *q == '\t') ++q;
    if (q == gap) return uint64_t(q - p);
    group = group_length(q, end);
    if (group == 0) return uint64_t(q - p);
    q += group;
  }
}

bool at_line_start(const unit_text_scan_buffer_t& buffer, const char* p) {
  return p == buffer.begin || p[-1] == '\n';
}

// The line feed that ends a "//" or "#" comment begun at `from`, inclusive;
// no match when the text ends first. Where scanning goes on past a comment
// start without its line end (the rest of a bad include directive's line, a
// block comment), every later start would search to the end again: once a
// search has failed, none from further on is made.
match_t comment_to_line_end(unit_text_scan_buffer_t& buffer, const char* p, const char* from) {
  if (buffer.no_line_feed_from != nullptr && from >= buffer.no_line_feed_from) return no_match;
  const void* line_feed = std::memchr(from, '\n', uint64_t(buffer.end - from));
  if (line_feed == nullptr) {
    buffer.no_line_feed_from = from;
    return no_match;
  }
  return {uint64_t(static_cast<const char*>(line_feed) + 1 - p), act_line_comment, var_none};
}

match_t match_common(unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  switch (static_cast<unsigned char>(*p)) {
    case ' ':
    case '\t':
    case '\r':
    case 0xEF: {
      const uint64_t n = blank_length(p, end);
      if (n > 0) return {n, act_blank, var_none};
      return no_match;
    }
    case '\n':
      return {1, act_newline, var_none};
    case '@': {
      if (!at_line_start(buffer, p) || !equals_any_case(p + 1, end, "include", 7)) return no_match;
      const uint64_t n = blank_length(p + 8, end);
      if (n > 0) return {8 + n, act_include_start, var_none};
      return no_match;
    }
    case '/':
      if (p[1] == '/') return comment_to_line_end(buffer, p, p + 2);
      if (p[1] == '*') return {2, act_block_start, var_none};
      return no_match;
    case '#':
      return comment_to_line_end(buffer, p, p + 1);
    default:
      return no_match;
  }
}

inline match_t one(action_t action, variant_t variant = var_none) { return {1, action, variant}; }

// The error rule "any": one byte other than a line feed.
inline match_t any_error(char c) { return c == '\n' ? no_match : one(act_error); }

// A name of the bytes `inside` accepts between double quotes, else the error
// rule.
match_t quoted_name_or_error(const char* p, const char* end, bool (*inside)(char)) {
  if (*p == '"') {
    const char* q = p + 1;
    while (inside(*q)) ++q;
    if (*q == '"' && q < end) return {uint64_t(q + 1 - p), act_value, var_quoted_name};
  }
  return any_error(*p);
}

// Inside "/* ... */": runs of text, and the "*/" that ends it.
match_t match_block_comment(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  const char* q = p;
  if (c == '*') {
    while (*q == '*') ++q;
    if (*q == '/') return {uint64_t(q + 1 - p), act_comment_end, var_none};
    while (q < end && *q != '*' && *q != '/' && *q != '\n') ++q;
    return {uint64_t(q - p), act_skip, var_none};
  }
  while (q < end && *q != '*' && *q != '\n') ++q;
  if (q == p) return no_match;
  return {uint64_t(q - p), act_skip, var_none};
}

// "UkvNunit" in any case, optionally after a byte order mark.
match_t match_file_magic(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char* q = is_bom(p, end) ? p + 3 : p;
  if (equals_any_case(q, end, "ukvnunit", 8)) return {uint64_t(q + 8 - p), act_value, var_none};
  return one(act_error);  // any byte, a line feed included
}

// The quoted name of an include directive and the end of its line.
match_t match_include_name(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  const uint64_t blanks = blank_length(p, end);
  if (blanks > 0) return {blanks, act_skip, var_none};
  if (c == '\n') return one(act_include_end);
  if (c == '"') {
    const char* q = p + 1;
    while (q < end && *q != '"') ++q;
    if (q < end && q > p + 1) return {uint64_t(q + 1 - p), act_include_name, var_none};
  }
  return one(act_include_bad);
}

// The rest of a bad directive line, byte by byte.
match_t match_include_line(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  return one(c == '\n' ? act_skip_line_end : act_skip);
}

// A type name or "}".
match_t match_unit_type(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  const uint64_t n = type_name_length(p);
  if (n > 0) return {n, act_value, var_name};
  if (c == '}') return one(act_value, var_close_brace);
  return any_error(c);
}

// An attribute name (a word) or "}".
match_t match_attribute_name(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  uint32_t letters;
  const uint64_t n = word_length(p, letters);
  if (n > 0) return {n, act_value, var_name};
  if (c == '}') return one(act_value, var_close_brace);
  return any_error(c);
}

// A unit name, bare or quoted.
match_t match_unit_name(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char* q = p;
  while (is_name(*q)) ++q;
  if (q > p) return {uint64_t(q - p), act_value, var_name};
  return quoted_name_or_error(p, end, is_name);
}

// A bare name or a quoted string.
match_t match_string(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  const char* q = p;
  while (is_name(*q)) ++q;
  if (q > p) return {uint64_t(q - p), act_value, var_name};
  const uint64_t n = quoted_length(p, end);
  if (n > 0) return {n, act_value, var_quoted};
  return any_error(c);
}

// A hexadecimal or decimal integer; without a minus sign also "nil".
match_t match_integer(unit_text_expect_t expect, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  const bool allow_minus = expect == expect_integer;
  // A hexadecimal match is always longer than the decimal "0" it starts with.
  uint64_t n = hex_length(p, allow_minus);
  if (n > 0) return {n, act_value, var_hex};
  n = decimal_length(p, allow_minus);
  if (n > 0) return {n, act_value, var_decimal};
  if (!allow_minus) {
    if (equals_any_case(p, end, "nilu", 4)) return {4, act_value, var_nil};
    if (equals_any_case(p, end, "nil", 3)) return {3, act_value, var_nil};
  }
  return any_error(c);
}

// A truth word or digit, bare or quoted.
match_t match_boolean(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  const bool quoted = c == '"';
  const char* q = quoted ? p + 1 : p;
  static constexpr struct {
    const char* word;
    size_t length;
    variant_t value;
  } words[] = {{"0", 1, var_false},    {"false", 5, var_false}, {"no", 2, var_false},
               {"1", 1, var_true},     {"true", 4, var_true},   {"yes", 3, var_true}};
  for (const auto& w : words) {
    if (!equals_any_case(q, end, w.word, w.length)) continue;
    if (!quoted) return {w.length, act_value, w.value};
    if (q[w.length] == '"' && q + w.length < end) return {w.length + 2, act_value, w.value};
  }
  return any_error(c);
}

// A real number in one of the float token forms.
match_t match_real(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  const uint64_t n = float_length(p);
  if (n > 0) return {n, act_value, var_float};
  return any_error(c);
}

// The parts of a parenthesised value: brackets, separators and components.
match_t match_parenthesised(unit_text_expect_t expect, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  if (c == '(') return one(act_open);
  if (c == ')') return one(act_close);
  if (c == ',' || (c == ';' && expect == expect_quaternion)) return one(act_separator);
  uint64_t n;
  if (expect <= expect_quaternion) {
    n = float_length(p);
  } else {
    n = decimal_length(p, expect != expect_uint2);
  }
  if (n > 0) return {n, act_component, var_none};
  return any_error(c);
}

// A fixed-point number: a decimal integer of the raw value.
match_t match_fixed(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  const uint64_t n = decimal_length(p, true);
  if (n > 0) return {n, act_value, var_decimal};
  return any_error(c);
}

// "{".
match_t match_open_brace(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  return c == '{' ? one(act_value) : any_error(c);
}

// ":".
match_t match_colon(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  return c == ':' ? one(act_value) : any_error(c);
}

// The parts of an index: "[", "[]", the number, "]", or the colon of no index.
match_t match_index(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  if (c == ':') return one(act_index_colon);
  if (c == '[') {
    const char* q = p + 1;
    q += blank_length(q, end);
    if (*q == ']') return {uint64_t(q + 1 - p), act_index_empty, var_none};
    return one(act_open);
  }
  if (c == ']') return one(act_close);
  const uint64_t n = run_of_digits(p);
  if (n > 0) return {n, act_component, var_none};
  return any_error(c);
}

// An enum value: a number or a name, the name possibly quoted.
match_t match_enum_value(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const uint64_t hex = hex_length(p, true);
  const uint64_t decimal = decimal_length(p, true);
  // [0-9A-Za-z_]* holding at least one letter or underscore.
  const char* q = p;
  bool named = false;
  while (is_word(*q)) {
    if (!is_digit(*q)) named = true;
    ++q;
  }
  const uint64_t name = named ? uint64_t(q - p) : 0;
  if (hex > 0 && hex >= decimal && hex >= name) return {hex, act_value, var_hex};
  if (decimal > 0 && decimal >= name) return {decimal, act_value, var_decimal};
  if (name > 0) return {name, act_value, var_name};
  return quoted_name_or_error(p, end, is_word);
}

// The value of an undeclared attribute: value groups, a name or a quoted string.
match_t match_unknown_value(unit_text_expect_t, const unit_text_scan_buffer_t& buffer, const char* p) {
  const char* end = buffer.end;
  const char c = *p;
  uint64_t n = groups_length(p, end);
  if (n > 0) return {n, act_value, var_name};
  const char* q = c == '-' ? p + 1 : p;
  const char* name = q;
  while (is_name(*q)) ++q;
  if (q > name) return {uint64_t(q - p), act_value, var_name};
  n = quoted_length(p, end);
  if (n > 0) return {n, act_value, var_quoted};
  return any_error(c);
}

// No rule of its own but the error rule.
match_t match_nothing(unit_text_expect_t, const unit_text_scan_buffer_t&, const char* p) {
  const char c = *p;
  return any_error(c);
}

// How the scanner reads under each expectation: the rules of its own, whether
// they win a tie of length with the common rules, and the number of
// components of a parenthesised value. One row per expectation, in the
// order of unit_text_expect_t.
struct expectation_t {
  match_t (*match)(unit_text_expect_t expect, const unit_text_scan_buffer_t& buffer, const char* p);
  bool own_rules_first;
  uint32_t components;
};

constexpr expectation_t expectations[unit_text_expect_count] = {
    {match_nothing, false, 0},             // expect_initial
    {match_block_comment, false, 0},       // in_block_comment
    {match_file_magic, true, 0},           // expect_file_magic
    {match_nothing, false, 0},             // expect_end_of_file
    {match_include_name, true, 0},         // expect_include_name
    {match_include_line, true, 0},         // skip_include_line
    {match_unit_type, false, 0},           // expect_unit_type
    {match_unit_name, false, 0},           // expect_unit_name
    {match_attribute_name, false, 0},      // expect_attribute_name
    {match_index, false, 0},               // expect_index
    {match_colon, false, 0},               // expect_colon
    {match_open_brace, false, 0},          // expect_open_brace
    {match_string, false, 0},              // expect_string
    {match_integer, false, 0},             // expect_integer
    {match_integer, false, 0},             // expect_unsigned
    {match_boolean, false, 0},             // expect_boolean
    {match_real, false, 0},                // expect_real
    {match_parenthesised, false, 2},       // expect_vector2
    {match_parenthesised, false, 3},       // expect_vector3
    {match_parenthesised, false, 4},       // expect_vector4
    {match_parenthesised, false, 4},       // expect_quaternion
    {match_fixed, false, 0},               // expect_fixed
    {match_parenthesised, false, 2},       // expect_fixed2
    {match_parenthesised, false, 3},       // expect_fixed3
    {match_parenthesised, false, 4},       // expect_fixed4
    {match_parenthesised, false, 2},       // expect_int2
    {match_parenthesised, false, 2},       // expect_uint2
    {match_enum_value, false, 0},          // expect_enum_value
    {match_unknown_value, false, 0},       // expect_unknown_value
};

// The row of an expectation; one out of range reads like expect_initial.
const expectation_t& expectation(unit_text_expect_t expect) {
  return expectations[expect < unit_text_expect_count ? expect : expect_initial];
}

// The location report, then "Expecting %s, found '%s'" with the matched text.
bool scan_error(unit_text_reader_t& reader, const char* what, const char* text, uint64_t length) {
  unit_text_report_location(reader);
  reader.token_text.assign_at(string(text), 0, 0, length);
  msg_error("Expecting %s, found '%s'", what, reader.token_text.c_str());
  return false;
}

// A bad include directive: reported, and the rest of its line is skipped.
void include_error_and_skip(unit_text_reader_t& reader, const char* text, uint64_t length) {
  scan_error(reader, "include file name", text, length);
  scanner.expect = skip_include_line;
}

void assign_text(mstring_t& out, const char* text, uint64_t length) { out.assign_at(string(text), 0, 0, length); }

enum end_result_t { end_false, end_true, end_continue };

// The end of the innermost file.
end_result_t end_of_buffer(unit_text_reader_t& reader) {
  const unit_text_expect_t expect = scanner.expect;
  if (scanner.current != nullptr) {
    if (expect == expect_include_name) {
      scan_error(reader, "include file name", "", 0);
      return end_false;
    }
    unit_text_include_node_t* node = reader.top;
    unit_text_include_node_t* parent = node->parent;
    node->parent = nullptr;
    reader.top = parent;
    unit_text_free_include_chain(node);
    if (parent != nullptr) {
      scanner.current = &parent->buffer;
      return end_continue;
    }
  }
  if (expect == expect_end_of_file) return end_true;
  unit_text_report_location(reader);
  msg_error("Unexpected end of file.");
  return end_false;
}

// The value of a complete token under the expectation in force.
bool deliver_value(unit_text_reader_t& reader, unit_text_expect_t expect, const match_t& m, const char* text) {
  const uint64_t n = m.length;
  switch (expect) {
    case expect_file_magic:
    case expect_open_brace:
    case expect_colon:
      return true;

    case expect_unit_type:
    case expect_attribute_name:
    case expect_unit_name:
    case expect_string:
    case expect_unknown_value:
    case expect_enum_value:
      if (m.variant == var_close_brace) {
        reader.string_value.clear();
      } else if (m.variant == var_quoted_name) {
        assign_text(reader.string_value, text + 1, n - 2);
      } else if (m.variant == var_quoted) {
        if (!unit_text_unquote(reader.string_value, text, n)) {
          return scan_error(reader, "string literal", text, n);
        }
      } else if (expect == expect_enum_value && (m.variant == var_hex || m.variant == var_decimal)) {
        if (!unit_text_read_signed(text, n, reader.int_value)) return scan_error(reader, "enum value", text, n);
        reader.enum_is_text = 0;
        return true;
      } else {
        assign_text(reader.string_value, text, n);
      }
      if (expect == expect_enum_value) reader.enum_is_text = 1;
      return true;

    case expect_integer:
      if (!unit_text_read_signed(text, n, reader.int_value)) return scan_error(reader, "integer number", text, n);
      return true;

    case expect_unsigned:
      if (m.variant == var_nil) {
        reader.uint_value = ~uint64_t{0};
        return true;
      }
      if (!unit_text_read_unsigned(text, n, reader.uint_value)) {
        return scan_error(reader, "positive integer number", text, n);
      }
      return true;

    case expect_boolean:
      reader.bool_value = m.variant == var_true ? 1 : 0;
      return true;

    case expect_real:
      if (!parse_float_token(reader.float_bits, text, n)) return scan_error(reader, "real number", text, n);
      return true;

    case expect_fixed:
      unit_text_read_fixed(text, n, reader.fixed);
      return true;

    default:
      return scan_error(reader, unit_text_expect_text(expect), text, n);
  }
}

// One component of a parenthesised value into slot `slot`.
bool store_component(unit_text_reader_t& reader, unit_text_expect_t expect, uint32_t slot, const char* text,
                     uint64_t n) {
  switch (expect) {
    case expect_vector2:
    case expect_vector3:
    case expect_vector4:
    case expect_quaternion: {
      uint32_t bits;
      if (!parse_float_token(bits, text, n)) return scan_error(reader, unit_text_expect_text(expect), text, n);
      const float value = std::bit_cast<float>(bits);
      if (expect == expect_vector2) {
        reader.vector2[slot] = value;
      } else if (expect == expect_vector3) {
        reader.vector3[slot] = value;
      } else {
        reader.vector4[slot] = value;
      }
      return true;
    }
    case expect_fixed2:
      unit_text_read_fixed(text, n, reader.fixed2[slot]);
      return true;
    case expect_fixed3:
      unit_text_read_fixed(text, n, reader.fixed3[slot]);
      return true;
    case expect_fixed4:
      unit_text_read_fixed(text, n, reader.fixed4[slot]);
      return true;
    case expect_int2: {
      int64_t value;
      if (!unit_text_read_signed(text, n, value)) return scan_error(reader, "2D integer vector", text, n);
      if (value < INT32_MIN || value > INT32_MAX) {
        return scan_error(reader, "2D integer vector value out of range", text, n);
      }
      reader.int2[slot] = int32_t(value);
      return true;
    }
    case expect_uint2: {
      uint64_t value;
      if (!unit_text_read_unsigned(text, n, value)) return scan_error(reader, "2D unsigned vector", text, n);
      if (value > 0xFFFFFFFFu) return scan_error(reader, "2D unsigned vector value out of range", text, n);
      reader.uint2[slot] = uint32_t(value);
      return true;
    }
    default:
      return scan_error(reader, unit_text_expect_text(expect), text, n);
  }
}

enum step_t { step_false, step_true, step_continue };

inline step_t as_step(bool ok) { return ok ? step_continue : step_false; }

// One part of "[" index "]" under expect_index.
step_t index_part(unit_text_reader_t& reader, const match_t& m, const char* text) {
  switch (m.action) {
    case act_index_colon:
      if (reader.progress != 0) break;
      // The colon stays in the input for the next call, under expect_colon.
      scanner.current->position = text;
      reader.element_mode = 0;
      return step_true;
    case act_index_empty:
      if (reader.progress != 0) break;
      reader.index = ~uint64_t{0};
      reader.element_mode = 1;
      return step_true;
    case act_open:
      if (reader.progress != 0) break;
      reader.progress = 1;
      return step_continue;
    case act_component:
      if (reader.progress != 1) break;
      if (!unit_text_read_unsigned(text, m.length, reader.index)) return as_step(scan_error(reader, "index", text, m.length));
      reader.progress = 2;
      return step_continue;
    case act_close:
      if (reader.progress != 2) break;
      reader.element_mode = 1;
      return step_true;
    default:
      break;
  }
  return as_step(scan_error(reader, "index", text, m.length));
}

// One part of a parenthesised value.
step_t parenthesised_part(unit_text_reader_t& reader, unit_text_expect_t expect, const match_t& m, const char* text) {
  const uint32_t last = 2 * expectation(expect).components;
  uint32_t& progress = reader.progress;
  switch (m.action) {
    case act_open:
      if (progress != 0) break;
      progress = 1;
      return step_continue;
    case act_component:
      if (progress % 2 == 0 || progress >= last) break;
      if (!store_component(reader, expect, (progress - 1) / 2, text, m.length)) return step_false;
      ++progress;
      return step_continue;
    case act_separator: {
      if (progress % 2 != 0 || progress < 2 || progress >= last) break;
      const char wanted = expect == expect_quaternion && progress == 2 ? ';' : ',';
      if (*text != wanted) break;
      ++progress;
      return step_continue;
    }
    case act_close:
      if (progress != last) break;
      if (expect == expect_quaternion) {
        for (int i = 0; i < 4; ++i) reader.quaternion[i] = reader.vector4[i];
      }
      return step_true;
    default:
      break;
  }
  return as_step(scan_error(reader, unit_text_expect_text(expect), text, m.length));
}

}  // namespace

unit_text_expect_t unit_text_get_expect() { return scanner.expect; }
void unit_text_set_expect(unit_text_expect_t expect) { scanner.expect = expect; }

void unit_text_scanner_switch_to(unit_text_scan_buffer_t* buffer) { scanner.current = buffer; }

void unit_text_scanner_forget(const unit_text_scan_buffer_t* buffer) {
  if (scanner.current == buffer) scanner.current = nullptr;
}

void unit_text_scanner_reset() {
  scanner.expect = expect_initial;
  scanner.current = nullptr;
}

bool unit_text_scan(unit_text_reader_t& reader) {
  for (;;) {
    unit_text_scan_buffer_t* buffer = scanner.current;
    if (buffer == nullptr || buffer->position >= buffer->end) {
      const end_result_t result = end_of_buffer(reader);
      if (result == end_continue) continue;
      return result == end_true;
    }
    const char* p = buffer->position;
    const unit_text_expect_t expect = scanner.expect;
    const match_t common = match_common(*buffer, p);
    const expectation_t& rules = expectation(expect);
    const match_t own = rules.match(expect, *buffer, p);
    const bool own_wins = own.length > common.length ||
                          (own.length == common.length && own.length > 0 && rules.own_rules_first);
    const match_t m = own_wins ? own : common;
    // Every expectation's rules, with the common line feed rule, cover every
    // byte.
    ZARUN_CHECK(m.length > 0, "qvcore/units/unit_text_scanner", "No scanner rule matched.");
    buffer->position = p + m.length;

    switch (m.action) {
      case act_blank:
      case act_skip:
        continue;
      case act_newline:
      case act_line_comment:
        ++reader.top->line;
        continue;
      case act_include_start:
        reader.include_return = expect;
        reader.token_text.clear();
        reader.directive_line = reader.top->line;
        scanner.expect = expect_include_name;
        continue;
      case act_block_start:
        // A "/*" inside a comment changes nothing: comments do not nest.
        if (expect != in_block_comment) {
          reader.comment_return = expect;
          scanner.expect = in_block_comment;
        }
        continue;
      case act_comment_end:
        scanner.expect = reader.comment_return;
        continue;
      case act_skip_line_end:
        ++reader.top->line;
        scanner.expect = reader.include_return;
        continue;
      case act_include_bad:
        include_error_and_skip(reader, p, m.length);
        continue;
      case act_include_name: {
        // A zero byte would cut the name short and name another file.
        const bool whole = std::memchr(p + 1, '\0', m.length - 2) == nullptr;
        if (reader.token_text.length() == 0 && whole) {
          assign_text(reader.token_text, p + 1, m.length - 2);
        } else {
          include_error_and_skip(reader, p, m.length);
        }
        continue;
      }
      case act_include_end: {
        unit_text_include_node_t* including = reader.top;
        if (reader.token_text.length() == 0) {
          scan_error(reader, "include file name", "\n", 1);
          ++including->line;
          scanner.expect = reader.include_return;
          continue;
        }
        // The directive's line is counted once the include has been tried,
        // so that its messages name the directive's own line.
        const bool included = unit_text_include(reader, reader.token_text.c_str());
        ++including->line;
        if (!included) return false;
        scanner.expect = reader.include_return;
        continue;
      }
      case act_error:
        return scan_error(reader, unit_text_expect_text(expect), p, m.length);
      case act_value:
        return deliver_value(reader, expect, m, p);
      default: {
        const step_t step = expect == expect_index ? index_part(reader, m, p) : parenthesised_part(reader, expect, m, p);
        if (step == step_continue) continue;
        return step == step_true;
      }
    }
  }
}

}  // namespace zarun
