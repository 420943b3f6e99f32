#pragma once
// mat_text_scanner_t: the scanner of the material-text reader.
//
// Splits a runtime material text into keywords, numbers, names, strings and
// punctuation. Every keyword and name it reads becomes the context's
// attribute name, which the reports of the reader carry as their suffix.
// Problems are reported through the parse context; the context's line counter
// advances for every line feed consumed. The text is not owned.

#include <cstddef>
#include <cstdint>

#include "qvcore/parsing/text_parse_context.h"

namespace zarun {

// Token kinds: the single characters ',' ':' '[' ']' '{' '}' stand for
// themselves.
enum mat_text_token_t : int32_t {
  mt_end = 0,
  mt_material = 256,
  mt_effect,
  mt_aux,
  mt_color,
  mt_texture,
  mt_texture_name,
  mt_integer,
  mt_real,
  mt_name,
  mt_string,
};

class mat_text_scanner_t {
 public:
  mat_text_scanner_t(text_parse_context_t& context, const char* text, size_t size);

  // The next token; mt_end from the end of the text on.
  int32_t next();

  // Of the last integer: whether its text begins with '-', and its line.
  bool negative = false;
  uint32_t token_line = 1;

 private:
  text_parse_context_t& context_;
  const char* text_;
  size_t size_;
  size_t position_ = 0;
  // No line feed follows this position (known once a search failed).
  size_t last_line_start_ = SIZE_MAX;
};

}  // namespace zarun
