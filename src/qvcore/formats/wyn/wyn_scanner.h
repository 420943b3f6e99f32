#pragma once
// wyn_scanner_t: cuts the bytes of an intermediate model text file into the
// family's tokens (wyn_tokens.h), keeping the line counter that every message
// of a parse prints.
//
// A scanner is an object: one per parse, nothing shared between parses or
// threads. It reads the caller's buffer in place (the file's bytes followed
// by two NUL bytes); the current token text is a view into that buffer, so
// the buffer must outlive the scan. Long-string texts live in the scanner's
// pool until `reset` (or the scanner's destruction).
//
// Rules, tried at every position; the longest match wins, and on a tie the
// earlier rule:
//   1 line feed: the line counter grows     2 blanks, tabs, CRs: skipped
//   3 '#' to the end of the line: comment (its line feed counts)
//   4 ':' '{' '}' '(' ')'                    5 a keyword, any case
//   6 0x / 0X hex digits: INTEGER            7 0 octal digits: INTEGER
//   8 [-]digits: INTEGER                     9 '$' 8 hex digits: REAL (bytes reversed)
//  10 '&' 8 hex digits: REAL (bits)         11 [-]d.d [exponent] [f|F]: REAL
//  12 [-]d exponent [f|F]: REAL             13 '"': STRING   14 '"""': LONGSTRING
//  15 any other byte: "unknown token" reported, byte skipped
//
// Messages go through msg_error as "<file name>:<line>: <text>".

#include <cstdint>
#include <string_view>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

class wyn_scanner_t {
 public:
  // `begin` with this start token queues none.
  static constexpr int32_t no_start_token = -1;
  // A STRING value holds at most this many bytes including its NUL.
  static constexpr uint32_t string_buffer_size = 256;

  wyn_scanner_t() = default;
  wyn_scanner_t(const wyn_scanner_t&) = delete;
  wyn_scanner_t& operator=(const wyn_scanner_t&) = delete;
  ~wyn_scanner_t() = default;

  // Starts a scan of `length` bytes at `buffer`, which must be followed by
  // two NUL bytes (buffer[length] and buffer[length + 1]). `file_name` is
  // copied and prefixes every message. A start token of 262 to 267 (or any
  // value >= 0) is returned by the first `next`, before the file's first
  // byte is looked at, even for an empty file. The line counter becomes 1.
  // Anything left of an earlier scan is reset first.
  void begin(const char* buffer, uint64_t length, const char* file_name, int32_t start_token);

  // The next token number (wyn_token_t). At the end of the bytes, and from
  // then on, 0. A bad hexadecimal real or an unterminated string is reported
  // and also ends the input (0), with the token text left at that match.
  uint32_t next();

  // The bytes of the last match: a keyword, number or punctuation as
  // written, `"` for a STRING, `"""` for a LONGSTRING, empty for a start
  // token and at the end of input (except as said at `next`).
  std::string_view text() const { return text_; }
  // True once an unterminated string or a bad hexadecimal number ended the
  // input early: the file is broken even where the frame was complete.
  bool stopped() const { return stopped_; }
  // The value of the last token: the NUL-terminated text of a STRING (at
  // most 255 bytes) or of a LONGSTRING (any length, valid until `reset`); the
  // 32-bit pattern of an INTEGER; the float of a REAL. Undefined for other
  // tokens.
  const char* string_value() const { return string_value_; }
  uint32_t integer_value() const { return integer_; }
  float real_value() const { return real_; }

  // The line counter: 1 at the start, plus every line feed passed outside
  // strings (a comment's own line feed included).
  int32_t line() const { return line_; }
  // Bytes of the input not yet read.
  uint64_t bytes_left() const { return static_cast<uint64_t>(end_ - position_); }
  const char* file_name() const { return file_name_.c_str(); }

  // Forgets the input and the pending start token, sets the line counter to
  // 1 and frees every long-string text.
  void reset();

 private:
  uint32_t end_of_input();
  uint32_t stop_input(const char* match, uint64_t match_length);
  uint32_t scan_number();
  uint32_t scan_hex_real();
  uint32_t scan_string();
  uint32_t scan_long_string();
  void unknown_character();

  const char* position_ = nullptr;
  const char* end_ = nullptr;
  int32_t line_ = 1;
  int32_t start_token_ = no_start_token;
  bool stopped_ = false;
  std::string_view text_;
  string_dyn_t file_name_;

  const char* string_value_ = string_;
  uint32_t integer_ = 0;
  float real_ = 0.0f;
  char string_[string_buffer_size] = {};
  string_dyn_t long_accumulator_;
  array_dyn_t<string_dyn_t> long_strings_;
};

}  // namespace zarun
