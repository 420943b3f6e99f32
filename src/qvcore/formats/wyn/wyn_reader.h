#pragma once
// wyn_reader_t: the reading machinery of the intermediate text family's
// grammar, for hand-written recursive descent. Fields are positional and
// there is no error recovery: the first token the grammar does not allow
// reports "syntax error" and the parse ends.
//
// Which token a message names. The reader takes the next token from the
// scanner only when the grammar must look at it (a lazy one-token
// look-ahead); a message names the token most recently taken from the
// scanner, on the scanner's current line:
//
//   check                                         made                       names
//   "syntax error"                                at the first token the     that token
//                                                 grammar does not allow
//   "unsupported FormatVersion"                   at the Header's `}`        `}`
//   stream, triangle and bone item order and      after the item's `)`       `)`
//   type/count
//   "incorrect number of Stream aliases"          when the alias list ends   the token after the last alias
//   item counts of streams, triangles, bones;     at the paragraph's `}`     `}`
//   piece and skin stream counts
//   SkinStream item order and type/count          after the item's value     its `)`
//   "cannot add weight pair" / "... clone pair"   after the pair             the pair's last token
//   "invalid Weights count" / "... Clones count"  when the token after the   that token
//                                                 count is no INTEGER
//   PieceSkin index and stream-count checks       after `StreamCount`        its digits
//   PieceSkinStream header checks                 after TotalVertexIndexCount  its digits
//   piece-skin item steps                         after the position's `)`,  the token just read
//                                                 the counts, each pair or
//                                                 index; at the first token
//                                                 after the pairs / indices
//   piece-skin finish                             at PieceSkinStream's `}`   `}`
//   "unknown Type"                                after `Type:`'s string     `"`
//   "Convex locator requires ..."                 at the Locator's `}`       `}`
//   "mismatching Attribute and Value format"      at the Attribute's `}`     `}`
//   item counts of channels, looks, materials,    at the paragraph's `}`     `}`
//   variants, parts; node stream tag and size
//   a prefab node's StreamCount                   at the token after it      `}` or `Stream`
//   closing checks of a file                      after the body, before the the token after the body (the
//                                                 end-of-input check         end of input of a valid file)
//
// A check that ends a list runs when the token after the list has been
// looked at, before that token is matched against the grammar. Token texts
// are as written; a STRING's text is `"`, a LONGSTRING's `"""`, the end of
// input's is empty and stands on the line after the last line feed. A
// REAL-or-INTEGER written as an integer takes its signed 32-bit value.

#include <cstdint>
#include <new>

#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_parse_state.h"
#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/formats/wyn/wyn_value.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

class wyn_reader_t {
 public:
  wyn_reader_t(wyn_scanner_t& scanner, wyn_parse_state_t& state) : scanner_(scanner), state_(state) {}
  wyn_reader_t(const wyn_reader_t&) = delete;
  wyn_reader_t& operator=(const wyn_reader_t&) = delete;

  wyn_parse_state_t& state() { return state_; }

  // The next token, taken from the scanner now when it has not been yet.
  uint32_t peek();
  // Matches the next token, whatever it is.
  void take();
  // Matches the next token when it is `token`.
  bool accept(uint32_t token);
  // Matches `token` or reports "syntax error".
  bool expect(uint32_t token);
  // Reports `message` (as a "%s" argument) at the current token; false.
  bool fail(const char* message);
  bool syntax_error() { return fail("syntax error"); }

  // Single values. An INTEGER as its 32-bit pattern; a REAL; a REAL or an
  // INTEGER (the integer's signed value as a float); a STRING (at most 255
  // bytes); a LONGSTRING (any length).
  bool integer(uint32_t& out);
  bool real(float& out);
  bool real_or_integer(float& out);
  bool string(mstring_t& out);
  bool long_string(mstring_t& out);

  // `keyword` `:` and the value.
  bool field_integer(uint32_t keyword, uint32_t& out);
  bool field_real(uint32_t keyword, float& out);
  // Only for `TotalTime:`, `Weight:` and `Length:`.
  bool field_real_or_integer(uint32_t keyword, float& out);
  bool field_string(uint32_t keyword, mstring_t& out);
  bool field_long_string(uint32_t keyword, mstring_t& out);
  // `keyword` `:` `(` and `count` REALs `)` (3 or 4).
  bool field_vector(uint32_t keyword, float* out, uint32_t count);
  // `keyword` `:` and a type keyword, as its value type code.
  bool field_type(uint32_t keyword, uint32_t& type);

  // A parenthesised value of any form: 1 to 6 or 16 REALs, 1 to 3
  // INTEGERs, or one STRING.
  bool value(wyn_value_t& out);
  // A parenthesised value of the form of `like` (same type code); used for
  // every item of a list after the first, whose form fixes the list's.
  bool value_like(wyn_value_t& out, const wyn_value_t& like);
  // `(` `count` REALs `)`.
  bool vector(float* out, uint32_t count);

  // `Header { FormatVersion: i Source: s Type: s Name: s [Dependency: s]... }`
  // into a new header node, which becomes `root_header` at the `}`. A
  // FormatVersion other than `version` then reports "unsupported
  // FormatVersion"; that fails only when `mismatch_fails`.
  bool header(wyn_header_t*& root_header, uint32_t version, bool mismatch_fails);

  // A new node of type T, owned by the parse's owner list; null (reported as
  // "memory exhausted") when none can be made.
  template <typename T>
  T* make() {
    T* node = state_.owners.adopt(new (std::nothrow) T);
    if (node == nullptr) fail("memory exhausted");
    return node;
  }

  // Only the end of input may follow.
  bool end_of_input() { return expect(wyn_token_end); }

 private:
  bool values_of_kind(uint32_t kind, uint32_t count, uint32_t* words);

  wyn_scanner_t& scanner_;
  wyn_parse_state_t& state_;
  uint32_t next_ = 0;
  bool have_next_ = false;
};

// The value type code of a type keyword (FLOAT ... STRING); wyn_value_none
// for any other token.
uint32_t wyn_type_of_keyword(uint32_t token);

}  // namespace zarun
