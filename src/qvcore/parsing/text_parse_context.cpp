/*
 * Turns a parse problem into one error message: the variadic methods pass their arguments to
 * report_parse_error_v, which sets the error flag, formats the text and picks the suffix.
 */
#include "qvcore/parsing/text_parse_context.h"

#include "qvcore/messages/messages.h"

namespace zarun {

text_parse_context_t::text_parse_context_t(const char* source, const char* file)
    : file_name(file), source_name(source) {}

void text_parse_context_t::report_parse_error_v(uint32_t at_line, const char* fmt, va_list args) {
  error = 1;
  if (reporting == 0) return;
  string_dyn_t text(fmt, args);
  string_dyn_t suffix;
  // An empty unit type selects the attribute form even when the attribute is empty too, which
  // gives " (attribute: )".
  if (unit_type_name.length() == 0) {
    suffix.format(" (attribute: %s)", attribute_name.c_str());
  } else if (attribute_name.length() != 0) {
    suffix.format(" (unit type: %s, attribute %s)", unit_type_name.c_str(), attribute_name.c_str());
  } else {
    suffix.format(" (unit type: %s)", unit_type_name.c_str());
  }
  msg_error("[%s] %s(%u): %s%s", source_name.c_str(), file_name.c_str(), at_line, text.c_str(), suffix.c_str());
}

void text_parse_context_t::report_parse_error(uint32_t at_line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report_parse_error_v(at_line, fmt, args);
  va_end(args);
}

void text_parse_context_t::report_once_per_line(const char* fmt, ...) {
  if (line == last_reported_line) return;
  va_list args;
  va_start(args, fmt);
  report_parse_error_v(line, fmt, args);
  va_end(args);
  // Recorded even while reporting is 0, so a muted report uses up its line; report_at leaves this
  // field alone and so never silences a later call here.
  last_reported_line = line;
}

void text_parse_context_t::report_at(uint32_t at_line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report_parse_error_v(at_line, fmt, args);
  va_end(args);
}

}  // namespace zarun
