#pragma once
// What the reader of the intermediate text family keeps while one file is
// parsed: the stream, skin stream and piece skin being filled, with their
// item counters, and the operations that fill them with the family's order
// and count checks.
//
// One wyn_parse_state_t belongs to one parse: the parse entry makes it and
// drops it afterwards, so nothing of one parse reaches the next. Every object
// made here joins the owner list at once. A false result means the parse
// fails; its message has gone to the reporter.

#include <cstdint>

#include "qvcore/formats/wyn/wgm_piece_skin.h"
#include "qvcore/formats/wyn/wgm_skin_stream.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/formats/wyn/wyn_stream.h"
#include "qvcore/formats/wyn/wyn_value.h"

namespace zarun {

struct wsk_bone_list_t;

// Where the parser's messages go.
class wyn_reporter_t {
 public:
  virtual ~wyn_reporter_t() = default;
  virtual void report(const char* message) = 0;
};

// The parser's message form: "<file>:<line>: <message> [ token '<text>' ]"
// with the scanner's file name, line counter and current token text, as an
// error.
class wyn_scanner_reporter_t final : public wyn_reporter_t {
 public:
  explicit wyn_scanner_reporter_t(const wyn_scanner_t& scanner) : scanner_(scanner) {}
  void report(const char* message) override;

 private:
  const wyn_scanner_t& scanner_;
};

struct wyn_parse_state_t {
  wyn_parse_state_t(wyn_owner_list_t& owner_list, const wyn_scanner_t& input, wyn_reporter_t& messages)
      : owners(owner_list), scanner(input), reporter(messages) {}
  wyn_parse_state_t(const wyn_parse_state_t&) = delete;
  wyn_parse_state_t& operator=(const wyn_parse_state_t&) = delete;

  // How many elements a declared count may reserve before its items arrive:
  // one per two bytes of input still unread, since no item, pair or index
  // is written in fewer. A valid file so gets its exact buffers at once, and
  // a count that the rest of the file cannot fill claims nothing.
  uint64_t reserve_limit() const { return scanner.bytes_left() / 2; }

  wyn_owner_list_t& owners;
  const wyn_scanner_t& scanner;
  wyn_reporter_t& reporter;
  wyn_realloc_t reallocate = nullptr;  // for the streams made here; null: std::realloc

  wyn_stream_t* stream = nullptr;  // the stream being filled
  uint32_t stream_items = 0;       // items of it read so far
  wgm_skin_stream_t* skin_stream = nullptr;
  uint32_t skin_stream_items = 0;
  wgm_piece_skin_t* piece_skin = nullptr;
  wsk_bone_list_t* bone_list = nullptr;  // the skeleton's Bones paragraph being read
  uint32_t bone_counter = 0;             // bones of it added so far
};

// A new stream for `count` elements of `type`, owned by the list and made
// current with its counter at 0. A stream whose buffer cannot be had stays
// unallocated, and its first item is refused. Null only when no object can
// be made at all.
wyn_stream_t* wyn_begin_stream(wyn_parse_state_t& state, uint32_t type, uint32_t count);
// Stores the next item of the current stream. Refused: an index other than
// the count of items read ("inconsistent Stream item order"); an
// unallocated or full stream, or a value of another element size
// ("inconsistent Stream item type/count"); no memory to grow ("cannot
// allocate stream [size %zu]").
bool wyn_add_stream_item(wyn_parse_state_t& state, uint32_t index, const wyn_value_t& value);
// The current stream, which stops being current (it stays in the owner list).
wyn_stream_t* wyn_take_stream(wyn_parse_state_t& state);
// Appends a copy of `text` (at most 255 bytes) to the current stream's
// aliases; false without a current stream or memory.
bool wyn_add_stream_alias(wyn_parse_state_t& state, const char* text);

// A new skin stream, owned and current, initialised with the declared counts.
wgm_skin_stream_t* wyn_begin_skin_stream(wyn_parse_state_t& state, uint32_t type, uint32_t item_count,
                                         uint32_t total_weight_count, uint32_t total_clone_count);
// The next item of the current skin stream: "inconsistent SkinStream item
// order", "inconsistent SkinStream item type/count" or "cannot allocate
// stream [size %zu]" as for a stream.
bool wyn_add_skin_stream_item(wyn_parse_state_t& state, uint32_t index, const wyn_value_t& value);
// The pair operations of the current skin stream's last item, refused with
// "cannot set weight count", "cannot set clone count", "cannot add weight
// pair" and "cannot add clone pair".
bool wyn_set_skin_weight_count(wyn_parse_state_t& state, uint32_t count);
bool wyn_set_skin_clone_count(wyn_parse_state_t& state, uint32_t count);
bool wyn_add_skin_weight(wyn_parse_state_t& state, uint32_t bone, float weight);
bool wyn_add_skin_clone(wyn_parse_state_t& state, uint32_t piece, uint32_t vertex);

// A new, uninitialised piece skin, owned and current (a `PieceSkin`
// paragraph makes it before its stream header is read); null when none can
// be made.
wgm_piece_skin_t* wyn_new_piece_skin(wyn_parse_state_t& state);
// The header checks of wgm_piece_skin_t::init on the current piece skin;
// false after a refusal (reported) or without a current piece skin.
bool wyn_init_piece_skin(wyn_parse_state_t& state, uint32_t format, const char* tag, uint32_t item_count,
                         uint32_t total_weight_count, uint32_t total_vertex_index_count);
// Both: a new piece skin, owned and current, with the header checks of
// wgm_piece_skin_t::init; null after a refusal (reported).
wgm_piece_skin_t* wyn_begin_piece_skin(wyn_parse_state_t& state, uint32_t format, const char* tag,
                                       uint32_t item_count, uint32_t total_weight_count,
                                       uint32_t total_vertex_index_count);
// Passes the result of an operation on the current piece skin through:
// false reports the piece skin's last error.
bool wyn_piece_skin_result(wyn_parse_state_t& state, bool ok);
// Finishes the current piece skin, which stops being current: the piece
// skin, or null after a refusal (reported).
wgm_piece_skin_t* wyn_finish_piece_skin(wyn_parse_state_t& state);

}  // namespace zarun
