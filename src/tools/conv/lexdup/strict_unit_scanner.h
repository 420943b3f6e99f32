#pragma once
// strict_unit_scanner_t: the scanner of the strict text unit reader.
//
// Splits a text unit file into tokens for the strict grammar. It starts in
// the beginning state (file magic or a hint that the text holds units), then
// reads the main state, with strings, "/*" comments and "@" directives in
// states of their own. Problems it finds are reported through the parse
// context; it advances the context's line counter for every line feed it
// consumes. The text is not owned and must outlive the scanner.

#include <cstddef>
#include <cstdint>

#include "qvcore/strings/mstring.h"
#include "qvcore/parsing/text_parse_context.h"

namespace zarun {

// Token kinds: the single characters '{' '}' '[' ']' ':' ',' ';' '(' ')'
// stand for themselves.
enum strict_unit_token_t : int32_t {
  su_end = 0,
  su_file_magic = 256,
  su_brace_hint,
  su_dec_int,
  su_int,
  su_signed_int,
  su_floating_point,
  su_name,
  su_namespace_class,
  su_token,
  su_string,
};

class strict_unit_scanner_t {
 public:
  strict_unit_scanner_t(text_parse_context_t& context, const char* text, size_t size);

  // The next token; its text (decoded contents for strings), cut to 255
  // characters, is in `value`. After su_end every call answers su_end.
  int32_t next();

  string_local_t<256> value;

 private:
  enum state_t { state_beginning, state_main, state_finished };

  int32_t scan_beginning();
  int32_t scan_string();
  // False when the text ended inside the directive.
  bool scan_directive();
  size_t match_word_token(size_t at, int32_t& kind) const;
  void set_value(size_t from, size_t count);
  int32_t finish();

  text_parse_context_t& context_;
  const char* text_;
  size_t size_;
  size_t position_ = 0;
  // No line feed follows this position (known once a search failed).
  size_t last_line_start_ = SIZE_MAX;
  state_t state_ = state_beginning;
};

}  // namespace zarun
