#pragma once
// text_parse_context_t: what a text reader knows while it checks one file,
// and how it reports what it finds (lexdup's strict readers, and every
// recovering parser, recovering_parser.h).
//
// Every report is one error message "[source] file(line): text suffix" where
// the suffix names the unit type and the attribute being read. A report sets
// the error flag even while printing is switched off (after an error the
// grammar recovered from), so a file with any problem fails.

#include <cstdarg>
#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

struct text_parse_context_t {
  text_parse_context_t(const char* source, const char* file);

  // Sets the error flag; prints the message at `line` when reporting is on.
  void report_parse_error(uint32_t line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void report_parse_error_v(uint32_t line, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
  // report_parse_error at the current line, unless something was reported
  // at that line already.
  void report_once_per_line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // report_parse_error with an explicit line.
  void report_at(uint32_t line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  uint32_t max_component_length = 12;
  uint32_t max_component_count = 10;
  uint32_t line = 1;
  uint32_t last_reported_line = 0xFFFFFFFFu;
  string_dyn_t file_name;
  string_dyn_t source_name;
  uint8_t reporting = 1;
  uint8_t error = 0;
  string_local_t<256> unit_type_name;
  string_local_t<256> attribute_name;
};

}  // namespace zarun
