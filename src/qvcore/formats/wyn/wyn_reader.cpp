/*
 * Turns the scanner's tokens into fields, values and the file header by recursive descent. The
 * matching methods work through one buffered token: peek fills it, take empties it, and accept and
 * expect build on those two. Number and string values stay in the scanner, so a method matches its
 * token first and fetches the value before looking any further. Failure travels as a false result
 * up through short-circuited conditions, so the first mismatch ends the reading.
 */
#include "qvcore/formats/wyn/wyn_reader.h"

#include <bit>

namespace zarun {
namespace {

constexpr uint32_t max_reals = 16;    // a FLOAT4X4 value
constexpr uint32_t max_integers = 3;  // a triangle

bool valid_real_count(uint32_t count) { return (count >= 1 && count <= 6) || count == max_reals; }

}  // namespace

// No keyword yields wyn_value_triangle, so that type comes only from a written value, not from a
// declared one.
uint32_t wyn_type_of_keyword(uint32_t token) {
  switch (token) {
    case wyn_kw_float: return wyn_value_float;
    case wyn_kw_float2: return wyn_value_float2;
    case wyn_kw_float3: return wyn_value_float3;
    case wyn_kw_float4: return wyn_value_float4;
    case wyn_kw_float5: return wyn_value_float5;
    case wyn_kw_float6: return wyn_value_float6;
    case wyn_kw_int: return wyn_value_int;
    case wyn_kw_int2: return wyn_value_int2;
    case wyn_kw_float4x4: return wyn_value_float4x4;
    case wyn_kw_quaternion: return wyn_value_quaternion;
    case wyn_kw_string: return wyn_value_string;
    default: return wyn_value_none;
  }
}

uint32_t wyn_reader_t::peek() {
  // Repeated looks return the buffered token without moving the scanner. A fresh look moves it,
  // and may replace the value of the token matched before.
  if (!have_next_) {
    next_ = scanner_.next();
    have_next_ = true;
  }
  return next_;
}

void wyn_reader_t::take() {
  // Makes sure there is a token to drop when nobody has looked yet; without it, the call would
  // consume nothing.
  peek();
  have_next_ = false;
}

bool wyn_reader_t::accept(uint32_t token) {
  // A mismatch leaves the token buffered, so the caller can try another alternative on it.
  if (peek() != token) return false;
  take();
  return true;
}

bool wyn_reader_t::expect(uint32_t token) { return accept(token) || syntax_error(); }

bool wyn_reader_t::fail(const char* message) {
  state_.reporter.report(message);
  return false;
}

bool wyn_reader_t::integer(uint32_t& out) {
  if (!expect(wyn_token_integer)) return false;
  out = scanner_.integer_value();
  return true;
}

bool wyn_reader_t::real(float& out) {
  if (!expect(wyn_token_real)) return false;
  out = scanner_.real_value();
  return true;
}

bool wyn_reader_t::real_or_integer(float& out) {
  if (accept(wyn_token_integer)) {
    // The inner cast restores the sign: the pattern 0xFFFFFFFF becomes -1 and then -1.0f, where a
    // direct conversion would give about 4.29e9.
    out = static_cast<float>(static_cast<int32_t>(scanner_.integer_value()));
    return true;
  }
  return real(out);
}

bool wyn_reader_t::string(mstring_t& out) {
  if (!expect(wyn_token_string)) return false;
  out = scanner_.string_value();
  return true;
}

bool wyn_reader_t::long_string(mstring_t& out) {
  if (!expect(wyn_token_long_string)) return false;
  out = scanner_.string_value();
  return true;
}

bool wyn_reader_t::field_integer(uint32_t keyword, uint32_t& out) {
  // The chain stops at the first mismatch, so one message is reported and `out` is written only
  // after all three tokens have matched.
  return expect(keyword) && expect(wyn_token_colon) && integer(out);
}

bool wyn_reader_t::field_real(uint32_t keyword, float& out) {
  return expect(keyword) && expect(wyn_token_colon) && real(out);
}

bool wyn_reader_t::field_real_or_integer(uint32_t keyword, float& out) {
  return expect(keyword) && expect(wyn_token_colon) && real_or_integer(out);
}

bool wyn_reader_t::field_string(uint32_t keyword, mstring_t& out) {
  return expect(keyword) && expect(wyn_token_colon) && string(out);
}

bool wyn_reader_t::field_long_string(uint32_t keyword, mstring_t& out) {
  return expect(keyword) && expect(wyn_token_colon) && long_string(out);
}

bool wyn_reader_t::field_vector(uint32_t keyword, float* out, uint32_t count) {
  return expect(keyword) && expect(wyn_token_colon) && vector(out, count);
}

bool wyn_reader_t::field_type(uint32_t keyword, uint32_t& type) {
  if (!expect(keyword) || !expect(wyn_token_colon)) return false;
  // Looking is enough here: an unknown keyword is already the scanner's latest token, so the
  // message names it.
  type = wyn_type_of_keyword(peek());
  if (type == wyn_value_none) return syntax_error();
  take();
  return true;
}

// On failure `out` may already hold the leading elements; reading "(1.0 2.0)" with a count of 3
// sets two of them and fails at the `)`.
bool wyn_reader_t::vector(float* out, uint32_t count) {
  if (!expect(wyn_token_open_paren)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!real(out[i])) return false;
  }
  return expect(wyn_token_close_paren);
}

bool wyn_reader_t::value(wyn_value_t& out) {
  if (!expect(wyn_token_open_paren)) return false;
  const uint32_t first = peek();
  if (first == wyn_token_real) {
    float reals[max_reals];
    uint32_t count = 0;
    // The count is tested before the look-ahead, so the array cannot overflow and nothing is
    // scanned past a sixteenth real here. A seventeenth is refused by the match of `)` below.
    while (count < max_reals && peek() == wyn_token_real) {
      take();
      reals[count++] = scanner_.real_value();
    }
    // Seven to fifteen reals are no form: whatever follows them is wrong.
    if (!valid_real_count(count)) return syntax_error();
    if (!expect(wyn_token_close_paren)) return false;
    wyn_value_from_reals(out, reals, count);
    return true;
  }
  if (first == wyn_token_integer) {
    uint32_t integers[max_integers];
    uint32_t count = 0;
    // As with the reals, a fourth integer stays unread by the loop and fails as a missing `)`.
    while (count < max_integers && peek() == wyn_token_integer) {
      take();
      integers[count++] = scanner_.integer_value();
    }
    if (!expect(wyn_token_close_paren)) return false;
    wyn_value_from_integers(out, integers, count);
    return true;
  }
  if (first == wyn_token_string) {
    take();
    wyn_value_from_string(out, scanner_.string_value());
    return expect(wyn_token_close_paren);
  }
  return syntax_error();
}

bool wyn_reader_t::values_of_kind(uint32_t kind, uint32_t count, uint32_t* words) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!expect(kind)) return false;
    // Reals travel as their bit patterns, 1.0f as 0x3F800000, so one loop and one buffer type
    // serve both kinds.
    words[i] = kind == wyn_token_real ? std::bit_cast<uint32_t>(scanner_.real_value()) : scanner_.integer_value();
  }
  return true;
}

bool wyn_reader_t::value_like(wyn_value_t& out, const wyn_value_t& like) {
  if (!expect(wyn_token_open_paren)) return false;
  switch (like.type) {
    case wyn_value_string:
      if (!expect(wyn_token_string)) return false;
      wyn_value_from_string(out, scanner_.string_value());
      break;
    case wyn_value_int:
    case wyn_value_int2:
    case wyn_value_triangle: {
      uint32_t integers[max_integers];
      // Elements are four bytes wide, so a size of 8 demands two integers: one alone fails at the
      // INTEGER match, a third at the `)`.
      const uint32_t count = uint32_t(like.size / 4);
      if (!values_of_kind(wyn_token_integer, count, integers)) return false;
      wyn_value_from_integers(out, integers, count);
      break;
    }
    default: {
      uint32_t words[max_reals];
      const uint32_t count = uint32_t(like.size / 4);
      // The bound is tested before the call because values_of_kind writes `count` words without
      // knowing the array's size.
      if (count > max_reals || !values_of_kind(wyn_token_real, count, words)) return false;
      float reals[max_reals];
      for (uint32_t i = 0; i < count; ++i) reals[i] = std::bit_cast<float>(words[i]);
      // A matrix is stored transposed; its reals are read in written order.
      wyn_value_from_reals(out, reals, count);
      break;
    }
  }
  return expect(wyn_token_close_paren);
}

bool wyn_reader_t::header(wyn_header_t*& root_header, uint32_t version, bool mismatch_fails) {
  if (!expect(wyn_kw_header) || !expect(wyn_token_open_brace)) return false;
  // The owner list holds the node from here on, so the early returns below need not free it.
  wyn_header_t* made = make<wyn_header_t>();
  if (made == nullptr) return false;
  wyn_header_t& header = *made;
  if (
      !field_integer(wyn_kw_format_version, header.format_version) || !field_string(wyn_kw_source, header.source) ||
      !field_string(wyn_kw_type, header.type) || !field_string(wyn_kw_name, header.name)) {
    return false;
  }
  // Dependencies are read and dropped.
  wyn_text_t dependency;
  // The loop accepts no entries at all, and the token that ends it stays buffered for the `}`
  // match.
  while (peek() == wyn_kw_dependency) {
    if (!field_string(wyn_kw_dependency, dependency)) return false;
  }
  if (!expect(wyn_token_close_brace)) return false;
  // Set before the version check, so the caller has the header even when a mismatch makes this
  // call fail.
  root_header = made;
  if (header.format_version != version) {
    // The result is ignored on purpose: the mismatch is reported in both modes, and
    // `mismatch_fails` alone decides whether parsing goes on.
    fail("unsupported FormatVersion");
    if (mismatch_fails) return false;
  }
  return true;
}

}  // namespace zarun
