#pragma once
// The frame of a recursive-descent parser that recovers from syntax errors
// the way an LALR(1) parser with error recovery does, so that a reader
// reports the same problems, in the same order and at the same lines, as a
// generated parser of its grammar would.
//
// A reader derives its parser from recovering_parser_t<its scanner> and
// writes one function per rule. The scanner is an object over a memory
// buffer (no process-wide state) whose `int32_t next()` returns the next
// token's kind, `end_kind` at the end of the text. Lookahead is read only
// where a rule needs it to decide (peek), and a token is consumed by shift.
// After a syntax error the rules resume at the innermost place where an error
// alternative may begin; a new syntax error is reported only once three
// tokens have been shifted since the last one, and an error at the end of
// the text during recovery ends the parse (aborted_).

#include <cstdint>

#include "qvcore/parsing/text_parse_context.h"

namespace zarun {

template <typename scanner_t>
class recovering_parser_t {
 protected:
  // `syntax_error_text` is the report of a syntax error (once per line);
  // `end_kind` the scanner's kind for the end of the text.
  recovering_parser_t(text_parse_context_t& context, scanner_t& scanner, const char* syntax_error_text,
                      int32_t end_kind)
      : context_(context), scanner_(scanner), syntax_error_text_(syntax_error_text), end_kind_(end_kind) {}

  int32_t peek() {
    if (lookahead_ < 0) lookahead_ = scanner_.next();
    return lookahead_;
  }
  void shift() {
    lookahead_ = -1;
    if (error_status_ > 0) --error_status_;
  }
  // A syntax error at the lookahead. Always false.
  bool syntax_error() {
    if (error_status_ == 0) context_.report_once_per_line("%s", syntax_error_text_);
    if (error_status_ == 3) {
      // Still recovering from the last error: drop the lookahead, or give up
      // at the end of the text.
      if (lookahead_ == end_kind_) {
        aborted_ = true;
      } else {
        lookahead_ = -1;
      }
    }
    error_status_ = 3;
    return false;
  }
  // Shifts a token of `kind`; a syntax error (false) for any other.
  bool expect(int32_t kind) {
    if (peek() != kind) return syntax_error();
    shift();
    return true;
  }

  text_parse_context_t& context_;
  scanner_t& scanner_;
  int32_t lookahead_ = -1;
  uint32_t error_status_ = 0;  // tokens still to shift before a new error is reported
  bool aborted_ = false;

 private:
  const char* syntax_error_text_;
  int32_t end_kind_;
};

}  // namespace zarun
