#pragma once
// The compiled animation file (.zan) and its builder.
//
// The file is little-endian and packed; n is the frame count, v the bone
// count of the header:
//   header       84 bytes (zan_header_t, in field order below)
//   frame lengths n x f32: the first bone channel's "_TIME" stream as stored
//   bone indices  v x u8: the skeleton bone of each bone channel
//   bone data     n * v records of 56 bytes, frame-major: record (f, c) at
//                 bone data offset + (f * v + c) * 56; each the parts of the
//                 bone's local matrix at that frame (decompose_affine):
//                 stretch rotation (w, x, y, z), rotation (w, x, y, z),
//                 translation (3 x f32), scale (3 x f32)
//   movement      with flag 2: n x 3 x f32, the "_MOVEMENT" stream as stored
//   rotation      with flag 4: n x 4 x f32, the "_ROTATION" stream as stored
// The engine's metadata reader (fs_meta_read) reads the header back.

#include <cstdint>

#include "qvcore/math/vec.h"

namespace zarun {

class file_t;
struct wnm_t;
struct wsk_t;

inline constexpr uint32_t zan_version = 5;
inline constexpr uint32_t zan_header_size = 84;
inline constexpr uint32_t zan_bone_key_size = 56;
inline constexpr uint16_t zan_flag_movement = 2;
inline constexpr uint16_t zan_flag_rotation = 4;
// What the header's and the bone indices' fields can hold.
inline constexpr uint32_t zan_max_frame_count = 0xFFFF;
inline constexpr uint32_t zan_max_bone_index = 0xFF;

struct zan_header_t {
  uint32_t version = zan_version;
  uint16_t frame_count = 0;
  uint16_t flags = 0;
  uint32_t bone_count = 0;
  uint64_t skeleton_hash = 0;
  vec_t<float, 3> sphere_centre{};
  float sphere_radius = -1.0f;  // -1: no position met
  vec_t<float, 3> box_min{};
  vec_t<float, 3> box_max{};
  float total_length = 0.0f;  // the sum of the first n - 1 frame lengths
  // Absolute offsets of the sections; the two track offsets are set whether
  // or not the tracks are stored.
  uint32_t frame_lengths_offset = 0;
  uint32_t bone_indices_offset = 0;
  uint32_t bone_data_offset = 0;
  uint32_t movement_offset = 0;
  uint32_t rotation_offset = 0;
};

// The header's 84 bytes, field by field.
void zan_store_header(const zan_header_t& header, uint8_t (&out)[zan_header_size]);

// Builds the compiled animation of `animation` over `skeleton` (both as the
// intermediate reader leaves them, with `file_name` set by the caller and the
// skeleton's `skeleton_hash` computed) into `output`, from its position.
// Messages name the animation and the skeleton by their `file_name`.
//
// Refused, each with its error and false, in this order:
//   bone channels whose keyframe counts differ, then custom channels whose
//     count differs from theirs ("inconsistent KeyframeCount in bone
//     channels" / "... custom channels (first detected at ch# %u)");
//   no channel, or a BoneChannelCount of 0 ("empty animation");
//   a BoneChannelCount above the number of bone channels (a lower one uses
//     the first BoneChannelCount channels);
//   more than 65535 frames, or a file that would pass 4 GiB;
//   a custom channel's "_MOVEMENT" that is not FLOAT3 or "_ROTATION" that is
//     not FLOAT4 ("%s stream has incorrect size/format"); a custom channel
//     with "_MOVEMENT" is not searched for "_ROTATION", and a later channel's
//     track replaces an earlier one;
//   no FLOAT "_TIME" stream in the first bone channel;
//   per bone channel: a name the skeleton lacks, a skeleton index above 255,
//     no "_MATRIX" stream or one that is not FLOAT4X4, a parent name the
//     skeleton lacks;
//   a failed write (its error, no arguments).
// Not refused: a frame matrix whose parts come out NaN (a warning per frame,
// then one error with the count) and a frame whose determinant sign differs
// from the bone's bind pose (a warning per frame).
bool build_compiled_animation(const wnm_t& animation, const wsk_t& skeleton, file_t* output);

}  // namespace zarun
