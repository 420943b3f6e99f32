#include "mat_text.h"

#include "qvcore/parsing/recovering_parser.h"
#include "qvcore/parsing/text_parse_context.h"
#include "mat_text_scanner.h"
#include "text_file_check.h"

namespace zarun {

namespace {

// A recursive-descent reading of the grammar below that behaves like an
// LALR(1) parser with error recovery (see the strict unit reader for why):
//
//   file     : header '{' items '}' | header <missing {> items '}' | error '}'
//   header   : MATERIAL colon STRING | EFFECT colon STRING
//   item     : AUX index? colon value | COLOR index? colon value
//            | TEXTURE_NAME index? colon STRING | TEXTURE index colon STRING
//            | TEXTURE colon STRING ('{' (NAME colon (value | STRING | NAME))* '}')?
//            | NAME colon (value | STRING) | error ':' value
//   colon    : ':' | <missing :>
//   index    : '[' INTEGER ']' | '[' ']'
//   value    : number | '{' number (',' number){1,3} '}'
//
// A missing colon, brace or index is reported and the parse goes on.
class mat_text_parser_t : recovering_parser_t<mat_text_scanner_t> {
 public:
  mat_text_parser_t(text_parse_context_t& context, mat_text_scanner_t& scanner)
      : recovering_parser_t(context, scanner,
                            "syntax error.  Most likely missing '{', '}', '[', ']', ',' or attribute value.", mt_end) {}

  bool parse_file();

 private:
  void parse_colon();
  bool parse_index();
  bool parse_number();
  bool parse_value();
  bool parse_item();
  bool parse_material();
};

void mat_text_parser_t::parse_colon() {
  if (peek() == ':') {
    shift();
  } else {
    context_.report_once_per_line("Missing ':'");
  }
}

// '[' is the lookahead.
bool mat_text_parser_t::parse_index() {
  shift();
  const int32_t t = peek();
  if (t == ']') {
    shift();
    context_.report_once_per_line("Missing attribute index");
    return true;
  }
  if (t != mt_integer) return syntax_error();
  const bool negative = scanner_.negative;
  const uint32_t line = scanner_.token_line;
  shift();
  if (!expect(']')) return false;
  if (negative) context_.report_at(line, "Negative integer as index");
  return true;
}

bool mat_text_parser_t::parse_number() {
  const int32_t t = peek();
  if (t != mt_integer && t != mt_real) return syntax_error();
  shift();
  return true;
}

bool mat_text_parser_t::parse_value() {
  if (peek() != '{') return parse_number();
  shift();
  if (!parse_number() || !expect(',') || !parse_number()) return false;
  for (uint32_t i = 0; i < 2; ++i) {
    if (peek() == '}') break;
    if (!expect(',') || !parse_number()) return false;
  }
  return expect('}');
}

// An item whose first token is the lookahead. Fails on a syntax error.
bool mat_text_parser_t::parse_item() {
  const int32_t kind = peek();
  shift();
  switch (kind) {
    case mt_aux:
    case mt_color:
      if (peek() == '[' && !parse_index()) return false;
      parse_colon();
      return parse_value();
    case mt_texture_name:
      if (peek() == '[' && !parse_index()) return false;
      parse_colon();
      return expect(mt_string);
    case mt_texture:
      if (peek() == '[') {
        if (!parse_index()) return false;
        parse_colon();
        return expect(mt_string);
      }
      parse_colon();
      if (!expect(mt_string)) return false;
      if (peek() != '{') return true;
      shift();
      for (;;) {
        const int32_t t = peek();
        if (t == '}') {
          shift();
          return true;
        }
        if (t != mt_name) return syntax_error();
        shift();
        parse_colon();
        const int32_t v = peek();
        if (v == mt_name || v == mt_string) {
          shift();
        } else if (!parse_value()) {
          return false;
        }
      }
    default:  // mt_name
      parse_colon();
      if (peek() == mt_string) {
        shift();
        return true;
      }
      return parse_value();
  }
}

// A material whose header keyword is the lookahead. Fails on a syntax error
// that was not recovered inside its items.
bool mat_text_parser_t::parse_material() {
  shift();
  parse_colon();
  if (!expect(mt_string)) return false;
  if (peek() == '{') {
    shift();
  } else {
    context_.report_once_per_line("Missing '{'");
  }
  for (;;) {
    const int32_t t = peek();
    if (t == '}') {
      shift();
      return true;
    }
    const bool starts_item =
        t == mt_aux || t == mt_color || t == mt_texture_name || t == mt_texture || t == mt_name;
    if (starts_item ? parse_item() : syntax_error()) continue;
    // Items resume after the next colon and its value.
    for (;;) {
      if (aborted_) return false;
      if (peek() == ':') {
        shift();
        if (parse_value()) break;
        continue;
      }
      syntax_error();
    }
  }
}

bool mat_text_parser_t::parse_file() {
  const int32_t t = peek();
  bool ok = (t == mt_material || t == mt_effect) ? parse_material() : syntax_error();
  for (;;) {
    if (aborted_) return false;
    if (ok) {
      if (peek() == mt_end) return true;
      syntax_error();
      if (aborted_) return false;
    }
    // The material's error alternative: tokens are dropped up to a closing
    // brace.
    while (peek() != '}') {
      syntax_error();
      if (aborted_) return false;
    }
    shift();
    ok = true;
  }
}

}  // namespace

bool check_mat_text(const char* source_name, const char* file_name, const char* text, size_t size) {
  text_parse_context_t context(source_name, file_name);
  mat_text_scanner_t scanner(context, text, size);
  mat_text_parser_t parser(context, scanner);
  const bool accepted = parser.parse_file();
  return accepted && context.error == 0;
}

bool read_mat_text(const char* source_name, const char* file_name, file_t* text) {
  return check_text_file(source_name, file_name, text, check_mat_text, text_read_report_t::with_source);
}

}  // namespace zarun
