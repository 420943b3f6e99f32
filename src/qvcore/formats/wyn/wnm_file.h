#pragma once
// The animation file (.wnm, start token 264): the skeleton it animates and
// keyframe streams per channel, custom channels first, then bone channels.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct wnm_global_t : wyn_node_t {
  wyn_text_t skeleton;  // the path of the skeleton file
  float total_time = 0.0f;
  // Both counts are stored as written, not compared with the channels.
  uint32_t bone_channel_count = 0;
  uint32_t custom_channel_count = 0;
};

// Every stream of a channel holds keyframe_count items.
struct wnm_channel_t : wyn_node_t {
  array_dyn_t<wyn_stream_t*> streams;
  wyn_text_t name;
  uint32_t stream_count = 0;
  uint32_t keyframe_count = 0;
};

struct wnm_t : wyn_node_t {
  ~wnm_t() override;
  wyn_header_t* header = nullptr;
  wnm_global_t* global = nullptr;
  string_dyn_t file_name;  // left empty by the parse; the caller's to set
  array_dyn_t<wnm_channel_t*> bone_channels;
  array_dyn_t<wnm_channel_t*> custom_channels;
};

// The animation file after its start token into `root`. False after the
// first error (reported).
bool wnm_read_file(wyn_reader_t& reader, wnm_t& root);

}  // namespace zarun
