/*
 * Reads a wfb text into a wfb_t: header, one Global paragraph, then a body whose paragraphs may
 * come in any order. read_body picks a reader function by the next keyword; apart from the
 * intersection one, which drops what it reads, these fill a new object and append it to its array
 * in the root once the closing brace has been accepted. Within a paragraph the fields have a fixed
 * order, and the optional ones are recognised by peeking at the next token. A false result passes
 * straight up and ends the reading.
 */
#include "qvcore/formats/wyn/wfb_file.h"

#include <cstring>

#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/math/angles.h"

namespace zarun {
namespace {

// Turns the null that a failed append returns into a reported error, so the paragraph readers can
// end with a single return.
template <typename T>
bool append(wyn_reader_t& reader, array_dyn_t<T>& into, const T& value) {
  return into.append(value) != nullptr || reader.fail("memory exhausted");
}

// `keyword` `:` `(` `count` INTEGERs `)`.
bool field_integers(wyn_reader_t& reader, uint32_t keyword, uint32_t* out, uint32_t count) {
  if (!reader.expect(keyword) || !reader.expect(wyn_token_colon) || !reader.expect(wyn_token_open_paren)) return false;
  // `out` must have room for `count` values. Both a shorter and a longer list fail, the first at
  // integer(), the second at the closing parenthesis. After a failure the values read so far
  // remain in `out`.
  for (uint32_t i = 0; i < count; ++i) {
    if (!reader.integer(out[i])) return false;
  }
  return reader.expect(wyn_token_close_paren);
}

// When another keyword is next, nothing is consumed, `out` keeps the value it had and the result
// is true. Callers therefore set the default beforehand. The field is accepted only at the place
// where the caller asks for it.
bool optional_integer(wyn_reader_t& reader, uint32_t keyword, uint32_t& out) {
  return reader.peek() != keyword || reader.field_integer(keyword, out);
}

// The same contract as optional_integer: an absent field is a success and leaves `out` as it was.
bool optional_string(wyn_reader_t& reader, uint32_t keyword, mstring_t& out) {
  return reader.peek() != keyword || reader.field_string(keyword, out);
}

bool read_global(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_global_t* g = reader.make<wfb_global_t>();
  uint32_t intersections = 0;  // read and not kept
  // The null test has to stay first, since the operands after it write through `g`. The order of
  // the operands is the order of the fields in the text, so moving one changes what is accepted.
  if (g == nullptr || !reader.field_integer(wyn_kw_node_count, g->node_count) ||
      !reader.field_integer(wyn_kw_terrain_point_count, g->terrain_point_count) ||
      !optional_integer(reader, wyn_kw_terrain_point_variant_count, g->terrain_point_variant_count) ||
      !reader.field_integer(wyn_kw_nav_curve_count, g->nav_curve_count) ||
      !reader.field_integer(wyn_kw_sign_count, g->sign_count) ||
      !reader.field_integer(wyn_kw_spawn_point_count, g->spawn_point_count) ||
      !reader.field_integer(wyn_kw_semaphore_count, g->semaphore_count) ||
      !optional_integer(reader, wyn_kw_map_point_count, g->map_point_count) ||
      !optional_integer(reader, wyn_kw_trigger_point_count, g->trigger_point_count) ||
      !optional_integer(reader, wyn_kw_intersection_count, intersections) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  // Set after the closing brace, so a paragraph that fails halfway is not hung on the root. The
  // counts are what the text declares; the arrays of the root hold what was read.
  root.global = g;
  return true;
}

// Copies the elements of a finished node stream into `into`: exactly
// `element_size` bytes each, or the stream is refused.
template <typename T>
bool copy_elements(wyn_reader_t& reader, const wyn_stream_t& stream, array_dyn_t<T>& into) {
  if (stream.element_size() != sizeof(T)) return reader.fail("Stream with unsupported Format encountered in wfb node");
  // Room for the whole stream is made up front, which is why the result of append in the loop is
  // not tested.
  if (!into.reserve(into.size() + stream.item_count())) return reader.fail("memory exhausted");
  for (uint32_t i = 0; i < stream.item_count(); ++i) {
    T value;
    // Copying bytes into a local T makes no demand on the alignment of the stream's elements.
    std::memcpy(&value, stream.element(i), sizeof value);
    into.append(value);
  }
  return true;
}

// Reads one stream of a node and copies it into the array its tag names. `points` and `variants`
// are the counts given earlier in the same node, and the stream must hold exactly the one that
// belongs to its tag.
bool read_node_stream(wyn_reader_t& reader, wfb_node_t& node, uint32_t points, uint32_t variants) {
  // Which count applies depends on the tag, and that is looked at after the items have been read,
  // so the larger one is passed. With 5 points and 2 variants this is 5, yet a "_VARIANT_BLOCK"
  // stream must still come out with exactly 2 items.
  wyn_stream_t* stream = wyn_begin_tagged_stream(reader, points > variants ? points : variants);
  if (stream == nullptr) return false;
  wyn_parse_state_t& state = reader.state();
  if (!wyn_read_stream_items(reader, nullptr) || !reader.expect(wyn_token_close_brace)) return false;
  // Done ahead of the tag tests, so the returns below that refuse the stream come after it as
  // well.
  wyn_take_stream(state);
  // Tags are compared exactly, case included. The result is kept because positions and normals
  // share the count test and differ only in the array they go to.
  const bool position = std::strcmp(stream->tag.c_str(), "_POSITION") == 0;
  if (position || std::strcmp(stream->tag.c_str(), "_NORMAL") == 0) {
    if (stream->item_count() != points) return reader.fail("mismatching Stream item count and VertexCount");
    return copy_elements(reader, *stream, position ? node.terrain_positions : node.terrain_normals);
  }
  if (std::strcmp(stream->tag.c_str(), "_VARIANT_BLOCK") == 0) {
    if (stream->item_count() != variants) return reader.fail("mismatching Stream item count and variant count");
    return copy_elements(reader, *stream, node.terrain_variants);
  }
  return reader.fail("Stream with unrecognized tag encountered in wfb node");
}

bool read_node(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_node) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_node_t* node = reader.make<wfb_node_t>();
  // `variants` stays 0 when the optional count is absent, so a "_VARIANT_BLOCK" stream would then
  // have to be empty.
  uint32_t points = 0, variants = 0, stream_count = 0;
  if (node == nullptr || !reader.field_integer(wyn_kw_index, node->index) ||
      !reader.field_vector(wyn_kw_position, node->position, 3) ||
      !reader.field_vector(wyn_kw_direction, node->direction, 3) ||
      !field_integers(reader, wyn_kw_input_lanes, node->input_lanes, 8) ||
      !field_integers(reader, wyn_kw_output_lanes, node->output_lanes, 8) ||
      !reader.field_integer(wyn_kw_terrain_point_count, points) ||
      !optional_integer(reader, wyn_kw_terrain_point_variant_count, variants) ||
      !reader.field_integer(wyn_kw_stream_count, stream_count)) {
    return false;
  }
  // With a stream next, StreamCount must be 2 or 3; with the closing brace next it must be 0.
  // Another token passes both branches and is refused by the expect() of the closing brace.
  if (reader.peek() == wyn_kw_stream) {
    if (stream_count != 2 && stream_count != 3) {
      return reader.fail("mismatching StreamCount and the number of streams actually provided, must be equal to 2 or 3");
    }
    while (reader.peek() == wyn_kw_stream) {
      if (!read_node_stream(reader, *node, points, variants)) return false;
    }
  } else if (reader.peek() == wyn_token_close_brace && stream_count != 0) {
    return reader.fail("mismatching StreamCount and the number of streams actually provided");
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // The node joins the root last, so root.nodes holds no node whose paragraph failed to parse.
  return append(reader, root.nodes, node);
}

// `Start {` or `End {`, then Position and either Direction [Roll] or
// Rotation, `}`; `direction_form` is decided by the start and binds the end.
bool read_bezier_end(wyn_reader_t& reader, uint32_t keyword, int& direction_form, float (&position)[3],
                     float (&rotation)[4]) {
  if (!reader.expect(keyword) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_vector(wyn_kw_position, position, 3)) {
    return false;
  }
  const uint32_t next = reader.peek();
  // A negative value means undecided, which is the case at Start. A next keyword other than
  // Direction picks the rotation form, and if it is not Rotation either, field_vector reports it.
  // At End the form is already fixed, so a curve that starts with Direction and ends with Rotation
  // fails.
  if (direction_form < 0) direction_form = next == wyn_kw_direction ? 1 : 0;
  if (direction_form == 1) {
    float direction[3], roll = 0.0f;
    if (!reader.field_vector(wyn_kw_direction, direction, 3)) return false;
    // Roll is optional and stays 0 when absent. It is accepted in the direction form alone,
    // because a rotation already contains it.
    if (reader.peek() == wyn_kw_roll && !reader.field_real(wyn_kw_roll, roll)) return false;
    wfb_rotation_from_direction(direction, roll, rotation);
  } else if (!reader.field_vector(wyn_kw_rotation, rotation, 4)) {
    return false;
  }
  return reader.expect(wyn_token_close_brace);
}

// Reads one curve: its plain fields, then a nested Bezier block with a Start and an End. Both ends
// finish as a position and a rotation, whichever form the text uses.
bool read_curve(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_curve) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_curve_t* c = reader.make<wfb_curve_t>();
  if (c == nullptr || !reader.field_integer(wyn_kw_index, c->index) || !reader.field_string(wyn_kw_name, c->name) ||
      !reader.field_integer(wyn_kw_flags, c->flags) ||
      !reader.field_integer(wyn_kw_leads_to_nodes, c->leads_to_nodes) ||
      !optional_string(reader, wyn_kw_traffic_rule, c->traffic_rule) ||
      !optional_integer(reader, wyn_kw_semaphore_id, c->semaphore_id) ||
      !field_integers(reader, wyn_kw_next_curves, c->next_curves, 4) ||
      !field_integers(reader, wyn_kw_prev_curves, c->prev_curves, 4) ||
      !reader.field_real_or_integer(wyn_kw_length, c->length) || !reader.expect(wyn_kw_bezier) ||
      !reader.expect(wyn_token_open_brace)) {
    return false;
  }
  // One variable serves both calls below: the first one sets it, the second one obeys it. A fresh
  // variable for each end would let the two forms be mixed.
  int direction_form = -1;
  // Start has to be evaluated before End, which the || chain ensures. Of the two closing braces
  // after them, the first ends the Bezier block and the second the curve.
  if (!read_bezier_end(reader, wyn_kw_start, direction_form, c->start_position, c->start_rotation) ||
      !read_bezier_end(reader, wyn_kw_end, direction_form, c->end_position, c->end_rotation) ||
      !reader.expect(wyn_token_close_brace) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.curves, c);
}

// Part is the one optional field here; without it s->part keeps the value the new object was made
// with.
bool read_sign(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_sign) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_sign_t* s = reader.make<wfb_sign_t>();
  if (s == nullptr || !reader.field_string(wyn_kw_name, s->name) ||
      !reader.field_vector(wyn_kw_position, s->position, 3) ||
      !reader.field_vector(wyn_kw_rotation, s->rotation, 4) || !reader.field_string(wyn_kw_model, s->model) ||
      !optional_string(reader, wyn_kw_part, s->part) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.signs, s);
}

// Has the shape of read_sign, with a Type number in place of the model and an optional Flags at
// the end.
bool read_spawn_point(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_spawn_point) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_spawn_t* s = reader.make<wfb_spawn_t>();
  if (s == nullptr || !reader.field_string(wyn_kw_name, s->name) ||
      !reader.field_vector(wyn_kw_position, s->position, 3) ||
      !reader.field_vector(wyn_kw_rotation, s->rotation, 4) || !reader.field_integer(wyn_kw_type, s->type) ||
      !optional_integer(reader, wyn_kw_flags, s->flags) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.spawn_points, s);
}

// `Intervals:` `(` three or four REALs `)`; three (a, b, c) give (a, b, c, b).
bool read_intervals(wyn_reader_t& reader, float (&out)[4]) {
  if (!reader.expect(wyn_kw_intervals) || !reader.expect(wyn_token_colon) || !reader.expect(wyn_token_open_paren) ||
      !reader.real(out[0]) || !reader.real(out[1]) || !reader.real(out[2])) {
    return false;
  }
  // Only a REAL counts as a fourth value; an integer there goes to the other branch and then fails
  // at the closing parenthesis. The result of real() is not tested because the peek has already
  // seen the token. (10.0, 3.0, 12.0) is stored as 10, 3, 12, 3.
  if (reader.peek() == wyn_token_real) {
    reader.real(out[3]);
  } else {
    out[3] = out[1];
  }
  return reader.expect(wyn_token_close_paren);
}

bool read_semaphore(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_semaphore) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_semaphore_t* s = reader.make<wfb_semaphore_t>();
  if (s == nullptr) return false;
  // Two layouts share the keyword, and the first field tells them apart. One that starts with Name
  // ends after Type, so the id, intervals, cycle, model and flags keep the values the new object
  // was made with. The other starts with Position and must give Intervals and Cycle.
  if (reader.peek() == wyn_kw_name) {
    wyn_text_t name;  // read and not kept
    if (!reader.field_string(wyn_kw_name, name) || !reader.field_vector(wyn_kw_position, s->position, 3) ||
        !reader.field_vector(wyn_kw_rotation, s->rotation, 4) || !reader.field_integer(wyn_kw_type, s->type) ||
        !reader.expect(wyn_token_close_brace)) {
      return false;
    }
    return append(reader, root.semaphores, s);
  }
  if (!reader.field_vector(wyn_kw_position, s->position, 3) || !reader.field_vector(wyn_kw_rotation, s->rotation, 4) ||
      !reader.field_integer(wyn_kw_type, s->type) || !optional_integer(reader, wyn_kw_semaphore_id, s->id) ||
      !read_intervals(reader, s->intervals) || !reader.field_real(wyn_kw_cycle, s->cycle)) {
    return false;
  }
  // Profile and Model are two spellings of one field, and both end up in s->model. When neither is
  // next, Model is chosen so that field_string reports the error.
  const uint32_t model_keyword = reader.peek() == wyn_kw_profile ? wyn_kw_profile : wyn_kw_model;
  if (!reader.field_string(model_keyword, s->model) ||
      !optional_string(reader, wyn_kw_model_override, s->model_override) ||
      !optional_string(reader, wyn_kw_semaphore_variant, s->semaphore_variant) ||
      !optional_integer(reader, wyn_kw_flags, s->flags) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.semaphores, s);
}

bool read_map_point(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_map_point) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_map_point_t* m = reader.make<wfb_map_point_t>();
  if (m == nullptr) return false;
  // The default index is the place the point is about to take in the array, so it has to be set
  // before the append and before an Index field can replace it. The third map point without an
  // Index gets 2.
  m->index = static_cast<uint32_t>(root.map_points.size());
  if (!optional_integer(reader, wyn_kw_index, m->index) ||
      !reader.field_integer(wyn_kw_map_visual_flags, m->visual_flags) ||
      !reader.field_integer(wyn_kw_map_nav_flags, m->nav_flags) ||
      !reader.field_vector(wyn_kw_position, m->position, 3) ||
      !field_integers(reader, wyn_kw_neighbours, m->neighbours, 6) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.map_points, m);
}

bool read_trigger_point(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.expect(wyn_kw_trigger_point) || !reader.expect(wyn_token_open_brace)) return false;
  wfb_trigger_point_t* t = reader.make<wfb_trigger_point_t>();
  if (t == nullptr) return false;
  // The same default as for map points: the number of trigger points read so far, unless the text
  // gives an Index.
  t->index = static_cast<uint32_t>(root.trigger_points.size());
  if (!optional_integer(reader, wyn_kw_index, t->index) || !reader.field_integer(wyn_kw_trigger_id, t->trigger_id) ||
      !reader.field_string(wyn_kw_trigger_action, t->action) ||
      !reader.field_real(wyn_kw_trigger_range, t->range) ||
      !reader.field_real(wyn_kw_trigger_reset_delay, t->reset_delay) ||
      !reader.field_real(wyn_kw_trigger_reset_dist, t->reset_dist) || !reader.field_integer(wyn_kw_flags, t->flags) ||
      !reader.field_vector(wyn_kw_position, t->position, 3) ||
      !field_integers(reader, wyn_kw_neighbours, t->neighbours, 2) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, root.trigger_points, t);
}

// Read and dropped: no object is made.
bool read_intersection(wyn_reader_t& reader) {
  uint32_t curve = 0, flags = 0;
  float position = 0.0f, radius = 0.0f;
  // The fields are still checked in full, so a malformed intersection fails the file even though
  // its values go nowhere. The locals exist because the field functions need a place to write to.
  return reader.expect(wyn_kw_intersection) && reader.expect(wyn_token_open_brace) &&
         reader.field_integer(wyn_kw_inter_curve_id, curve) && reader.field_real(wyn_kw_inter_position, position) &&
         reader.field_real(wyn_kw_inter_radius, radius) && reader.field_integer(wyn_kw_flags, flags) &&
         reader.expect(wyn_token_close_brace);
}

// One or more paragraphs of any kind, in any order.
bool read_body(wyn_reader_t& reader, wfb_t& root) {
  // `first` demands at least one paragraph: an unknown token is a syntax error on the first pass
  // and the normal end of the body on later ones. That token is not consumed here but left for the
  // end_of_input() call in wfb_read_file.
  for (bool first = true;; first = false) {
    bool ok;
    switch (reader.peek()) {
      case wyn_kw_node: ok = read_node(reader, root); break;
      case wyn_kw_curve: ok = read_curve(reader, root); break;
      case wyn_kw_sign: ok = read_sign(reader, root); break;
      case wyn_kw_spawn_point: ok = read_spawn_point(reader, root); break;
      case wyn_kw_semaphore: ok = read_semaphore(reader, root); break;
      case wyn_kw_map_point: ok = read_map_point(reader, root); break;
      case wyn_kw_trigger_point: ok = read_trigger_point(reader, root); break;
      case wyn_kw_intersection: ok = read_intersection(reader); break;
      default: return first ? reader.syntax_error() : true;
    }
    if (!ok) return false;
  }
}

}  // namespace

void wfb_rotation_from_direction(const float (&direction)[3], float roll, float (&rotation)[4]) {
  vec_t<float, 3> angles;
  direction_to_angles(angles, vec_t<float, 3>{direction[0], direction[1], direction[2]});
  // A direction says nothing about a turn around itself, so the roll is supplied separately. It is
  // set after direction_to_angles, which would otherwise be free to overwrite it.
  angles.z = roll;
  quat_t q;
  euler_to_quaternion(angles, q);
  // The scalar part goes first: the order is w, x, y, z, in which no rotation at all is 1, 0, 0,
  // 0.
  rotation[0] = q.w;
  rotation[1] = q.x;
  rotation[2] = q.y;
  rotation[3] = q.z;
}

// The body of a destructor runs before the members go, so the arrays still exist during this call.
wfb_t::~wfb_t() { wyn_forget_current_root(this); }

// The order is fixed by the text: header, Global, body, and then nothing more. After a false
// result the root may hold the paragraphs read before the error, so its contents are complete only
// when this returns true.
bool wfb_read_file(wyn_reader_t& reader, wfb_t& root) {
  if (!reader.header(root.header, 2, true) || !read_global(reader, root) || !read_body(reader, root)) return false;
  reader.peek();
  return reader.end_of_input();
}

}  // namespace zarun
