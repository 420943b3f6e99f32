/*
 * Builds streams, skin streams and piece skins step by step as their paragraphs are read. Each
 * kind has a current object in the parse state: a begin or new call sets it, the add and set calls
 * work on it, and for streams and piece skins a take or finish call hands it over and empties the
 * slot. Nodes join the owner list when made, so one abandoned after an error is still destroyed
 * with the list. Most failures are reported here with the scanner's position and answered with
 * false or null.
 */
#include "qvcore/formats/wyn/wyn_parse_state.h"

#include <new>

#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

// Answers false so that a caller can report and fail in one return statement.
bool report(wyn_parse_state_t& state, const char* message) {
  state.reporter.report(message);
  return false;
}

bool report_allocation(wyn_parse_state_t& state, uint64_t bytes) {
  // The fixed text takes 30 characters and a 64-bit size at most 20 digits, so 64 bytes hold the
  // message and its NUL.
  string_local_t<64> message;
  message.format("cannot allocate stream [size %zu]", static_cast<size_t>(bytes));
  return report(state, message.c_str());
}

}  // namespace

void wyn_scanner_reporter_t::report(const char* message) {
  // The token text carries its own length, so it is printed with an explicit precision instead of
  // relying on a NUL behind it.
  const std::string_view token = scanner_.text();
  msg_error("%s:%d: %s [ token '%.*s' ]", scanner_.file_name(), scanner_.line(), message,
            static_cast<int>(token.size()), token.data());
}

wyn_stream_t* wyn_begin_stream(wyn_parse_state_t& state, uint32_t type, uint32_t count) {
  wyn_stream_t* stream = state.owners.adopt(new (std::nothrow) wyn_stream_t(state.reallocate));
  state.stream = stream;
  // Item numbering starts again with each stream. If the node could not be made, the current
  // stream is null and the next item is refused.
  state.stream_items = 0;
  if (stream != nullptr) stream->allocate(type, count, state.reserve_limit());
  return stream;
}

bool wyn_add_stream_item(wyn_parse_state_t& state, uint32_t index, const wyn_value_t& value) {
  // Items must be numbered 0, 1, 2 and so on without gaps or repeats: after items 0 and 1, an
  // index of 3 is refused because 2 is expected. The counter advances even when the item fails.
  const uint32_t expected = state.stream_items++;
  if (index != expected) return report(state, "inconsistent Stream item order");
  wyn_stream_t* stream = state.stream;
  uint64_t failed_bytes = 0;
  // Sizes, not type codes, decide: four reals fill a QUATERNION element and
  // three integers a FLOAT3 one (as bit patterns), but a form of another size
  // would leave bytes undefined or drop values.
  if (stream == nullptr || value.size != stream->element_size() || !stream->make_room(failed_bytes)) {
    // Tells lack of memory from a bad item. A missing stream or a wrong size stops the condition
    // before make_room runs, so failed_bytes is still 0 and the type/count message is used.
    if (failed_bytes != 0) return report_allocation(state, failed_bytes);
    return report(state, "inconsistent Stream item type/count");
  }
  // Can copy without further checks, since the size matches one element and make_room has
  // succeeded.
  stream->store_element(value.data);
  return true;
}

// Hands over the finished stream and empties the slot, so a stray later item fails instead of
// changing it. Ownership stays with the owner list.
wyn_stream_t* wyn_take_stream(wyn_parse_state_t& state) {
  wyn_stream_t* stream = state.stream;
  state.stream = nullptr;
  return stream;
}

// Adds to the current stream, so it has to come before wyn_take_stream. Unlike the item functions,
// it fails without reporting anything.
bool wyn_add_stream_alias(wyn_parse_state_t& state, const char* text) {
  if (state.stream == nullptr) return false;
  string_local_t<256> alias;
  alias = text;
  return state.stream->aliases.append(alias) != nullptr;
}

wgm_skin_stream_t* wyn_begin_skin_stream(wyn_parse_state_t& state, uint32_t type, uint32_t item_count,
                                         uint32_t total_weight_count, uint32_t total_clone_count) {
  wgm_skin_stream_t* skin = state.owners.adopt(new (std::nothrow) wgm_skin_stream_t(state.reallocate));
  // Skin streams have a slot and a counter of their own, so starting one does not disturb the
  // current plain stream.
  state.skin_stream = skin;
  state.skin_stream_items = 0;
  if (skin != nullptr) skin->init(type, item_count, total_weight_count, total_clone_count, state.reserve_limit());
  return skin;
}

bool wyn_add_skin_stream_item(wyn_parse_state_t& state, uint32_t index, const wyn_value_t& value) {
  const uint32_t expected = state.skin_stream_items++;
  if (index != expected) return report(state, "inconsistent SkinStream item order");
  wgm_skin_stream_t* skin = state.skin_stream;
  // Room is made only for an item of the right size. When make_room fails without naming a byte
  // count, add_item below still decides whether the item is accepted.
  if (skin != nullptr && value.size == skin->element_size()) {
    uint64_t failed_bytes = 0;
    if (!skin->make_room(failed_bytes) && failed_bytes != 0) return report_allocation(state, failed_bytes);
  }
  if (skin == nullptr || !skin->add_item(value.data, value.size, value)) {
    return report(state, "inconsistent SkinStream item type/count");
  }
  return true;
}

// A missing skin stream and a count that the stream refuses give the same message. The clone
// count, weight and clone functions below follow this pattern.
bool wyn_set_skin_weight_count(wyn_parse_state_t& state, uint32_t count) {
  if (state.skin_stream == nullptr || !state.skin_stream->set_weight_count(count)) {
    return report(state, "cannot set weight count");
  }
  return true;
}

bool wyn_set_skin_clone_count(wyn_parse_state_t& state, uint32_t count) {
  if (state.skin_stream == nullptr || !state.skin_stream->set_clone_count(count)) {
    return report(state, "cannot set clone count");
  }
  return true;
}

bool wyn_add_skin_weight(wyn_parse_state_t& state, uint32_t bone, float weight) {
  if (state.skin_stream == nullptr || !state.skin_stream->add_weight(bone, weight)) {
    return report(state, "cannot add weight pair");
  }
  return true;
}

bool wyn_add_skin_clone(wyn_parse_state_t& state, uint32_t piece, uint32_t vertex) {
  if (state.skin_stream == nullptr || !state.skin_stream->add_clone(piece, vertex)) {
    return report(state, "cannot add clone pair");
  }
  return true;
}

wgm_piece_skin_t* wyn_new_piece_skin(wyn_parse_state_t& state) {
  wgm_piece_skin_t* skin = state.owners.adopt(new (std::nothrow) wgm_piece_skin_t);
  // Replaces the current piece skin, with null if it could not be made; the previous one stays in
  // the owner list.
  state.piece_skin = skin;
  return skin;
}

bool wyn_init_piece_skin(wyn_parse_state_t& state, uint32_t format, const char* tag, uint32_t item_count,
                         uint32_t total_weight_count, uint32_t total_vertex_index_count) {
  wgm_piece_skin_t* skin = state.piece_skin;
  // Fails silently when there is no piece skin, as there is no last_error to report.
  if (skin == nullptr) return false;
  if (!skin->init(format, tag, item_count, total_weight_count, total_vertex_index_count, state.reserve_limit())) {
    return report(state, skin->last_error.c_str());
  }
  return true;
}

// Makes and initialises a piece skin in one call. If the initialisation fails the result is null,
// but the node remains both current and owned.
wgm_piece_skin_t* wyn_begin_piece_skin(wyn_parse_state_t& state, uint32_t format, const char* tag,
                                       uint32_t item_count, uint32_t total_weight_count,
                                       uint32_t total_vertex_index_count) {
  if (wyn_new_piece_skin(state) == nullptr) return nullptr;
  if (!wyn_init_piece_skin(state, format, tag, item_count, total_weight_count, total_vertex_index_count)) {
    return nullptr;
  }
  return state.piece_skin;
}

// Passes on the outcome of an operation on the current piece skin, reporting its last_error on
// failure. It must be called before wyn_finish_piece_skin, which empties the slot.
bool wyn_piece_skin_result(wyn_parse_state_t& state, bool ok) {
  if (!ok && state.piece_skin != nullptr) report(state, state.piece_skin->last_error.c_str());
  return ok;
}

wgm_piece_skin_t* wyn_finish_piece_skin(wyn_parse_state_t& state) {
  wgm_piece_skin_t* skin = state.piece_skin;
  // Emptied before finish is tried, so a piece skin that fails there is no longer current either.
  // It still belongs to the owner list, and the caller gets null.
  state.piece_skin = nullptr;
  if (skin == nullptr) return nullptr;
  if (!skin->finish()) {
    report(state, skin->last_error.c_str());
    return nullptr;
  }
  return skin;
}

}  // namespace zarun
