/*
 * Reads an animation file by descending through its paragraphs: header, global values, then
 * channels with their keyframe streams. Each step consumes tokens from the shared reader and
 * returns false at the first error, which stops all the steps after it. Finished nodes are hung on
 * their parent only once their closing brace has been read and their counts agree. While a stream
 * is being read it belongs to the parse state, from which read_channel_stream takes it at the end.
 */
#include "qvcore/formats/wyn/wnm_file.h"

#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"

namespace zarun {
namespace {

bool read_global(wyn_reader_t& reader, wnm_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wnm_global_t* global = reader.make<wnm_global_t>();
  // The fields are read in this one order, and the first failure skips the rest.
  if (global == nullptr || !reader.field_string(wyn_kw_skeleton, global->skeleton) ||
      !reader.field_real_or_integer(wyn_kw_total_time, global->total_time) ||
      !reader.field_integer(wyn_kw_bone_channel_count, global->bone_channel_count) ||
      !reader.field_integer(wyn_kw_custom_channel_count, global->custom_channel_count) ||
      !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  root.global = global;
  return true;
}

// `Stream {` Format: type Tag: STRING, one or more items `}`, begun with the
// channel's KeyframeCount.
bool read_channel_stream(wyn_reader_t& reader, wnm_channel_t& channel) {
  wyn_stream_t* stream = wyn_begin_tagged_stream(reader, channel.keyframe_count);
  if (stream == nullptr) return false;
  wyn_parse_state_t& state = reader.state();
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  if (!wyn_read_stream_items(reader, nullptr) || !reader.expect(wyn_token_close_brace)) return false;
  // Catches a stream that ends early: with a KeyframeCount of 30 and 29 items read, the parse
  // fails here.
  if (stream->item_count() != channel.keyframe_count) {
    return reader.fail("mismatching Stream item count and KeyframeCount");
  }
  // A null result from append falls through to fail, whose result then becomes the return value.
  return channel.streams.append(wyn_take_stream(state)) != nullptr || reader.fail("memory exhausted");
}

bool read_channel(wyn_reader_t& reader, uint32_t keyword, array_dyn_t<wnm_channel_t*>& into) {
  // The head of the paragraph is read into locals, so a channel node is made only when that part
  // was well formed.
  wyn_text_t name;
  uint32_t stream_count = 0, keyframe_count = 0;
  if (!reader.expect(keyword) || !reader.expect(wyn_token_open_brace) || !reader.field_string(wyn_kw_name, name) ||
      !reader.field_integer(wyn_kw_stream_count, stream_count) ||
      !reader.field_integer(wyn_kw_keyframe_count, keyframe_count)) {
    return false;
  }
  wnm_channel_t* channel = reader.make<wnm_channel_t>();
  if (channel == nullptr) return false;
  channel->name = name;
  channel->stream_count = stream_count;
  channel->keyframe_count = keyframe_count;
  // One or more streams.
  if (reader.peek() != wyn_kw_stream) return reader.syntax_error();
  while (reader.peek() == wyn_kw_stream) {
    if (!read_channel_stream(reader, *channel)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // The loop takes as many streams as the file holds, so both too many and too few show up only
  // here.
  if (channel->streams.size() != channel->stream_count) {
    return reader.fail("mismatching StreamCount and number of Streams");
  }
  return into.append(channel) != nullptr || reader.fail("memory exhausted");
}

// Custom channels, then bone channels; at least one channel.
bool read_body(wyn_reader_t& reader, wnm_t& root) {
  const uint32_t first = reader.peek();
  if (first != wyn_kw_custom_channel && first != wyn_kw_bone_channel) return reader.syntax_error();
  // The order of the two loops is the order the file must keep: a custom channel after a bone
  // channel ends the second loop and is left to the end-of-input check in wnm_read_file.
  while (reader.peek() == wyn_kw_custom_channel) {
    if (!read_channel(reader, wyn_kw_custom_channel, root.custom_channels)) return false;
  }
  while (reader.peek() == wyn_kw_bone_channel) {
    if (!read_channel(reader, wyn_kw_bone_channel, root.bone_channels)) return false;
  }
  return true;
}

}  // namespace

wnm_t::~wnm_t() { wyn_forget_current_root(this); }

bool wnm_read_file(wyn_reader_t& reader, wnm_t& root) {
  if (!reader.header(root.header, 3, false) || !read_global(reader, root) || !read_body(reader, root)) return false;
  // The returned token is not used; the call makes the reader look past the last channel before
  // end_of_input is asked.
  reader.peek();
  return reader.end_of_input();
}

}  // namespace zarun
