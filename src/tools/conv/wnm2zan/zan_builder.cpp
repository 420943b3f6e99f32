/*
 * Turns a parsed animation and its skeleton into one compiled animation: header, frame lengths,
 * bone indices, bone keys and the optional movement and rotation tracks. build_compiled_animation
 * runs the steps over one shared zan_build_t, first the checks, then the header, the bone
 * matching, the bounds and the keys, and last the writing. The order matters, because later steps
 * index arrays and narrow integers without checking again what earlier steps proved. Local
 * matrices are used twice: chained through the parents they give the bounds, and decomposed one by
 * one they give the stored keys. Nothing reaches the output until every step that can refuse the
 * input has passed.
 */
#include "zan_builder.h"

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/bytes/record_writer.h"
#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_bind_transform.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/math/bounds.h"
#include "qvcore/math/decompose_affine.h"
#include "qvcore/math/matrix4.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {
namespace {

constexpr char time_tag[] = "_TIME";
constexpr char matrix_tag[] = "_MATRIX";
constexpr char movement_tag[] = "_MOVEMENT";
constexpr char rotation_tag[] = "_ROTATION";

// A bone's model matrix, element (r, c) at 4r + c; identity until the bone
// is first animated.
struct model_matrix_t {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The first stream tagged `tag` (exact bytes), or null.
const wyn_stream_t* find_stream(const wnm_channel_t& channel, const char* tag) {
  for (const wyn_stream_t* stream : channel.streams) {
    if (std::strcmp(stream->tag.c_str(), tag) == 0) return stream;
  }
  return nullptr;
}

// Whether `stream` is of `type` and holds the animation's `frames` items.
// The reader gives every stream of a channel its keyframe count, and the
// counts were checked to agree; the count is checked all the same, because
// the bytes are read without further bounds.
bool stream_fits(const wyn_stream_t* stream, uint32_t type, uint32_t frames) {
  // Dereferences `stream`, so callers rule out null first. A longer stream is accepted, and its
  // extra items are not read.
  return stream->value_type() == type && stream->item_count() >= frames;
}

// A matrix is 16 little-endian floats, 64 bytes, so frame 2 starts at byte 128. `frame` must be
// below the count that stream_fits accepted.
void load_matrix(const wyn_stream_t& stream, uint32_t frame, float (&out)[16]) {
  const uint8_t* p = stream.data() + uint64_t{frame} * 64;
  for (int i = 0; i < 16; ++i) out[i] = std::bit_cast<float>(load_le32(p + 4 * i));
}

// Looks at the translation, both quaternions and the scale, 14 values in all. The determinant sign
// `f` is left out; compute_bone_keys compares it separately.
bool has_nan(const affine_parts_t& p) {
  const float values[] = {p.t.x, p.t.y, p.t.z, p.q.w, p.q.x, p.q.y, p.q.z,
                          p.u.w, p.u.x, p.u.y, p.u.z, p.k.x, p.k.y, p.k.z};
  for (float value : values) {
    if (std::isnan(value)) return true;
  }
  return false;
}

// What the builder works with besides the two roots.
struct zan_build_t {
  // Holds references to both roots and pointers into their file names, so both must outlive this
  // object.
  zan_build_t(const wnm_t& a, const wsk_t& s)
      : animation(a), skeleton(s), animation_name(a.file_name.c_str()), skeleton_name(s.file_name.c_str()) {}

  const wnm_t& animation;
  const wsk_t& skeleton;
  const char* animation_name;
  const char* skeleton_name;
  uint32_t frames = 0;       // n
  uint32_t bone_count = 0;   // v
  const wyn_stream_t* movement = nullptr;
  const wyn_stream_t* rotation = nullptr;
  const wyn_stream_t* times = nullptr;
  zan_header_t header;
  // Per bone channel: its skeleton bone and that bone's parent (-1: root).
  array_dyn_t<uint32_t> channel_bones;
  // Signed and 64 bits wide, so that -1 can mark a root beside any bone index.
  array_dyn_t<int64_t> channel_parents;
  // Per skeleton bone: the "_MATRIX" stream of its channel (null without
  // one) and its model matrix at the current frame.
  array_dyn_t<const wyn_stream_t*> bone_streams;
  // Kept from one frame to the next, which is why a child can still read a parent's earlier
  // matrix.
  array_dyn_t<model_matrix_t> model_matrices;
};

bool check_keyframe_counts(const zan_build_t& b) {
  const wnm_t& a = b.animation;
  // Starts at 1 because `frames` was taken from bone channel 0. Without bone channels it came from
  // custom channel 0, which the second loop then merely compares with itself.
  for (uint64_t c = 1; c < a.bone_channels.size(); ++c) {
    if (a.bone_channels[c]->keyframe_count != b.frames) {
      msg_error("wnm2zan: %s: inconsistent KeyframeCount in bone channels (first detected at ch# %u)",
                b.animation_name, static_cast<uint32_t>(c));
      return false;
    }
  }
  for (uint64_t c = 0; c < a.custom_channels.size(); ++c) {
    if (a.custom_channels[c]->keyframe_count != b.frames) {
      msg_error("wnm2zan: %s: inconsistent KeyframeCount in custom channels (first detected at ch# %u)",
                b.animation_name, static_cast<uint32_t>(c));
      return false;
    }
  }
  return true;
}

// The channel counts and the sizes the header's fields can hold.
bool check_counts(zan_build_t& b) {
  const wnm_t& a = b.animation;
  // A zero bone channel count is refused even when custom channels exist. Together with the next
  // check this guarantees at least one bone channel, which build_compiled_animation relies on when
  // it takes channel 0 for the frame lengths.
  if ((a.bone_channels.empty() && a.custom_channels.empty()) || a.global == nullptr ||
      a.global->bone_channel_count == 0) {
    msg_error("wnm2zan: %s: empty animation", b.animation_name);
    return false;
  }
  b.bone_count = a.global->bone_channel_count;
  // The declared count may be smaller than the number of channels present; the channels beyond it
  // are then ignored by the later steps.
  if (b.bone_count > a.bone_channels.size()) {
    msg_error("wnm2zan: %s: BoneChannelCount %u is more than the %u bone channels present", b.animation_name,
              b.bone_count, static_cast<uint32_t>(a.bone_channels.size()));
    return false;
  }
  // The header stores the frame count in 16 bits, and fill_header narrows it without a further
  // test.
  if (b.frames > zan_max_frame_count) {
    msg_error("wnm2zan: %s: %u frames are more than the %u a compiled animation can hold", b.animation_name, b.frames,
              zan_max_frame_count);
    return false;
  }
  // Every section offset is a u32: the last one must fit.
  const uint64_t n = b.frames;
  // Adds up the sections in 64 bits. The last term is 12 bytes of movement and 16 of rotation per
  // frame, counted even when a track is absent, so the sum is an upper bound. It is also what lets
  // fill_header compute its offsets in 32 bits without wrapping.
  const uint64_t end = zan_header_size + 4 * n + b.bone_count + uint64_t{zan_bone_key_size} * n * b.bone_count + 28 * n;
  if (end > 0xFFFFFFFFu) {
    msg_error("wnm2zan: %s: the compiled animation would be larger than 4 GiB", b.animation_name);
    return false;
  }
  return true;
}

bool find_tracks(zan_build_t& b) {
  for (const wnm_channel_t* channel : b.animation.custom_channels) {
    const wyn_stream_t* stream = find_stream(*channel, movement_tag);
    const wyn_stream_t** track = &b.movement;
    uint32_t type = wyn_value_float3;
    // Movement takes precedence within a channel: one that has both streams supplies only its
    // movement. Across channels the last match wins, since each assignment replaces the earlier
    // pointer. Channels with neither stream are skipped.
    if (stream == nullptr) {
      stream = find_stream(*channel, rotation_tag);
      track = &b.rotation;
      type = wyn_value_float4;
    }
    if (stream == nullptr) continue;
    if (!stream_fits(stream, type, b.frames)) {
      msg_error("wnm2zan: %s: %s stream has incorrect size/format", b.animation_name, stream->tag.c_str());
      return false;
    }
    *track = stream;
  }
  return true;
}

// Needs the tracks for the flags and the time stream for the total length, so it runs after both
// are found. It must also run before compute_bounds, which starts from the empty bounds set here.
void fill_header(zan_build_t& b) {
  zan_header_t& h = b.header;
  const uint32_t n = b.frames;
  h.frame_count = static_cast<uint16_t>(n);
  h.flags = static_cast<uint16_t>((b.movement != nullptr ? zan_flag_movement : 0) |
                                  (b.rotation != nullptr ? zan_flag_rotation : 0));
  h.bone_count = b.bone_count;
  h.skeleton_hash = b.skeleton.skeleton_hash;
  float total = 0.0f;
  // The last frame's length is left out of the total: lengths 0.5, 0.5 and 0.25 give 1.0. Writing
  // the test as f + 1 < n keeps it correct for zero frames, where n - 1 would wrap around.
  for (uint32_t f = 0; f + 1 < n; ++f) total += std::bit_cast<float>(load_le32(b.times->data() + 4 * f));
  h.total_length = total;
  h.frame_lengths_offset = zan_header_size;
  h.bone_indices_offset = h.frame_lengths_offset + 4 * n;
  h.bone_data_offset = h.bone_indices_offset + b.bone_count;
  h.movement_offset = h.bone_data_offset + zan_bone_key_size * n * b.bone_count;
  h.rotation_offset = h.movement_offset + 12 * n;
  h.sphere_centre = {0.0f, 0.0f, 0.0f};
  // A negative radius and a box with its minimum above its maximum both mean "no point yet". With
  // zero frames these values stay in the header.
  h.sphere_radius = -1.0f;
  h.box_min = {FLT_MAX, FLT_MAX, FLT_MAX};
  h.box_max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

// Each bone channel's skeleton bone, parent and "_MATRIX" stream.
bool match_bones(zan_build_t& b) {
  const wsk_bone_list_t* list = b.skeleton.bones;
  // A skeleton without a bone list counts as having no bones. The first channel then fails to
  // match, so the later steps may dereference the list freely.
  const uint64_t skeleton_bones = list != nullptr ? list->bones.size() : 0;
  if (!b.channel_bones.resize(b.bone_count) || !b.channel_parents.resize(b.bone_count) ||
      !b.bone_streams.resize(skeleton_bones) || !b.model_matrices.resize(skeleton_bones)) {
    msg_error("wnm2zan: %s: out of memory for %u bone channels", b.animation_name, b.bone_count);
    return false;
  }
  for (uint64_t i = 0; i < skeleton_bones; ++i) {
    b.bone_streams[i] = nullptr;
    b.model_matrices[i] = model_matrix_t{};
  }
  for (uint32_t c = 0; c < b.bone_count; ++c) {
    const wnm_channel_t& channel = *b.animation.bone_channels[c];
    const int64_t bone = list != nullptr ? list->find(channel.name.c_str()) : -1;
    if (bone < 0) {
      msg_error("wnm2zan: %s: cannot match bone '%s' with skeleton", b.skeleton_name, channel.name.c_str());
      return false;
    }
    // Bone indices go into the file as single bytes; this limit is what makes the cast in
    // write_file lossless.
    if (bone > int64_t{zan_max_bone_index}) {
      msg_error("wnm2zan: %s: bone '%s' has the index %" PRId64 ", more than the %u a compiled animation can store",
                b.skeleton_name, channel.name.c_str(), bone, zan_max_bone_index);
      return false;
    }
    const wyn_stream_t* stream = find_stream(channel, matrix_tag);
    if (stream == nullptr) {
      msg_error("wnm2zan: %s: %s bone '%s' stream not found", b.animation_name, matrix_tag, channel.name.c_str());
      return false;
    }
    if (!stream_fits(stream, wyn_value_float4x4, b.frames)) {
      msg_error("wnm2zan: %s: %s bone '%s' stream has incorrect format", b.animation_name, matrix_tag,
                channel.name.c_str());
      return false;
    }
    // Stored by skeleton bone, not by channel. If two channels name the same bone, the later
    // stream replaces the earlier one and the keys of both channels are read from it.
    b.bone_streams[bone] = stream;
    const wsk_bone_t& skeleton_bone = list->bones[bone];
    int64_t parent = -1;
    // An empty parent name marks a root and leaves -1. A name that is given but not found in the
    // skeleton fails the build.
    if (skeleton_bone.parent.length() != 0) {
      parent = list->find(skeleton_bone.parent.c_str());
      if (parent < 0) {
        msg_error("wnm2zan: %s: cannot match parent bone '%s' with skeleton", b.skeleton_name,
                  skeleton_bone.parent.c_str());
        return false;
      }
    }
    b.channel_bones[c] = static_cast<uint32_t>(bone);
    b.channel_parents[c] = parent;
  }
  return true;
}

// The sphere and box over the model-space positions of every animated bone
// in every frame. A parent that is animated later in the channel order, or
// not at all, lends the model matrix it last received (identity at first).
void compute_bounds(zan_build_t& b) {
  zan_header_t& h = b.header;
  bounding_sphere_t sphere{h.sphere_centre, h.sphere_radius};
  // Frames are the outer loop because a child needs its parent's matrix of the same frame, which
  // holds as long as the parent's channel comes first.
  for (uint32_t f = 0; f < b.frames; ++f) {
    for (uint32_t c = 0; c < b.bone_count; ++c) {
      const uint32_t bone = b.channel_bones[c];
      const int64_t parent = b.channel_parents[c];
      float local[16];
      load_matrix(*b.bone_streams[bone], f, local);
      float(&model)[16] = b.model_matrices[bone].m;
      if (parent < 0) {
        std::memcpy(model, local, sizeof local);
      } else {
        // Parent times local gives the bone in model space. With no rotation or scaling, a parent
        // at x = 2 and a local offset of x = 3 put the bone at x = 5.
        matrix4_multiply(b.model_matrices[parent].m, local, model);
      }
      // The translation sits in the fourth column, elements 3, 7 and 11. It is divided by element
      // 15 unless that is 1, where nothing would change, or 0, where the division would have no
      // finite result.
      vec_t<float, 3> p{model[3], model[7], model[11]};
      const float w = model[15];
      if (w != 1.0f && w != 0.0f) p = {p.x / w, p.y / w, p.z / w};
      // The first point becomes the centre with radius 0; growing from the placeholder centre
      // would wrongly pull the origin into the sphere.
      if (sphere.radius < 0.0f) {
        sphere.centre = p;
        sphere.radius = 0.0f;
      } else {
        grow_bounding_sphere(sphere, p);
      }
      // Still inverted on some axis means that no point has been taken in, so this one sets both
      // corners. Later points only widen the box.
      if (h.box_max.x < h.box_min.x || h.box_max.y < h.box_min.y || h.box_max.z < h.box_min.z) {
        h.box_min = p;
        h.box_max = p;
      } else {
        if (p.x < h.box_min.x) h.box_min.x = p.x;
        if (p.y < h.box_min.y) h.box_min.y = p.y;
        if (p.z < h.box_min.z) h.box_min.z = p.z;
        if (p.x > h.box_max.x) h.box_max.x = p.x;
        if (p.y > h.box_max.y) h.box_max.y = p.y;
        if (p.z > h.box_max.z) h.box_max.z = p.z;
      }
    }
  }
  // The sphere was grown in a local copy, unlike the box, and has to be put back into the header.
  h.sphere_centre = sphere.centre;
  h.sphere_radius = sphere.radius;
}

// The decomposed local transform of every animated bone in every frame into
// `keys` (frame-major records), channel by channel. Frames whose parts are
// NaN, and frames whose determinant sign differs from the bind pose's, are
// reported but stored all the same.
void compute_bone_keys(const zan_build_t& b, uint8_t* keys) {
  const wsk_bone_list_t& list = *b.skeleton.bones;
  uint32_t failed = 0;
  for (uint32_t c = 0; c < b.bone_count; ++c) {
    const uint32_t bone = b.channel_bones[c];
    const int64_t parent = b.channel_parents[c];
    const wsk_bone_t& skeleton_bone = list.bones[bone];
    affine_parts_t bind;
    // Only the determinant sign of the bind parts is used, as the reference for every frame. A
    // root has no parent bone to be made relative to, hence the null.
    wsk_local_bind_parts(skeleton_bone, parent < 0 ? nullptr : &list.bones[parent], bind);
    const char* bone_name = skeleton_bone.name.c_str();
    for (uint32_t f = 0; f < b.frames; ++f) {
      float local[16];
      load_matrix(*b.bone_streams[bone], f, local);
      affine_parts_t parts;
      decompose_affine(local, parts);
      if (has_nan(parts)) {
        msg_warning("wnm2zan: %s: unable to decompose matrix. Check transformation for (close to) zero scale. "
                    "(bone '%s' frame %u)",
                    b.animation_name, bone_name, f);
        ++failed;
      }
      // All bones of one frame lie together. With 3 channels, frame 2 of channel 1 is record 2 * 3
      // + 1 = 7.
      record_writer_t key(keys + (uint64_t{f} * b.bone_count + c) * zan_bone_key_size);
      // The field order is part of the format: two quaternions, then translation and scale, 56
      // bytes in all.
      key.quat(parts.u);
      key.quat(parts.q);
      key.vec3(parts.t);
      key.vec3(parts.k);
      if (parts.f != bind.f) {
        msg_warning("wnm2zan: %s: animation determinant_sign discontinuity. Animation may be appear broken in "
                    "runtime! (bone '%s' frame %u)",
                    b.skeleton_name, bone_name, f);
      }
    }
  }
  // One summary follows the warnings for the single frames. The function returns nothing, so the
  // caller goes on to write the file.
  if (failed != 0) {
    msg_error("wnm2zan: %s: %u failed attempts to decompose bone matrix.", b.animation_name, failed);
  }
}

// Writes the sections in the order in which fill_header placed their offsets; the two must change
// together. A failed write returns at once and leaves whatever was already written in the output.
bool write_file(const zan_build_t& b, const uint8_t* keys, uint64_t key_bytes, file_t* output) {
  uint8_t header[zan_header_size];
  zan_store_header(b.header, header);
  if (!output->write(header, sizeof header)) {
    msg_error("wnm2zan: error writing header");
    return false;
  }
  // Copies the source bytes unchanged, including the last frame's length that the total leaves
  // out.
  if (!output->write(b.times->data(), 4 * uint64_t{b.frames})) {
    msg_error("wnm2zan: error writing frame lengths");
    return false;
  }
  for (uint32_t c = 0; c < b.bone_count; ++c) {
    const uint8_t index = static_cast<uint8_t>(b.channel_bones[c]);
    if (!output->write(&index, 1)) {
      msg_error("wnm2zan: error writing bone indices");
      return false;
    }
  }
  if (!output->write(keys, key_bytes)) {
    msg_error("wnm2zan: error writing bone data");
    return false;
  }
  if (b.movement != nullptr && !output->write(b.movement->data(), 12 * uint64_t{b.frames})) {
    msg_error("wnm2zan: error writing movement stream");
    return false;
  }
  if (b.rotation != nullptr) {
    for (uint32_t f = 0; f < b.frames; ++f) {
      if (!output->write(b.rotation->data() + 16 * uint64_t{f}, 16)) {
        msg_error("wnm2zan: error writing rotation stream");
        return false;
      }
    }
  }
  return true;
}

// Frees the bone data block at the end of a build.
struct key_block_t {
  // Freeing null does nothing, so the early return after a failed allocation needs no special
  // case. A copy of this object would free the block twice.
  ~key_block_t() { std::free(data); }
  uint8_t* data = nullptr;
};

}  // namespace

// The fields add up to 84 bytes, and the array parameter ties the buffer to zan_header_size, so a
// new field means changing that constant too.
void zan_store_header(const zan_header_t& h, uint8_t (&out)[zan_header_size]) {
  record_writer_t w(out);
  w.u32(h.version);
  w.u16(h.frame_count);
  w.u16(h.flags);
  w.u32(h.bone_count);
  w.u64(h.skeleton_hash);
  w.vec3(h.sphere_centre);
  w.f32(h.sphere_radius);
  w.vec3(h.box_min);
  w.vec3(h.box_max);
  w.f32(h.total_length);
  w.u32(h.frame_lengths_offset);
  w.u32(h.bone_indices_offset);
  w.u32(h.bone_data_offset);
  w.u32(h.movement_offset);
  w.u32(h.rotation_offset);
}

bool build_compiled_animation(const wnm_t& animation, const wsk_t& skeleton, file_t* output) {
  zan_build_t b(animation, skeleton);
  // The first channel sets the frame count, and check_keyframe_counts then holds all the others to
  // it. With no channels at all the count stays 0 and check_counts reports an empty animation.
  if (!animation.bone_channels.empty()) {
    b.frames = animation.bone_channels[0]->keyframe_count;
  } else if (!animation.custom_channels.empty()) {
    b.frames = animation.custom_channels[0]->keyframe_count;
  }
  if (!check_keyframe_counts(b) || !check_counts(b) || !find_tracks(b)) return false;
  // The frame lengths come from the first bone channel alone; time streams of other channels are
  // not consulted.
  b.times = find_stream(*animation.bone_channels[0], time_tag);
  if (b.times == nullptr || !stream_fits(b.times, wyn_value_float, b.frames)) {
    msg_error("wnm2zan: %s: %s stream not found", b.animation_name, time_tag);
    return false;
  }
  fill_header(b);
  if (!match_bones(b)) return false;
  compute_bounds(b);
  const uint64_t key_bytes = uint64_t{zan_bone_key_size} * b.frames * b.bone_count;
  key_block_t keys;
  // malloc may return null for a size of zero, which would look like a lack of memory, so an
  // animation without frames asks for one byte.
  keys.data = static_cast<uint8_t*>(std::malloc(key_bytes == 0 ? 1 : key_bytes));
  if (keys.data == nullptr) {
    msg_error("wnm2zan: %s: out of memory for %" PRIu64 " bytes of bone data", b.animation_name, key_bytes);
    return false;
  }
  compute_bone_keys(b, keys.data);
  return write_file(b, keys.data, key_bytes, output);
}

}  // namespace zarun
