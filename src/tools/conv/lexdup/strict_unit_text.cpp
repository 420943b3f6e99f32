#include "strict_unit_text.h"

#include <cstring>

#include "qvcore/parsing/recovering_parser.h"
#include "qvcore/parsing/text_parse_context.h"
#include "strict_unit_scanner.h"
#include "text_file_check.h"

namespace zarun {

namespace {

// A recursive-descent reading of the grammar below that behaves like an
// LALR(1) parser with error recovery, because the messages (their order,
// their lines and the names in their suffixes) depend on when the parser
// reduces and which tokens it drops:
//
//   file        : (empty) | MAGIC '{' units0 '}' | MAGIC <missing {> units0 '}'
//               | BRACE_HINT units | attributes | error
//   unit        : classname ':' token '{' attributes0 '}'
//               | classname <missing :> token '{' attributes0 '}'
//               | classname ':' token <missing {> attributes0 '}' | error '}'
//   attribute   : attribute_name ':' expression | error ':' expression
//   expression  : single token | vector2 | vector3 | vector4 | quaternion
//               | compound | error
//
// Lookahead is read only where the parser needs it to decide, and a reduction
// that needs no decision happens before the next token is read. After a
// syntax error the parser resumes at the innermost place where an error
// alternative may begin; tokens that cannot follow there are dropped. A new
// syntax error is reported only once three tokens have been shifted since the
// last one; an error at the end of the text during recovery ends the parse.
class strict_unit_parser_t : recovering_parser_t<strict_unit_scanner_t> {
 public:
  strict_unit_parser_t(text_parse_context_t& context, strict_unit_scanner_t& scanner)
      : recovering_parser_t(context, scanner,
                            "syntax error. Most likely missing '}', '[', ']', ':', attribute value or quote(\") error",
                            su_end) {}

  // True when the grammar accepted the text (problems may still have been
  // reported).
  bool parse_file();

 private:
  bool parse_top_attributes();
  bool recover_to_attribute_colon();
  bool parse_attribute();
  bool parse_expression();
  bool parse_parenthesised();
  bool parse_numeric();
  bool parse_quaternion_rest();
  bool parse_vector_after_open(uint32_t count);
  bool parse_units(bool closed_by_brace);
  bool parse_unit();
  bool parse_unit_body(bool counts_as_complete);
  void check_unit_name(int32_t kind);

  static bool is_numeric(int32_t kind) {
    return kind == su_dec_int || kind == su_int || kind == su_signed_int || kind == su_floating_point;
  }
};

bool strict_unit_parser_t::parse_numeric() {
  if (!is_numeric(peek())) return syntax_error();
  shift();
  return true;
}

// After "( numeric ;".
bool strict_unit_parser_t::parse_quaternion_rest() {
  return parse_numeric() && expect(',') && parse_numeric() && expect(',') && parse_numeric() && expect(')');
}

// After "(": `count` numbers separated by commas and ')'.
bool strict_unit_parser_t::parse_vector_after_open(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && !expect(',')) return false;
    if (!parse_numeric()) return false;
  }
  return expect(')');
}

// An expression that begins with '(' (the lookahead).
bool strict_unit_parser_t::parse_parenthesised() {
  shift();
  if (!parse_numeric()) return false;
  int32_t t = peek();
  if (t == ';') {
    shift();
    return parse_quaternion_rest();
  }
  if (t != ',') return syntax_error();
  shift();
  if (!parse_numeric()) return false;
  t = peek();
  if (t == ')') {
    shift();
    return true;  // vector2
  }
  if (t != ',') return syntax_error();
  shift();
  if (!parse_numeric()) return false;
  t = peek();
  if (t == ')') {
    shift();
    // vector3, maybe followed by a number, a vector3 and / or a quaternion.
    t = peek();
    if (is_numeric(t)) {
      shift();
      if (peek() != '(') return true;
      shift();
      if (!parse_numeric() || !expect(';')) return false;
      return parse_quaternion_rest();
    }
    if (t != '(') return true;
    shift();
    if (!parse_numeric()) return false;
    t = peek();
    if (t == ';') {
      shift();
      return parse_quaternion_rest();
    }
    if (t != ',') return syntax_error();
    shift();
    if (!parse_numeric() || !expect(',') || !parse_numeric() || !expect(')')) return false;
    if (peek() != '(') return true;
    shift();
    if (!parse_numeric() || !expect(';')) return false;
    return parse_quaternion_rest();
  }
  if (t != ',') return syntax_error();
  shift();
  if (!parse_numeric() || !expect(')')) return false;
  // vector4, or four of them.
  if (peek() != '(') return true;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!expect('(') || !parse_vector_after_open(4)) return false;
  }
  return true;
}

// An expression; an error inside it is taken as the error alternative, so
// this fails only when the parse was abandoned.
bool strict_unit_parser_t::parse_expression() {
  const int32_t t = peek();
  bool ok;
  if (t == su_string || t == su_token || t == su_name || is_numeric(t)) {
    shift();
    ok = true;
  } else if (t == '(') {
    ok = parse_parenthesised();
  } else {
    ok = syntax_error();
  }
  return ok || !aborted_;
}

// An attribute whose name (TK_NAME) is the lookahead. Fails on a syntax error
// before its colon.
bool strict_unit_parser_t::parse_attribute() {
  shift();
  string_local_t<256> name;
  name.assign(scanner_.value);
  if (peek() == '[') {
    shift();
    if (peek() == su_dec_int) {
      shift();
      if (!expect(']')) return false;
    } else if (!expect(']')) {
      return false;
    }
    context_.attribute_name.format("%s[]", name.c_str());
    peek();
  } else {
    context_.attribute_name.assign(name);
  }
  if (!expect(':')) return false;
  if (!parse_expression()) return false;
  context_.reporting = 1;
  return true;
}

// After a syntax error where an attribute may begin: tokens are dropped up to
// a colon, which continues the attribute's error alternative. Fails when the
// text ended.
bool strict_unit_parser_t::recover_to_attribute_colon() {
  for (;;) {
    if (peek() == ':') {
      shift();
      if (!parse_expression()) return false;
      context_.reporting = 0;
      return true;
    }
    syntax_error();
    if (aborted_) return false;
  }
}

// Attributes outside any unit, after the first one.
bool strict_unit_parser_t::parse_top_attributes() {
  for (;;) {
    const int32_t t = peek();
    if (t == su_end) return true;
    if (t == su_name ? parse_attribute() : syntax_error()) continue;
    if (aborted_ || !recover_to_attribute_colon()) return false;
  }
}

void strict_unit_parser_t::check_unit_name(int32_t kind) {
  const char* text = scanner_.value.c_str();
  const uint32_t max_length = context_.max_component_length;
  if (kind == su_name || kind == su_dec_int || kind == su_int) {
    if (std::strlen(text) > max_length) {
      context_.report_once_per_line("Token component longer than %u characters", max_length);
    }
    return;
  }
  size_t length = std::strlen(text);
  if (kind == su_token) {
    if (length > 0 && text[0] == '"') {
      ++text;
      --length;
    }
    if (length > 0 && text[length - 1] == '"') --length;
    uint32_t components = 0;
    for (size_t i = 0; i < length;) {
      if (text[i] == '.') {
        ++i;
        continue;
      }
      ++components;
      while (i < length && text[i] != '.') ++i;
    }
    if (components > context_.max_component_count) {
      context_.report_once_per_line("Token components more that %u allowed component count",
                                    context_.max_component_count);
      return;
    }
  } else if (text[0] == '+' || text[0] == '-') {
    context_.report_once_per_line("Invalid token value %s", text);
  }
  for (size_t i = 0; i < length;) {
    size_t end = i;
    while (end < length && text[end] != '.') ++end;
    if (end - i > max_length) {
      context_.report_once_per_line("Token component longer than %u characters", max_length);
    }
    i = end + 1;
  }
}

// The attributes of a unit and its closing brace, after the opening brace
// (or where it was missing).
bool strict_unit_parser_t::parse_unit_body(bool counts_as_complete) {
  for (;;) {
    const int32_t t = peek();
    if (t == '}') {
      shift();
      if (counts_as_complete) {
        context_.reporting = 1;
        context_.unit_type_name.assign_cstr("");
        context_.attribute_name.assign_cstr("");
      }
      return true;
    }
    if (t == su_name ? parse_attribute() : syntax_error()) continue;
    if (aborted_ || !recover_to_attribute_colon()) return false;
  }
}

// A unit whose type name is the lookahead. Fails on a syntax error in its
// head, or when the parse was abandoned.
bool strict_unit_parser_t::parse_unit() {
  shift();
  context_.unit_type_name.assign(scanner_.value);
  context_.attribute_name.assign_cstr("");
  bool colon = peek() == ':';
  if (colon) {
    shift();
  } else {
    context_.report_once_per_line("Missing ':' between unit type and unit name");
  }
  const int32_t name = peek();
  if (name != su_name && name != su_token && name != su_dec_int && name != su_int && name != su_floating_point) {
    return syntax_error();
  }
  shift();
  check_unit_name(name);
  bool brace = peek() == '{';
  if (brace) {
    shift();
  } else if (!colon) {
    return syntax_error();
  } else {
    context_.report_once_per_line("Missing opening { in unit");
  }
  return parse_unit_body(colon && brace);
}

// Units up to the file's closing brace or to the end of the text.
bool strict_unit_parser_t::parse_units(bool closed_by_brace) {
  bool any = false;
  for (;;) {
    const int32_t t = peek();
    if (closed_by_brace && t == '}') {
      shift();
      return true;
    }
    if (!closed_by_brace && t == su_end && any) return true;
    if (t == su_name || t == su_namespace_class ? parse_unit() : syntax_error()) {
      any = true;
      continue;
    }
    if (aborted_) return false;
    // Units resume after the next closing brace.
    for (;;) {
      if (peek() == '}') {
        shift();
        break;
      }
      syntax_error();
      if (aborted_) return false;
    }
    any = true;
  }
}

bool strict_unit_parser_t::parse_file() {
  int32_t t = peek();
  if (t == su_end) return true;
  if (t == su_file_magic) {
    shift();
    if (peek() == '{') {
      shift();
    } else {
      context_.report_once_per_line("Missing opening { after file magic");
    }
    if (!parse_units(true)) return false;
    if (peek() == su_end) return true;
    syntax_error();
  } else if (t == su_brace_hint) {
    shift();
    return parse_units(false);
  } else if (t == su_name) {
    if (parse_attribute()) return parse_top_attributes();
  } else {
    syntax_error();
  }
  if (aborted_) return false;
  // Back at the start of the text (what was read before is done with):
  // tokens are dropped up to a colon, which starts a list of attributes, or
  // up to the end of the text.
  for (;;) {
    t = peek();
    if (t == su_end) return true;
    if (t == ':') {
      shift();
      if (!parse_expression()) return false;
      context_.reporting = 0;
      return parse_top_attributes();
    }
    syntax_error();
    if (aborted_) return false;
  }
}

}  // namespace

bool check_strict_unit_text(const char* source_name, const char* file_name, const char* text, size_t size) {
  text_parse_context_t context(source_name, file_name);
  strict_unit_scanner_t scanner(context, text, size);
  strict_unit_parser_t parser(context, scanner);
  const bool accepted = parser.parse_file();
  return accepted && context.error == 0;
}

bool read_strict_unit_text(const char* source_name, const char* file_name, file_t* text) {
  return check_text_file(source_name, file_name, text, check_strict_unit_text, text_read_report_t::plain);
}

}  // namespace zarun
