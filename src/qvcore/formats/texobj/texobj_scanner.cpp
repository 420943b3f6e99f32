/*
 * Turns a texture-object text into tokens, one per call of next(). Blanks and line feeds are
 * skipped; elsewhere the match functions measure how far their kind of token reaches from the
 * current byte, and the longest wins. They carry no end test of their own: the zero bytes behind
 * the text stop them, since none of their loops accepts a zero. A call leaves the token's bytes
 * and its value in the scanner, to be read before a later call replaces them. The two value
 * functions at the end turn a number's bytes into an int32_t or a float.
 */
#include "qvcore/formats/texobj/texobj_scanner.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zarun {

// The texts must be lower case, because match_keyword lowers the input byte and not the table's. A
// row fewer than texobj_keyword_count would leave a null text for match_keyword to read. The order
// of the rows has no effect: the longest text wins and no text occurs twice.
const texobj_keyword_t texobj_keywords[texobj_keyword_count] = {
    {"filter", tt_filter, 0},
    {"nearest", tt_nearest, 0},
    {"linear", tt_linear, 0},
    {"srgb", tt_srgb, 0},
    {"color_space", tt_color_space, 0},
    {"quality", tt_quality, 0},
    {"high", tt_high, 0},
    {"low", tt_low, 0},
    {"auto", tt_auto, 0},
    {"addr", tt_addr, 0},
    {"repeat", tt_addr_mode, 0},
    {"clamp", tt_addr_mode, 1},
    {"clamp_to_edge", tt_addr_mode, 2},
    {"clamp_to_border", tt_addr_mode, 3},
    {"mirror", tt_addr_mode, 4},
    {"mirror_clamp", tt_addr_mode, 5},
    {"mirror_clamp_to_edge", tt_addr_mode, 6},
    {"bias", tt_bias, 0},
    {"target", tt_target, 0},
    {"map", tt_map, 0},
    {"type", tt_type, 0},
    {"1d", tt_1d, 0},
    {"2d", tt_2d, 0},
    {"3d", tt_3d, 0},
    {"nomips", tt_nomips, 0},
    {"noanisotropic", tt_noanisotropic, 0},
    {"aniso", tt_aniso, 0},
    {"nocompress", tt_nocompress, 0},
    {"trilinear", tt_trilinear, 0},
    {"border", tt_border, 0},
    {"black_border", tt_black_border, 0},
    {"usage", tt_usage, 0},
    {"data", tt_data, 0},
    {"default", tt_default, 0},
    {"tsnormal", tt_tsnormal, 0},
    {"ui", tt_ui, 0},
    {"projected", tt_projected, 0},
    {"mipgen", tt_mipgen, 0},
    {"normal", tt_normal, 0},
    {"alpha", tt_alpha, 0},
    {"alphaspec", tt_alphaspec, 0},
    {"distribute", tt_distribute, 0},
    {"pyramid", tt_pyramid, 0},
    {"area", tt_area, 0},
    {"sharpen", tt_sharpen, 0},
    {"color", tt_color, 0},
    {"fade", tt_fade, 0},
    {"cube", tt_cube, 0},
};

namespace {

// The extensions of an image name, after its last '.'; compared without
// regard to case.
constexpr const char* image_extensions[] = {"bmp", "dds", "hdr", "jpg", "lmp", "pcx",
                                            "png", "prt", "pvr", "tga", "vtx", "$$$"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// '#' and '/' belong here so that a name can start at a comment marker, and '$' so that the
// extension "$$$" lies inside the run.
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '#' || c == '$';
}

// Whether the three bytes at `p` are an image extension.
bool is_image_extension(const char* p) {
  for (const char* extension : image_extensions) {
    // lower() leaves '$' as it is, so "$$$" passes through the same comparison as the letters.
    if (lower(p[0]) == extension[0] && lower(p[1]) == extension[1] && lower(p[2]) == extension[2]) return true;
  }
  return false;
}

uint64_t sign_length(const char* p) { return *p == '+' || *p == '-' ? 1 : 0; }

uint64_t digits_length(const char* p) {
  uint64_t n = 0;
  while (is_digit(p[n])) ++n;
  return n;
}

// [+-]?[0-9]+
uint64_t match_integer(const char* p) {
  const uint64_t sign = sign_length(p);
  const uint64_t digits = digits_length(p + sign);
  // A sign alone is no integer: "-" gives 0, "-12" gives 1 + 2 = 3.
  return digits == 0 ? 0 : sign + digits;
}

// [+-]?[0-9]+\.[0-9]* | [+-]?\.[0-9]+
uint64_t match_real(const char* p) {
  const uint64_t sign = sign_length(p);
  const uint64_t whole = digits_length(p + sign);
  if (p[sign + whole] != '.') return 0;
  const uint64_t fraction = digits_length(p + sign + whole + 1);
  // A '.' needs a digit on at least one side. "-1." gives 1 + 1 + 1 + 0 = 3, ".5" gives 0 + 0 + 1
  // + 1 = 2.
  if (whole == 0 && fraction == 0) return 0;
  return sign + whole + 1 + fraction;
}

// "[A-Za-z][A-Za-z0-9]*"
uint64_t match_quoted_word(const char* p) {
  if (p[0] != '"' || !is_letter(p[1])) return 0;
  uint64_t n = 2;
  while (is_letter(p[n]) || is_digit(p[n])) ++n;
  // Without the closing quote nothing matches, so the '"' comes out as a single byte and scanning
  // resumes right behind it.
  return p[n] == '"' ? n + 1 : 0;
}

}  // namespace

texobj_scanner_t::texobj_scanner_t(const char* text, uint64_t length)
    : text_(text), end_(text + length), position_(text), token_start_(text) {}

string_dyn_t texobj_scanner_t::token_text() const {
  string_dyn_t text;
  text.assign_at(token_start_, 0, 0, token_length_);
  return text;
}

uint64_t texobj_scanner_t::match_keyword(const char* p, const texobj_keyword_t** keyword) const {
  uint64_t best = 0;
  for (const texobj_keyword_t& k : texobj_keywords) {
    // A keyword counts once its whole text has matched; the byte behind it is not tested, so
    // "clamps" still gives "clamp". "clamp_to_edge" beats "clamp" by 13 bytes to 5. `keyword` is
    // left alone when nothing matches.
    uint64_t n = 0;
    while (k.text[n] != '\0' && lower(p[n]) == k.text[n]) ++n;
    if (k.text[n] == '\0' && n > best) {
      best = n;
      *keyword = &k;
    }
  }
  return best;
}

// Every position inside one run of name characters shares the run's longest
// name end, so the run is measured once: a long run without an extension
// costs linear time, not quadratic.
uint64_t texobj_scanner_t::match_image_name(const char* p) {
  if (!is_name_char(*p)) return 0;
  if (run_start_ == nullptr || p < run_start_ || p >= run_end_) {
    run_start_ = p;
    run_end_ = p;
    while (is_name_char(*run_end_)) ++run_end_;
    // The longest name: at least one character, then '.' and an extension.
    run_name_end_ = nullptr;
    // Walks back from the run's end, so the first hit is the longest name. Five bytes is the
    // shortest name, as in "a.tga", and that bound also keeps e[-4] inside the run.
    for (const char* e = run_end_; e - run_start_ >= 5; --e) {
      if (e[-4] == '.' && is_image_extension(e - 3)) {
        run_name_end_ = e;
        break;
      }
    }
  }
  // run_name_end_ - 4 is the '.' before the extension, and at least one character must precede it.
  // In "a.tga" offset 0 gives 5, while offset 1, the '.' itself, gives 0.
  if (run_name_end_ == nullptr || run_name_end_ - 4 <= p) return 0;
  return uint64_t(run_name_end_ - p);
}

texobj_token_t texobj_scanner_t::next() {
  for (;;) {
    // position_ stays at the end, so later calls come back here. Whoever needs the number of the
    // last line must read line() before this call.
    if (position_ >= end_) {
      line_ = 1;
      token_start_ = end_;
      token_length_ = 0;
      return tt_end;
    }
    const char* p = position_;
    if (*p == ' ' || *p == '\t' || *p == '\r') {
      ++position_;
      continue;
    }
    if (*p == '\n') {
      ++line_;
      ++position_;
      continue;
    }

    // The longest match; a later rule wins only with a longer match.
    enum rule_t { keyword, integer, real, image_name, quoted_word, comment, single_byte };
    rule_t rule = single_byte;
    uint64_t length = 0;
    // Strictly greater, so on equal lengths the candidate offered first stays and the order of the
    // calls below is the order of the rules. For "2d.tga" the keyword offers 2, the integer 1 and
    // the image name 6, which wins.
    const auto consider = [&](rule_t candidate, uint64_t candidate_length) {
      if (candidate_length > length) {
        rule = candidate;
        length = candidate_length;
      }
    };
    const texobj_keyword_t* matched_keyword = nullptr;
    consider(keyword, match_keyword(p, &matched_keyword));
    consider(integer, match_integer(p));
    consider(real, match_real(p));
    consider(image_name, match_image_name(p));
    consider(quoted_word, match_quoted_word(p));
    consider(comment, p[0] == '#' ? 1 : p[0] == '/' && p[1] == '/' ? 2 : 0);
    // Makes the length at least 1, so the scanner moves on at a byte that no other rule knows.
    consider(single_byte, 1);

    // The line feed is consumed here, so it has to be counted here too. The loop tests end_ and
    // not for a zero byte, so a zero inside a comment does not cut it short.
    if (rule == comment) {
      while (position_ < end_ && *position_ != '\n') ++position_;
      if (position_ < end_) {
        ++line_;
        ++position_;
      }
      continue;
    }

    token_start_ = p;
    token_length_ = length;
    position_ = p + length;
    switch (rule) {
      case keyword:
        int_value = matched_keyword->value;
        return matched_keyword->token;
      case integer:
        int_value = texobj_integer_value(p, length);
        return tt_integer;
      case real:
        real_value = texobj_real_value(p, length);
        return tt_real;
      case image_name:
        return tt_image_name;
      case quoted_word:
        return tt_quoted_word;
      default:
        // The cast keeps bytes from 128 up positive where char is signed. A zero byte needs its
        // own token because 0 is tt_end.
        return *p == '\0' ? tt_zero_byte : texobj_token_t(static_cast<unsigned char>(*p));
    }
  }
}

int32_t texobj_integer_value(const char* text, uint64_t length) {
  uint64_t i = 0;
  bool negative = false;
  if (length > 0 && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // "010" is read in base 8 and gives 8; "08" stops at the 8 and gives 0.
  const int64_t base = i < length && text[i] == '0' ? 8 : 10;
  constexpr int64_t saturated = int64_t{1} << 32;  // beyond either limit
  int64_t value = 0;
  for (; i < length; ++i) {
    const int64_t digit = text[i] - '0';
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
    // Holding the value at 2^32 keeps the next multiplication far from the int64_t limits however
    // many digits follow, and it still lies beyond both 32-bit limits for the clamp below.
    if (value > saturated) value = saturated;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

float texobj_real_value(const char* text, uint64_t length) {
  const char* first = text;
  const char* last = text + length;
  // std::from_chars takes a leading '-' but not a '+'.
  if (first < last && *first == '+') ++first;
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large for a double when a digit before the point is not 0, else
    // too small: what the C library's conversion gives, infinity or zero.
    const bool negative = *first == '-';
    bool large = false;
    for (const char* p = first; p < last && *p != '.'; ++p) large = large || (*p >= '1' && *p <= '9');
    value = large ? HUGE_VAL : 0.0;
    if (negative) value = -value;
  }
  return float(value);  // rounds to nearest; beyond the float range: infinity
}

}  // namespace zarun
