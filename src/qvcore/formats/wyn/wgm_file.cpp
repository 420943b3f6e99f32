/*
 * Reads the tokens of a geometry file into a wgm_t by recursive descent. Each paragraph has a
 * function that takes its fields in a fixed order, looks one token ahead to choose optional or
 * repeated parts, and returns false at the first error, which callers pass up through their &&
 * chains. A stream or skin being filled is shared through the reader's wyn_parse_state_t instead
 * of being passed along, so one must be finished before the next is begun. Declared counts are
 * read before the content they describe and compared once it is complete. Global therefore comes
 * before the body, and the whole-file comparisons come last.
 */
#include "qvcore/formats/wyn/wgm_file.h"

#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/qvutils/xmat/effect_name_normalize.h"

namespace zarun {
namespace {

// Turns a null result from the array's append into a reported error, so that callers can end with
// it and return its result directly.
template <typename T>
bool append(wyn_reader_t& reader, array_dyn_t<T>& into, const T& value) {
  return into.append(value) != nullptr || reader.fail("memory exhausted");
}

// Reads one `Stream` paragraph of a piece. It needs piece.vertex_count to be set already, because
// the stream is begun with that count and checked against it at the end.
bool read_piece_stream(wyn_reader_t& reader, wyn_piece_t& piece) {
  wyn_stream_t* stream = wyn_begin_tagged_stream(reader, piece.vertex_count);
  if (stream == nullptr) return false;
  wyn_parse_state_t& state = reader.state();
  // The alias block is optional as a whole: once the count is present, `Aliases:` must follow,
  // though the list after it may be empty if the count is 0.
  if (reader.peek() == wyn_kw_alias_count) {
    if (!reader.field_integer(wyn_kw_alias_count, stream->alias_count) || !reader.expect(wyn_kw_aliases) ||
        !reader.expect(wyn_token_colon)) {
      return false;
    }
    wyn_text_t alias;
    while (reader.peek() == wyn_token_string) {
      reader.string(alias);
      if (!wyn_add_stream_alias(state, alias.c_str())) return reader.fail("memory exhausted");
    }
    // Compared after the last string, so both too few and too many aliases fail: a count of 2
    // followed by three strings is rejected here.
    if (stream->aliases.size() != stream->alias_count) return reader.fail("incorrect number of Stream aliases");
  }
  // No form is passed, so the first item sets the form that the stream's other items must follow.
  if (!wyn_read_stream_items(reader, nullptr) || !reader.expect(wyn_token_close_brace)) return false;
  if (stream->item_count() != piece.vertex_count) {
    return reader.fail("mismatching Stream item count and VertexCount");
  }
  // Taken out of the parse state only after the count matched, so a failed stream never reaches
  // piece.streams.
  return append(reader, piece.streams, wyn_take_stream(state));
}

// Reads the `Triangles` paragraph through the same current-stream machinery as vertex streams,
// with the type fixed here because the paragraph has no Format or Tag. An empty paragraph passes
// the count test when the piece declares 0 triangles.
bool read_triangles(wyn_reader_t& reader, wyn_piece_t& piece) {
  if (!reader.expect(wyn_kw_triangles) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_parse_state_t& state = reader.state();
  wyn_stream_t* stream = wyn_begin_stream(state, wyn_value_triangle, piece.triangle_count);
  if (stream == nullptr) return reader.fail("memory exhausted");
  // Giving the form up front holds even the first item to the triangle type; without it the first
  // value could set a different one.
  wyn_value_t form;
  form.type = wyn_value_triangle;
  form.size = stream_type_size(wyn_value_triangle);
  if (!wyn_read_stream_items(reader, &form) || !reader.expect(wyn_token_close_brace)) return false;
  if (stream->item_count() != piece.triangle_count) return reader.fail("invalid number of Triangles elements");
  piece.triangles = wyn_take_stream(state);
  return true;
}

// The list ends at the first token that is not an integer and may be empty: `Pieces:` directly
// followed by `Locators:` leaves `into` unchanged. No length is checked here.
bool read_integer_list(wyn_reader_t& reader, uint32_t keyword, array_dyn_t<uint32_t>& into) {
  if (!reader.expect(keyword) || !reader.expect(wyn_token_colon)) return false;
  uint32_t value = 0;
  while (reader.peek() == wyn_token_integer) {
    reader.integer(value);
    if (!append(reader, into, value)) return false;
  }
  return true;
}

// Fills root.global, which read_bones and closing_checks dereference without a null test, so this
// has to succeed before either runs.
bool read_global(wyn_reader_t& reader, wgm_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wgm_global_t* global = reader.make<wgm_global_t>();
  if (global == nullptr) return false;
  if (!reader.field_integer(wyn_kw_vertex_count, global->vertex_count) ||
      !reader.field_integer(wyn_kw_triangle_count, global->triangle_count) ||
      !reader.field_integer(wyn_kw_material_count, global->material_count) ||
      !reader.field_integer(wyn_kw_piece_count, global->piece_count) ||
      !reader.field_integer(wyn_kw_part_count, global->part_count) ||
      !reader.field_integer(wyn_kw_bone_count, global->bone_count) ||
      !reader.field_integer(wyn_kw_locator_count, global->locator_count) ||
      !reader.field_string(wyn_kw_skeleton, global->skeleton)) {
    return false;
  }
  // When the field is left out the count stays 0, and closing_checks then rejects a file that has
  // PieceSkin paragraphs. Such a file must therefore declare them.
  if (reader.peek() == wyn_kw_piece_skin_count &&
      !reader.field_integer(wyn_kw_piece_skin_count, global->piece_skin_count)) {
    return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  root.global = global;
  return true;
}

// Reads one locator. Only `Hookup` may be missing; the other fields must appear in exactly this
// order.
bool read_locator(wyn_reader_t& reader, wgm_t& root) {
  if (!reader.expect(wyn_kw_locator) || !reader.expect(wyn_token_open_brace)) return false;
  wgm_locator_t* locator = reader.make<wgm_locator_t>();
  if (locator == nullptr || !reader.field_string(wyn_kw_name, locator->name)) return false;
  if (reader.peek() == wyn_kw_hookup && !reader.field_string(wyn_kw_hookup, locator->hookup)) return false;
  if (!reader.field_integer(wyn_kw_index, locator->index) ||
      !reader.field_vector(wyn_kw_position, locator->position, 3) ||
      !reader.field_vector(wyn_kw_rotation, locator->rotation, 4) ||
      !reader.field_vector(wyn_kw_scale, locator->scale, 3) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.locators, locator);
}

// Reads the bone names as a temporary string stream, then copies them into root.bones. BoneCount
// is compared here and not in closing_checks, so it goes uncompared when the file has no `Bones`
// paragraph.
bool read_bones(wyn_reader_t& reader, wgm_t& root) {
  if (!reader.expect(wyn_kw_bones) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_parse_state_t& state = reader.state();
  wyn_stream_t* stream = wyn_begin_stream(state, wyn_value_string, root.global->bone_count);
  if (stream == nullptr) return reader.fail("memory exhausted");
  wyn_value_t form;
  form.type = wyn_value_string;
  form.size = stream_type_size(wyn_value_string);
  // One or more items.
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  if (!wyn_read_stream_items(reader, &form) || !reader.expect(wyn_token_close_brace)) return false;
  if (stream->item_count() != root.global->bone_count) return reader.fail("invalid number of Bones elements");
  // The result is dropped because the local pointer still refers to the stream; the call ends its
  // time as the current stream.
  wyn_take_stream(state);
  // Reserving room for all the names first is what lets the append in the loop go without a
  // failure check.
  if (!root.bones.reserve(stream->item_count())) return reader.fail("memory exhausted");
  wyn_text_t name;
  for (uint32_t i = 0; i < stream->item_count(); ++i) {
    name = reinterpret_cast<const char*>(stream->element(i));
    root.bones.append(name);
  }
  return true;
}

// Pairs after a `Weights:` or `Clones:` count: none only when the count is 0.
bool read_skin_pairs(wyn_reader_t& reader, bool weights) {
  // `Weights: 2 0 0.5 1 0.5` sets a count of 2, then adds the pairs (0, 0.5) and (1, 0.5). Clones
  // take the same path with two integers per pair.
  wyn_parse_state_t& state = reader.state();
  uint32_t count = 0;
  if (!reader.expect(weights ? wyn_kw_weights : wyn_kw_clones) || !reader.expect(wyn_token_colon) ||
      !reader.integer(count)) {
    return false;
  }
  if (!(weights ? wyn_set_skin_weight_count(state, count) : wyn_set_skin_clone_count(state, count))) return false;
  if (reader.peek() != wyn_token_integer && count != 0) {
    return reader.fail(weights ? "invalid Weights count" : "invalid Clones count");
  }
  while (reader.peek() == wyn_token_integer) {
    uint32_t first = 0;
    reader.integer(first);
    if (weights) {
      float weight = 0.0f;
      // A weight may be written as an integer. This call consumes it as the second half of the
      // pair, so the loop's peek sees only the start of a pair.
      if (!reader.real_or_integer(weight) || !wyn_add_skin_weight(state, first, weight)) return false;
    } else {
      uint32_t second = 0;
      if (!reader.integer(second) || !wyn_add_skin_clone(state, first, second)) return false;
    }
  }
  return true;
}

// Reads one `SkinStream`: the head with its totals, then items written as an index and, in
// parentheses, a value, its weights and its clones. The totals come first because the stream is
// begun with them.
bool read_skin_stream(wyn_reader_t& reader, wgm_skin_t& skin) {
  uint32_t type = wyn_value_none, item_count = 0, total_weights = 0, total_clones = 0;
  wyn_text_t tag;
  if (!reader.expect(wyn_kw_skin_stream) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_type(wyn_kw_format, type) || !reader.field_string(wyn_kw_tag, tag) ||
      !reader.field_integer(wyn_kw_item_count, item_count) ||
      !reader.field_integer(wyn_kw_total_weight_count, total_weights) ||
      !reader.field_integer(wyn_kw_total_clone_count, total_clones)) {
    return false;
  }
  wyn_parse_state_t& state = reader.state();
  wgm_skin_stream_t* stream = wyn_begin_skin_stream(state, type, item_count, total_weights, total_clones);
  if (stream == nullptr) return reader.fail("memory exhausted");
  stream->tag = tag;
  // One or more items, all of the form of the first.
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  wyn_value_t first;
  while (reader.peek() == wyn_token_integer) {
    uint32_t index = 0;
    wyn_value_t value;
    reader.integer(index);
    // Worked out once, before the item is added, because the same answer decides how the value is
    // parsed and whether it becomes the pattern for later ones.
    const bool is_first = state.skin_stream_items == 0;
    if (!reader.expect(wyn_token_open_paren) ||
        !(is_first ? reader.value(value) : reader.value_like(value, first))) {
      return false;
    }
    if (is_first) first = value;
    if (!wyn_add_skin_stream_item(state, index, value) || !read_skin_pairs(reader, true) ||
        !read_skin_pairs(reader, false) || !reader.expect(wyn_token_close_paren)) {
      return false;
    }
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // The stream is complete, so the parse state lets go of it; the local pointer is still used for
  // the append.
  state.skin_stream = nullptr;
  return append(reader, skin.streams, stream);
}

// Reads the whole-model skin. At least one stream is required, so a StreamCount of 0 can never
// match. root.skin is set only after the count agrees and stays null on failure.
bool read_skin(wyn_reader_t& reader, wgm_t& root) {
  if (!reader.expect(wyn_kw_skin) || !reader.expect(wyn_token_open_brace)) return false;
  uint32_t stream_count = 0;
  if (!reader.field_integer(wyn_kw_stream_count, stream_count)) return false;
  wgm_skin_t* skin = reader.make<wgm_skin_t>();
  if (skin == nullptr) return false;
  skin->stream_count = stream_count;
  do {
    if (!read_skin_stream(reader, *skin)) return false;
  } while (reader.peek() == wyn_kw_skin_stream);
  if (!reader.expect(wyn_token_close_brace)) return false;
  if (skin->streams.size() != skin->stream_count) return reader.fail("incorrect number of Skin streams");
  root.skin = skin;
  return true;
}

// At least one INTEGER, each passed to `add`; then `end`, checked when the
// token after the list has been looked at.
template <typename A, typename E>
bool read_piece_skin_list(wyn_reader_t& reader, A add, E end) {
  wyn_parse_state_t& state = reader.state();
  // A declared count of 0 does not excuse an empty list here, unlike in read_skin_pairs. Each
  // `add` must consume the integer that was peeked, or the loop would not advance.
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  while (reader.peek() == wyn_token_integer) {
    if (!add()) return false;
  }
  return wyn_piece_skin_result(state, end());
}

// Reads one item: an index, then in parentheses a position, `Weights:` with its count and
// bone/weight pairs, and `VertexIndices:` with its count and indices. state.piece_skin must
// already be set, as it is dereferenced at once. Every step on the skin goes through
// wyn_piece_skin_result, which turns its outcome into the bool used here.
bool read_piece_skin_item(wyn_reader_t& reader) {
  wyn_parse_state_t& state = reader.state();
  wgm_piece_skin_t& skin = *state.piece_skin;
  uint32_t index = 0, count = 0;
  float position[3];
  if (!reader.integer(index) || !reader.expect(wyn_token_open_paren) || !reader.vector(position, 3) ||
      !wyn_piece_skin_result(state, skin.add_item(index, position))) {
    return false;
  }
  if (!reader.expect(wyn_kw_weights) || !reader.expect(wyn_token_colon) || !reader.integer(count) ||
      !wyn_piece_skin_result(state, skin.set_weight_count(count))) {
    return false;
  }
  const auto add_weight = [&] {
    uint32_t bone = 0;
    float weight = 0.0f;
    return reader.integer(bone) && reader.real_or_integer(weight) &&
           wyn_piece_skin_result(state, skin.add_weight(bone, weight));
  };
  if (!read_piece_skin_list(reader, add_weight, [&] { return skin.end_weights(); })) return false;
  if (!reader.expect(wyn_kw_vertex_indices) || !reader.expect(wyn_token_colon) || !reader.integer(count) ||
      !wyn_piece_skin_result(state, skin.set_vertex_index_count(count))) {
    return false;
  }
  const auto add_index = [&] {
    uint32_t vertex = 0;
    return reader.integer(vertex) && wyn_piece_skin_result(state, skin.add_vertex_index(vertex));
  };
  if (!read_piece_skin_list(reader, add_index, [&] { return skin.end_vertex_indices(); })) return false;
  return reader.expect(wyn_token_close_paren);
}

// Reads the stream inside a `PieceSkin`. It is given no skin pointer: it works on the one in the
// parse state, so read_piece_skin has to create that first.
bool read_piece_skin_stream(wyn_reader_t& reader, wgm_t& root) {
  uint32_t format = wyn_value_none, item_count = 0, total_weights = 0, total_indices = 0;
  wyn_text_t tag;
  if (!reader.expect(wyn_kw_piece_skin_stream) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_type(wyn_kw_format, format) || !reader.field_string(wyn_kw_tag, tag) ||
      !reader.field_integer(wyn_kw_item_count, item_count) ||
      !reader.field_integer(wyn_kw_total_weight_count, total_weights) ||
      !reader.field_integer(wyn_kw_total_vertex_index_count, total_indices)) {
    return false;
  }
  wyn_parse_state_t& state = reader.state();
  if (!wyn_init_piece_skin(state, format, tag.c_str(), item_count, total_weights, total_indices)) return false;
  // One or more items.
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  while (reader.peek() == wyn_token_integer) {
    if (!read_piece_skin_item(reader)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  wgm_piece_skin_t* skin = wyn_finish_piece_skin(state);
  // Only a finished skin is appended. The array's size is also the next piece index
  // read_piece_skin will accept, so an early append would upset that check.
  return skin != nullptr && append(reader, root.piece_skins, skin);
}

// Reads one `PieceSkin`, which must name the next piece in order and hold exactly one stream.
bool read_piece_skin(wyn_reader_t& reader, wgm_t& root) {
  uint32_t piece = 0, stream_count = 0;
  if (!reader.expect(wyn_kw_piece_skin) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_integer(wyn_kw_piece, piece) || !reader.field_integer(wyn_kw_stream_count, stream_count)) {
    return false;
  }
  wgm_piece_skin_t* skin = wyn_new_piece_skin(reader.state());
  if (skin == nullptr) return reader.fail("memory exhausted");
  // Repeats are looked for before the order test so that they get their own message. With pieces 0
  // and 1 read, another 1 is reported as a duplicate, 3 as an invalid index, and 2 is accepted.
  for (const wgm_piece_skin_t* earlier : root.piece_skins) {
    if (earlier->piece_index == piece) return reader.fail("multiple PieceSkin-s with the same piece index");
  }
  if (piece != root.piece_skins.size()) return reader.fail("invalid PieceIndex");
  skin->piece_index = piece;
  if (stream_count != 1) return reader.fail("only single piece skin stream is expected");
  return read_piece_skin_stream(reader, root) && reader.expect(wyn_token_close_brace);
}

// `Bones`, then `Skin` or one or more `PieceSkin` paragraphs.
bool read_skinning(wyn_reader_t& reader, wgm_t& root) {
  // Bone names alone are not enough: a file that has `Bones` but neither kind of skin after it is
  // a syntax error.
  if (!read_bones(reader, root)) return false;
  if (reader.peek() == wyn_kw_skin) return read_skin(reader, root);
  if (reader.peek() != wyn_kw_piece_skin) return reader.syntax_error();
  while (reader.peek() == wyn_kw_piece_skin) {
    if (!read_piece_skin(reader, root)) return false;
  }
  return true;
}

// Applies the order of the body: materials and pieces together or not at all, then at least one
// part, then locators, then skinning. Materials without a piece fail, because the piece loop runs
// at least once.
bool read_body(wyn_reader_t& reader, wgm_t& root) {
  // A file without materials and pieces must have locators or bones after its parts. Part alone is
  // a syntax error, while Material, Piece, Part is complete.
  bool tail_required = true;
  if (reader.peek() == wyn_kw_material) {
    while (reader.peek() == wyn_kw_material) {
      if (!wyn_read_material(reader, root.materials)) return false;
    }
    do {
      if (!wyn_read_piece(reader, root.pieces)) return false;
    } while (reader.peek() == wyn_kw_piece);
    tail_required = false;
  }
  do {
    if (!wyn_read_part(reader, root.parts)) return false;
  } while (reader.peek() == wyn_kw_part);
  if (reader.peek() == wyn_kw_locator) {
    while (reader.peek() == wyn_kw_locator) {
      if (!read_locator(reader, root)) return false;
    }
    // Having a locator already meets the tail requirement, so skinning is optional from here on.
    return reader.peek() != wyn_kw_bones || read_skinning(reader, root);
  }
  if (reader.peek() == wyn_kw_bones) return read_skinning(reader, root);
  return !tail_required || reader.syntax_error();
}

// Compares Global's counts with what the body held. It can only run after the whole body, when the
// arrays have their final sizes.
bool closing_checks(wyn_reader_t& reader, const wgm_t& root) {
  const wgm_global_t& global = *root.global;
  if (global.piece_count != root.pieces.size()) return reader.fail("mismatching Piece count");
  if (global.part_count != root.parts.size()) return reader.fail("mismatching Part count");
  if (global.locator_count != root.locators.size()) return reader.fail("mismatching Locator count");
  if (global.piece_skin_count != root.piece_skins.size()) return reader.fail("mismatching Piece Skin count");
  // PieceSkins are all or nothing: three pieces with two PieceSkins fail even when PieceSkinCount
  // is 2. As their indices run from 0 without gaps, equal sizes mean one for every position in the
  // piece list.
  if (!root.piece_skins.empty() && root.piece_skins.size() != root.pieces.size()) {
    return reader.fail("if defined PieceSkin, the paragraph count of PieceSkins and Pieces are expected to be the same");
  }
  return wyn_check_piece_sums(reader, root.pieces, global.vertex_count, global.triangle_count);
}

}  // namespace

wgm_t::~wgm_t() { wyn_forget_current_root(this); }

// The closing brace is left to the caller, which still has the stream's contents to read. The tag
// is held in a local until then because the stream can only be begun once its type is known.
wyn_stream_t* wyn_begin_tagged_stream(wyn_reader_t& reader, uint32_t declared_count) {
  uint32_t type = wyn_value_none;
  wyn_text_t tag;
  if (!reader.expect(wyn_kw_stream) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_type(wyn_kw_format, type) || !reader.field_string(wyn_kw_tag, tag)) {
    return nullptr;
  }
  wyn_stream_t* stream = wyn_begin_stream(reader.state(), type, declared_count);
  if (stream == nullptr) {
    (void)reader.fail("memory exhausted");
    return nullptr;
  }
  stream->tag = tag;
  return stream;
}

// An empty list succeeds, so callers that need items or an exact number check that themselves.
// Without a form, call this only on a freshly begun stream: if items were already counted, the
// first value read here would be compared with a `first` that was never filled.
bool wyn_read_stream_items(wyn_reader_t& reader, const wyn_value_t* form) {
  wyn_value_t first;
  while (reader.peek() == wyn_token_integer) {
    uint32_t index = 0;
    wyn_value_t value;
    reader.integer(index);
    const wyn_value_t* like = form;
    // `like` stays null only for the first item of a stream without a given form. Of three items,
    // the first is read freely and copied into `first`, and the second and third are parsed
    // against it.
    if (like == nullptr && reader.state().stream_items > 0) like = &first;
    if (!(like != nullptr ? reader.value_like(value, *like) : reader.value(value))) return false;
    if (like == nullptr) first = value;
    if (!wyn_add_stream_item(reader.state(), index, value)) return false;
  }
  return true;
}

// Reads one `Material`. `Index` may be missing, but Alias and Effect are required, in that order.
bool wyn_read_material(wyn_reader_t& reader, array_dyn_t<wyn_material_t*>& into) {
  if (!reader.expect(wyn_kw_material) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_material_t* material = reader.make<wyn_material_t>();
  if (material == nullptr) return false;
  uint32_t index = 0;  // read and not kept
  if (reader.peek() == wyn_kw_index && !reader.field_integer(wyn_kw_index, index)) return false;
  if (!reader.field_string(wyn_kw_alias, material->alias) || !reader.field_string(wyn_kw_effect, material->effect) ||
      !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  // Done before the append, so materials in the array already carry the normalized effect name.
  normalize_effect_name(material->effect);
  return append(reader, into, material);
}

// Reads one `Piece`: its counts, at least one stream, then its triangles. The piece joins `into`
// only when everything agrees, so a failed one is not listed.
bool wyn_read_piece(wyn_reader_t& reader, array_dyn_t<wyn_piece_t*>& into) {
  uint32_t index = 0, material = 0, vertex_count = 0, triangle_count = 0, stream_count = 0;
  if (!reader.expect(wyn_kw_piece) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_integer(wyn_kw_index, index) || !reader.field_integer(wyn_kw_material, material) ||
      !reader.field_integer(wyn_kw_vertex_count, vertex_count) ||
      !reader.field_integer(wyn_kw_triangle_count, triangle_count) ||
      !reader.field_integer(wyn_kw_stream_count, stream_count)) {
    return false;
  }
  wyn_piece_t* piece = reader.make<wyn_piece_t>();
  if (piece == nullptr) return false;
  // The counts must be in the piece before the loop below, because read_piece_stream and
  // read_triangles take their expected sizes from it.
  piece->index = index;
  piece->material = material;
  piece->vertex_count = vertex_count;
  piece->triangle_count = triangle_count;
  piece->stream_count = stream_count;
  do {
    if (!read_piece_stream(reader, *piece)) return false;
  } while (reader.peek() == wyn_kw_stream);
  if (!read_triangles(reader, *piece) || !reader.expect(wyn_token_close_brace)) return false;
  // At least one stream has been read by now, so a StreamCount of 0 fails as surely as two streams
  // under a StreamCount of 1.
  if (piece->streams.size() != piece->stream_count) return reader.fail("incorrect number of Piece streams");
  return append(reader, into, piece);
}

// Reads one `Part`. PieceCount and LocatorCount are stored as written and not compared here with
// the lengths of the two lists, either of which may be empty.
bool wyn_read_part(wyn_reader_t& reader, array_dyn_t<wyn_part_t*>& into) {
  if (!reader.expect(wyn_kw_part) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_part_t* part = reader.make<wyn_part_t>();
  if (part == nullptr) return false;
  if (!reader.field_string(wyn_kw_name, part->name) || !reader.field_integer(wyn_kw_piece_count, part->piece_count) ||
      !reader.field_integer(wyn_kw_locator_count, part->locator_count) ||
      !read_integer_list(reader, wyn_kw_pieces, part->pieces) ||
      !read_integer_list(reader, wyn_kw_locators, part->locators) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, into, part);
}

bool wyn_check_piece_sums(wyn_reader_t& reader, const array_dyn_t<wyn_piece_t*>& pieces, uint32_t vertex_count,
                          uint32_t triangle_count) {
  // The sums are 64-bit so that they cannot wrap into a false match: two pieces of 2147483648
  // vertices add up to 4294967296, which in 32 bits would become 0 and equal a global count of 0.
  // With no pieces, both global counts must be 0.
  uint64_t vertices = 0, triangles = 0;
  for (const wyn_piece_t* piece : pieces) {
    vertices += piece->vertex_count;
    triangles += piece->triangle_count;
  }
  if (vertices != vertex_count) return reader.fail("mismatching VertexCount count");
  if (triangles != triangle_count) return reader.fail("mismatching TriangleCount count");
  return true;
}

// Runs the stages in the order they depend on each other: header, Global, body, closing checks,
// end of input. After a failure, root keeps whatever paragraphs were completed before the error.
bool wgm_read_file(wyn_reader_t& reader, wgm_t& root) {
  if (!reader.header(root.header, 5, true) || !read_global(reader, root) || !read_body(reader, root)) return false;
  reader.peek();  // the closing checks name the token after the body
  // The counts are checked before the end of input, so a file with both a wrong count and trailing
  // tokens is reported for the count.
  return closing_checks(reader, root) && reader.end_of_input();
}

}  // namespace zarun
