#pragma once
// texobj_scanner_t: cuts a texture-object definition into tokens.
//
// At every position the longest match wins; between matches of the same
// length the earlier rule of this list:
//   1. the 48 keywords (texobj_keywords), without regard to case;
//   2. an integer: optional '+' or '-', decimal digits; a leading 0 makes the
//      digits octal and the value stops at the first digit that is not
//      octal; values beyond 32 bits are clamped to the nearest limit;
//   3. a real: optional sign, digits '.' digits-or-nothing, or '.' digits; no
//      exponent; read in double precision and kept as a float;
//   4. an image name: characters from letters, digits and "_-./#$", then '.'
//      and one of the extensions bmp dds hdr jpg lmp pcx png prt pvr tga vtx
//      (any case) or "$$$". So "2d.tga" is a name, not the keyword 2d;
//   5. a quoted word: '"', a letter, letters and digits, '"';
//   6. blanks (space, tab, carriage return) and line feeds, skipped; a line
//      feed counts a line;
//   7. a comment: "//" or "#" to the end of the line (its line feed is
//      counted). Only the marker takes part in the longest-match contest, so
//      an image name that starts at the marker ("#a.tga", "//a.tga") wins;
//   8. any other byte, returned as itself (a zero byte inside the text as
//      tt_zero_byte, which no statement accepts).
// At the end of the text the line counter goes back to 1 and tt_end is
// returned, with an empty token text, from then on.
//
// The text is scanned in place: the caller keeps `length` bytes followed by
// two zero bytes alive while the scanner works. An object per text; no
// process-wide state.

#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

enum texobj_token_t : int32_t {
  tt_end = 0,
  // 1 to 255: a single byte returned as itself ('{', ',' and '}' are the
  // only ones the grammar knows).
  tt_zero_byte = 256,
  tt_integer = 258,
  tt_real,
  tt_image_name,
  tt_quoted_word,  // no statement accepts it
  // Keywords.
  tt_filter,
  tt_nearest,
  tt_linear,
  tt_srgb,
  tt_color_space,
  tt_quality,
  tt_high,
  tt_low,
  tt_auto,
  tt_addr,
  tt_addr_mode,  // repeat, clamp, ...: the mode is the token's value
  tt_bias,
  tt_target,
  tt_map,
  tt_type,  // no statement accepts it
  tt_1d,
  tt_2d,
  tt_3d,
  tt_nomips,
  tt_noanisotropic,
  tt_aniso,
  tt_nocompress,
  tt_trilinear,
  tt_border,
  tt_black_border,
  tt_usage,
  tt_data,
  tt_default,
  tt_tsnormal,
  tt_ui,
  tt_projected,
  tt_mipgen,
  tt_normal,
  tt_alpha,
  tt_alphaspec,
  tt_distribute,
  tt_pyramid,
  tt_area,
  tt_sharpen,
  tt_color,
  tt_fade,
  tt_cube,
};

struct texobj_keyword_t {
  const char* text;  // lower case
  texobj_token_t token;
  int32_t value;  // the address mode of tt_addr_mode; 0 otherwise
};

inline constexpr uint32_t texobj_keyword_count = 48;
extern const texobj_keyword_t texobj_keywords[texobj_keyword_count];

class texobj_scanner_t {
 public:
  // `text` holds `length` bytes and then two zero bytes.
  texobj_scanner_t(const char* text, uint64_t length);

  // The next token.
  texobj_token_t next();

  // The line counter: 1 on the first line, back to 1 once the end was read.
  uint32_t line() const { return line_; }
  // The bytes of the last token returned (empty at the end).
  const char* token_start() const { return token_start_; }
  uint64_t token_length() const { return token_length_; }
  // The same as a text.
  string_dyn_t token_text() const;

  // Of the last integer: its 32-bit value. Of the last real: its value.
  // Of the last address-mode keyword: the mode.
  int32_t int_value = 0;
  float real_value = 0.0f;

 private:
  uint64_t match_keyword(const char* p, const texobj_keyword_t** keyword) const;
  uint64_t match_image_name(const char* p);

  const char* text_;
  const char* end_;
  const char* position_;
  const char* token_start_;
  uint64_t token_length_ = 0;
  uint32_t line_ = 1;
  // The run of image-name characters that holds the position, once looked at,
  // and where within it the longest image name ends (null: nowhere).
  const char* run_start_ = nullptr;
  const char* run_end_ = nullptr;
  const char* run_name_end_ = nullptr;
};

// The value of an integer token's text: sign, then decimal digits, or octal
// ones after a leading 0 up to the first digit that is not octal; clamped to
// the 32-bit range.
int32_t texobj_integer_value(const char* text, uint64_t length);

// The value of a real token's text (no exponent), read in double precision
// and rounded to a float.
float texobj_real_value(const char* text, uint64_t length);

}  // namespace zarun
