// The compiled animation builder: what it refuses, the sections and their
// offsets, the tracks, the bounds over the model-space bone positions and
// the reports of bone matrices that do not decompose well.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/ufs/fs_meta.h"
#include "zan_test_support.h"

namespace zarun::test {
namespace {

const std::string one_root = skeleton_text(1, skeleton_bone(0, "root"));
const std::string identity = translation(0, 0, 0);

// Puts the level in front of each text, so one vector comparison checks severity, wording, order
// and number of messages together. A message too many fails a case just as a missing one does.
std::vector<std::string> texts(const std::vector<captured_message_t>& messages) {
  std::vector<std::string> out;
  for (const captured_message_t& m : messages) out.push_back(std::to_string(m.level) + " " + m.text);
  return out;
}
// Level 3 stands for an error and level 2 for a warning in the expected strings. Both helpers add
// the tool's prefix, so the cases only spell out the path and what follows it.
std::string error_of(const std::string& text) { return "3 wnm2zan: " + text; }
std::string warning_of(const std::string& text) { return "2 wnm2zan: " + text; }

TEST(ZanBuilder, RefusesAnimationsItCannotBuildAndWritesNothing) {
  const std::string time1 = stream("FLOAT", "_TIME", {"1.0"});
  const std::string matrix1 = stream("FLOAT4X4", "_MATRIX", {identity});
  // The bone \"arm\" names a parent that is not in this skeleton. The animation's own channel
  // matches, so the refusal can only come from looking up the parent.
  const std::string two_bones = skeleton_text(2, skeleton_bone(0, "root") + skeleton_bone(1, "arm", "ghost"));
  std::string many_bones;
  // Indices 0 to 256 are created, so \"b256\" is the first bone whose index no longer fits in the
  // byte that a compiled animation has for it.
  for (uint32_t i = 0; i < 257; ++i) many_bones += skeleton_bone(i, "b" + std::to_string(i));
  struct case_t {
    const char* what;
    std::string animation;
    std::string skeleton;
    std::string error;
  } cases[] = {
      {"bone channels of other keyframe counts",
       animation_text(3, bone_channel("root", {identity, identity}) + bone_channel("root", {identity, identity}) +
                             bone_channel("root", {identity})),
       one_root, "/anim/a.wnm: inconsistent KeyframeCount in bone channels (first detected at ch# 2)"},
      {"a custom channel of another keyframe count",
       animation_text(1, channel("CustomChannel", "c0", 2, {stream("FLOAT3", "_MOVEMENT", {"0 0 0", "0 0 0"})}) +
                             channel("CustomChannel", "c1", 1, {stream("FLOAT3", "_MOVEMENT", {"0 0 0"})}) +
                             bone_channel("root", {identity, identity})),
       one_root, "/anim/a.wnm: inconsistent KeyframeCount in custom channels (first detected at ch# 1)"},
      {"the keyframe counts are checked before the tracks",
       animation_text(1, channel("CustomChannel", "c", 1, {stream("FLOAT4", "_MOVEMENT", {"0 0 0 0"})}) +
                             bone_channel("root", {identity, identity})),
       one_root, "/anim/a.wnm: inconsistent KeyframeCount in custom channels (first detected at ch# 0)"},
      {"BoneChannelCount 0", animation_text(0, bone_channel("root", {identity})), one_root,
       "/anim/a.wnm: empty animation"},
      {"BoneChannelCount 0 without bone channels",
       animation_text(0, channel("CustomChannel", "c", 1, {stream("FLOAT3", "_MOVEMENT", {"0 0 0"})})), one_root,
       "/anim/a.wnm: empty animation"},
      {"BoneChannelCount above the bone channels present",
       animation_text(2, bone_channel("root", {identity})), one_root,
       "/anim/a.wnm: BoneChannelCount 2 is more than the 1 bone channels present"},
      {"BoneChannelCount with custom channels only",
       animation_text(1, channel("CustomChannel", "c", 1, {stream("FLOAT3", "_MOVEMENT", {"0 0 0"})})), one_root,
       "/anim/a.wnm: BoneChannelCount 1 is more than the 0 bone channels present"},
      {"a FLOAT4 movement track",
       animation_text(1, channel("CustomChannel", "c", 1, {stream("FLOAT4", "_MOVEMENT", {"0 0 0 1"})}) +
                             bone_channel("root", {identity})),
       one_root, "/anim/a.wnm: _MOVEMENT stream has incorrect size/format"},
      {"a FLOAT3 rotation track",
       animation_text(1, channel("CustomChannel", "c", 1, {stream("FLOAT3", "_ROTATION", {"0 0 0"})}) +
                             bone_channel("root", {identity})),
       one_root, "/anim/a.wnm: _ROTATION stream has incorrect size/format"},
      {"a QUATERNION rotation track",
       animation_text(1, channel("CustomChannel", "c", 1, {stream("QUATERNION", "_ROTATION", {"1 0 0 0"})}) +
                             bone_channel("root", {identity})),
       one_root, "/anim/a.wnm: _ROTATION stream has incorrect size/format"},
      {"no _TIME in the first bone channel",
       animation_text(1, channel("BoneChannel", "root", 1, {matrix1})), one_root, "/anim/a.wnm: _TIME stream not found"},
      {"a FLOAT2 _TIME",
       animation_text(1, channel("BoneChannel", "root", 1, {stream("FLOAT2", "_TIME", {"1 1"}), matrix1})), one_root,
       "/anim/a.wnm: _TIME stream not found"},
      {"a _time in other case", animation_text(1, channel("BoneChannel", "root", 1, {stream("FLOAT", "_time", {"1"}), matrix1})),
       one_root, "/anim/a.wnm: _TIME stream not found"},
      {"no _MATRIX", animation_text(1, channel("BoneChannel", "root", 1, {time1})), one_root,
       "/anim/a.wnm: _MATRIX bone 'root' stream not found"},
      {"a FLOAT4 _MATRIX",
       animation_text(1, channel("BoneChannel", "root", 1, {time1, stream("FLOAT4", "_MATRIX", {"1 0 0 0"})})),
       one_root, "/anim/a.wnm: _MATRIX bone 'root' stream has incorrect format"},
      {"a bone the skeleton lacks",
       animation_text(2, bone_channel("root", {identity}) + bone_channel("tail", {identity})), one_root,
       "/skel/s.wsk: cannot match bone 'tail' with skeleton"},
      {"a parent the skeleton lacks", animation_text(1, bone_channel("arm", {identity})), two_bones,
       "/skel/s.wsk: cannot match parent bone 'ghost' with skeleton"},
      {"a skeleton bone index above 255", animation_text(1, bone_channel("b256", {identity})),
       skeleton_text(257, many_bones),
       "/skel/s.wsk: bone 'b256' has the index 256, more than the 255 a compiled animation can store"},
  };
  // Each case must give exactly one error and an empty output. The checks therefore have to finish
  // before the header is written, and the first one that fails has to end the build. The third
  // case depends on this order too: its custom channel has both a wrong keyframe count and a
  // FLOAT4 movement stream, and only the count is reported.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const built_t built = build(c.animation, c.skeleton);
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(texts(built.messages), std::vector<std::string>{error_of(c.error)});
    EXPECT_EQ(built.bytes.size(), 0u);
  }
}

// The header's 16-bit frame count and the 8-bit bone indices: the largest
// values they hold are built, one more is refused.
TEST(ZanBuilder, FrameCountAndBoneIndexStopAtTheirFieldWidths) {
  struct case_t {
    uint32_t frames;
    uint32_t bone_index;
    std::string error;  // empty: built
  } cases[] = {
      {65535, 0, ""},
      {65536, 0, "/anim/a.wnm: 65536 frames are more than the 65535 a compiled animation can hold"},
      {1, 255, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.frames);
    std::string bones;
    // The skeleton holds every index up to the wanted one and the channel names the last bone. For
    // 255 that makes 256 bones, with a single channel animating \"b255\".
    for (uint32_t i = 0; i <= c.bone_index; ++i) bones += skeleton_bone(i, "b" + std::to_string(i));
    const std::string name = "b" + std::to_string(c.bone_index);
    parsed_pair_t parsed(animation_text(1, bone_channel(name, {identity})), skeleton_text(c.bone_index + 1, bones));
    // A long animation is made in place rather than written out as text.
    wnm_channel_t& channel = *parsed.animation->bone_channels[0];
    // The channel's count and the number of elements in its streams have to agree, so both are
    // raised together: the count here, the elements in the loop below.
    channel.keyframe_count = c.frames;
    for (wyn_stream_t* s : channel.streams) {
      // The first element and the value type are saved before release_data, because the refill
      // needs them afterwards. Repeating that element c.frames times gives every frame the same
      // length and the same matrix.
      std::vector<uint8_t> item(s->data(), s->data() + s->element_size());
      const uint32_t type = s->value_type();
      s->release_data();
      ASSERT_TRUE(s->allocate(type, c.frames));
      for (uint32_t f = 0; f < c.frames; ++f) ASSERT_TRUE(s->append_elements(item.data(), 1));
    }
    const built_t built = build(*parsed.animation, *parsed.skeleton);
    if (c.error.empty()) {
      EXPECT_TRUE(built.ok);
      EXPECT_TRUE(built.messages.empty()) << texts(built.messages)[0];
      EXPECT_EQ(built.u16(4), uint16_t(c.frames));
      // The header word at 68 holds the offset of the bone index section. With one channel that
      // section is a single byte, which must hold the skeleton's index and not the channel's
      // position: 255 here, although the channel is number 0.
      EXPECT_EQ(built.u8(built.u32(68)), c.bone_index);
      // One channel costs 4 bytes of frame length and 56 bytes of bone data per frame, plus one
      // index byte behind the 84-byte header. With 65535 frames that is 84 + 262140 + 1 + 3669960
      // = 3932185 bytes.
      EXPECT_EQ(built.bytes.size(), 84 + 4 * c.frames + 1 + 56 * c.frames);
    } else {
      EXPECT_FALSE(built.ok);
      EXPECT_EQ(texts(built.messages), std::vector<std::string>{error_of(c.error)});
    }
  }
}

// Two bone channels listed against the skeleton's order, three frames; each
// record lands at (frame * v + channel) and holds its own bone's parts.
TEST(ZanBuilder, LaysOutHeaderSectionsAndFrameMajorBoneRecords) {
  // The bone \"spare\" has no channel, so the stored indices are 2 and 0 with a gap. This tells
  // the skeleton's index apart from a plain count of the animated bones.
  const std::string skeleton = skeleton_text(3, skeleton_bone(0, "hip") + skeleton_bone(1, "spare") +
                                                    skeleton_bone(2, "knee", "hip"));
  // The x translation encodes where a matrix belongs: channel 1 in frame 2 has 12. A record stored
  // for the wrong channel or frame is then visible from its position alone, since the scale is 2
  // throughout.
  auto frames = [](float channel) {
    std::vector<std::string> m;
    for (int f = 0; f < 3; ++f) m.push_back(matrix(2, 2, 2, 10 * channel + f, 0, 0));
    return m;
  };
  const std::string animation =
      animation_text(2, channel("BoneChannel", "knee", 3,
                                {stream("FLOAT", "_TIME", {"0.1", "0.1", "0.2"}),
                                 stream("FLOAT4X4", "_MATRIX", frames(0))}) +
                            bone_channel("hip", frames(1)));
  const built_t b = build(animation, skeleton);
  ASSERT_TRUE(b.ok) << texts(b.messages)[0];
  EXPECT_TRUE(b.messages.empty());
  EXPECT_EQ(b.u32(0), 5u);
  EXPECT_EQ(b.u16(4), 3u);
  EXPECT_EQ(b.u16(6), 0u);
  EXPECT_EQ(b.u32(8), 2u);
  EXPECT_EQ(b.u64(12), skeleton_hash);
  EXPECT_EQ(b.f32(60), 0.2f);  // the last frame's length is not summed
  // Sections follow one another without padding: lengths at 84, bone indices at 96, bone data at
  // 98, movement at 98 + 6 * 56 = 434 and rotation at 434 + 3 * 12 = 470. The bone data starts at
  // an offset that is not a multiple of four, so a reader cannot assume alignment.
  const uint32_t offsets[5] = {84, 84 + 12, 84 + 12 + 2, 84 + 12 + 2 + 56 * 6, 84 + 12 + 2 + 56 * 6 + 36};
  // The five offsets fill the header's last 20 bytes, from 64 to 83, in the order frame lengths,
  // bone indices, bone data, movement, rotation. The movement and rotation offsets are set even
  // though this animation has no track and the file ends at 434.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.u32(64 + 4 * i), offsets[i]) << i;
  EXPECT_EQ(b.bytes.size(), offsets[3]);  // no track
  EXPECT_EQ(b.f32(84), 0.1f);
  EXPECT_EQ(b.f32(92), 0.2f);
  EXPECT_EQ(b.u8(96), 2u);  // knee
  EXPECT_EQ(b.u8(97), 0u);  // hip
  for (uint32_t f = 0; f < 3; ++f) {
    for (uint32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " channel " << c);
      // Records are grouped by frame and, within a frame, by channel. Frame 2 of channel 1 is
      // record 2 * 2 + 1 = 5 and starts at 98 + 5 * 56 = 378. A record holds the stretch rotation
      // at 0, the rotation at 16, the translation at 32 and the scale at 44; both quaternions
      // store w first.
      const uint64_t at = offsets[2] + (f * 2 + c) * 56;
      EXPECT_EQ(b.f32(at), 1.0f);       // stretch rotation w
      EXPECT_EQ(b.f32(at + 16), 1.0f);  // rotation w
      EXPECT_EQ(b.f32(at + 32), float(10 * c + f));
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(b.f32(at + 44 + 4 * axis), 2.0f);
    }
  }
}

// A BoneChannelCount below the channels present builds the first channels
// only: the rest are not even matched with the skeleton (their keyframe
// counts are still checked).
TEST(ZanBuilder, ALowerBoneChannelCountBuildsTheFirstChannels) {
  // \"ghost\" is not in the skeleton, and a channel that is built would be refused for that. The
  // build succeeds only because matching stops after the first BoneChannelCount channels.
  const built_t b = build(animation_text(1, bone_channel("root", {identity, identity}) +
                                                bone_channel("ghost", {identity, identity})),
                          one_root);
  ASSERT_TRUE(b.ok) << texts(b.messages)[0];
  EXPECT_EQ(b.u32(8), 1u);
  // Two frame lengths take 8 bytes, the one built channel takes one index byte and two records.
  // Nothing of the second channel reaches the file.
  EXPECT_EQ(b.bytes.size(), 84u + 8 + 1 + 2 * 56);
  // Here the unused channel has one keyframe against two in the first. That mismatch alone refuses
  // the build, so the check on keyframe counts covers more channels than the build uses.
  const built_t refused = build(animation_text(1, bone_channel("root", {identity, identity}) +
                                                      bone_channel("ghost", {identity})),
                                one_root);
  EXPECT_FALSE(refused.ok);
}

// The total is the time at which the last frame starts, counted from the first. A single frame
// therefore gives 0 whatever its length, and lengths 1, 2, 4, 8 give 1 + 2 + 4 = 7.
TEST(ZanBuilder, TotalLengthSumsAllButTheLastFrameLength) {
  struct case_t {
    std::vector<std::string> lengths;
    float total;
  } cases[] = {
      {{"0.25"}, 0.0f},
      {{"0.1", "0.1", "0.2"}, 0.2f},
      {{"1", "2", "4", "8"}, 7.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.lengths.size());
    const std::vector<std::string> matrices(c.lengths.size(), identity);
    const built_t b = build(animation_text(1, channel("BoneChannel", "root", uint32_t(c.lengths.size()),
                                                      {stream("FLOAT", "_TIME", c.lengths),
                                                       stream("FLOAT4X4", "_MATRIX", matrices)})),
                            one_root);
    ASSERT_TRUE(b.ok);
    // Exact comparison works for these lengths: adding 0.1f to itself only doubles it, which gives
    // precisely 0.2f, and the sum 1 + 2 + 4 has no rounding.
    EXPECT_EQ(b.f32(60), c.total);
    // The last frame's length is left out of the total but is still stored in the frame length
    // section, like the others.
    for (size_t f = 0; f < c.lengths.size(); ++f) EXPECT_EQ(b.f32(84 + 4 * f), std::stof(c.lengths[f]));
  }
}

// Custom channels and the tracks they give: which stream is taken, the
// flags, and what follows the bone data (the sections follow one another,
// so a rotation track without a movement track starts at the movement
// offset).
TEST(ZanBuilder, StoresTheTracksItFinds) {
  const std::string move_a = stream("FLOAT3", "_MOVEMENT", {"1 2 3", "4 5 6"});
  const std::string move_b = stream("FLOAT3", "_MOVEMENT", {"7 8 9", "10 11 12"});
  const std::string turn_a = stream("FLOAT4", "_ROTATION", {"1 0 0 0", "0 1 0 0"});
  const std::string turn_b = stream("FLOAT4", "_ROTATION", {"0 0 1 0", "0 0 0 1"});
  const std::string other = stream("FLOAT3", "_OTHER", {"9 9 9", "9 9 9"});
  struct case_t {
    const char* what;
    std::vector<std::vector<std::string>> channels;  // streams of each custom channel
    // Bit value 2 marks a movement track and 4 a rotation track, so 6 means both. With {turn_a,
    // move_a} the flags are 2: a channel that holds both streams gives its movement, even when the
    // rotation is listed first. To get both tracks the animation needs a second custom channel, as
    // in the case with turn_b.
    uint16_t flags;
    std::vector<float> tail;  // the floats after the bone data
  } cases[] = {
      {"no track", {{other}}, 0, {}},
      {"movement", {{other, move_a}}, 2, {1, 2, 3, 4, 5, 6}},
      {"rotation", {{turn_a}}, 4, {1, 0, 0, 0, 0, 1, 0, 0}},
      {"both, movement after rotation in one channel: movement only", {{turn_a, move_a}}, 2, {1, 2, 3, 4, 5, 6}},
      {"both in one channel, rotation from another",
       {{move_a, turn_a}, {turn_b}},
       6,
       {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"a later channel's track replaces an earlier one", {{move_a}, {other}, {move_b}}, 2, {7, 8, 9, 10, 11, 12}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::string customs;
    // The custom channels share the name \"c\" on purpose of the cases: which track is taken
    // depends on the streams and on the channels' order, and repeated names are accepted.
    for (const std::vector<std::string>& streams : c.channels) customs += channel("CustomChannel", "c", 2, streams);
    const built_t b = build(animation_text(1, customs + bone_channel("root", {identity, identity})), one_root);
    ASSERT_TRUE(b.ok) << texts(b.messages)[0];
    EXPECT_EQ(b.u16(6), c.flags);
    // Header 84, two lengths 8, one bone index 1 and two records of 56 put the end of the bone
    // data at 205.
    const uint32_t movement = 84 + 8 + 1 + 2 * 56;
    EXPECT_EQ(b.u32(76), movement);
    // A movement track of two frames takes 2 * 12 = 24 bytes, and the header's rotation offset is
    // 205 + 24 = 229 in each of these cases, whichever tracks are present.
    EXPECT_EQ(b.u32(80), movement + 24);
    // The size check catches a track that is written without being expected. With both tracks the
    // tail is 6 + 8 = 14 floats, so the file ends at 205 + 56 = 261.
    ASSERT_EQ(b.bytes.size(), movement + 4 * c.tail.size());
    for (size_t i = 0; i < c.tail.size(); ++i) EXPECT_EQ(b.f32(movement + 4 * i), c.tail[i]) << i;
  }
}

// Positions are the translations of the model matrices, chained through the
// parents in channel order: a parent animated later lends the matrix it got
// in the frame before (identity at first).
TEST(ZanBuilder, BoundsCoverTheModelSpaceBonePositionsOfEveryFrame) {
  // The skeleton's own matrices play no part in the positions.
  const std::string chain =
      skeleton_text(2, skeleton_bone(0, "hip", "", translation(5, 0, 0)) + skeleton_bone(1, "knee", "hip"));
  struct case_t {
    const char* what;
    std::string skeleton;
    std::string channels;
    uint32_t bone_channels;
    // The centre is the middle of the box from min to max, not the average of the positions: for
    // 2, 4, 0 and 1 it is 2, where the average would be 1.75. The positions of a case lie on one
    // axis or coincide, so the radius is half the box's extent.
    float centre[3];
    float radius;
    float min[3];
    float max[3];
  } cases[] = {
      // Positions 2, 4, then 0, 1 on the x axis.
      {"parent first", chain,
       bone_channel("hip", {translation(2, 0, 0), translation(0, 0, 0)}) +
           bone_channel("knee", {translation(2, 0, 0), translation(1, 0, 0)}),
       2, {2, 0, 0}, 2, {0, 0, 0}, {4, 0, 0}},
      // Positions 2 (knee under an identity hip), 2, then 3 (knee under the
      // hip of frame 0), 0.
      {"parent later", chain,
       bone_channel("knee", {translation(2, 0, 0), translation(1, 0, 0)}) +
           bone_channel("hip", {translation(2, 0, 0), translation(0, 0, 0)}),
       2, {1.5f, 0, 0}, 1.5f, {0, 0, 0}, {3, 0, 0}},
      {"a parent without channel stays identity", chain,
       bone_channel("knee", {translation(0, 1, 0), translation(0, -3, 0)}), 1, {0, -1, 0}, 2, {0, -3, 0}, {0, 1, 0}},
      {"bottom-right element 2 divides", one_root, bone_channel("root", {matrix(1, 1, 1, 2, 4, 6, 2)}), 1, {1, 2, 3},
       0, {1, 2, 3}, {1, 2, 3}},
      {"bottom-right element 0 does not", one_root, bone_channel("root", {matrix(1, 1, 1, 2, 4, 6, 0)}), 1, {2, 4, 6},
       0, {2, 4, 6}, {2, 4, 6}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const built_t b = build(animation_text(c.bone_channels, c.channels), c.skeleton);
    ASSERT_TRUE(b.ok) << texts(b.messages)[0];
    for (int i = 0; i < 3; ++i) {
      // The summary fields are packed: centre at 20, radius at 32, min at 36 and max at 48, up to
      // the total length at 60.
      EXPECT_EQ(b.f32(20 + 4 * i), c.centre[i]) << i;
      EXPECT_EQ(b.f32(36 + 4 * i), c.min[i]) << i;
      EXPECT_EQ(b.f32(48 + 4 * i), c.max[i]) << i;
    }
    EXPECT_EQ(b.f32(32), c.radius);
  }
}

// Frames whose parts are NaN, and frames whose determinant sign differs from
// the bind pose's, are reported and stored all the same.
TEST(ZanBuilder, ReportsBoneMatricesThatDoNotDecomposeWell) {
  // Scaling x by -1 makes the determinant negative, which is what the sign checks compare. The
  // 1e-30 scale is nonzero, but its square, 1e-60, is far below the smallest positive float.
  const std::string mirror = matrix(-1, 1, 1, 0, 0, 0);
  const std::string tiny = matrix(1e-30f, 1, 1, 0, 0, 0);
  // Each failed frame gives its own level 2 warning. The level 3 summary with the number of
  // failures follows once, after the warnings of every channel.
  auto nan_warning = [&](const char* bone, int frame) {
    return warning_of("/anim/a.wnm: unable to decompose matrix. Check transformation for (close to) zero scale. "
                      "(bone '" + std::string(bone) + "' frame " + std::to_string(frame) + ")");
  };
  // This warning carries the skeleton's path, not the animation's, because it compares a frame
  // with the bind pose stored there.
  auto sign_warning = [](const char* bone, int frame) {
    return warning_of("/skel/s.wsk: animation determinant_sign discontinuity. Animation may be appear broken in "
                      "runtime! (bone '" + std::string(bone) + "' frame " + std::to_string(frame) + ")");
  };
  const std::string mirrored_root = skeleton_text(1, skeleton_bone(0, "root", "", mirror));
  struct case_t {
    const char* what;
    std::string skeleton;
    std::string channels;
    uint32_t bone_channels;
    // Order matters in these lists: channel by channel, frame by frame, and within a frame the
    // failed decomposition before the sign. In the last case, frame 1 of \"m\" gets both warnings,
    // since its tiny scale is positive and its bind is mirrored, while frame 0 of \"n\" gets only
    // the first. The summary counts the two failed frames, not the sign changes.
    std::vector<std::string> messages;
  } cases[] = {
      {"near-zero scale in frames 0 and 2", one_root, bone_channel("root", {tiny, identity, tiny}), 1,
       {nan_warning("root", 0), nan_warning("root", 2), error_of("/anim/a.wnm: 2 failed attempts to decompose bone matrix.")}},
      // An exactly zero axis is a matrix of rank 2, which decomposes.
      {"zero scale", one_root, bone_channel("root", {matrix(0, 1, 1, 0, 0, 0)}), 1, {}},
      {"mirrored bind pose, mirrored frames", mirrored_root, bone_channel("root", {mirror, mirror}), 1, {}},
      {"mirrored bind pose, unmirrored frames", mirrored_root, bone_channel("root", {identity, identity}), 1,
       {sign_warning("root", 0), sign_warning("root", 1)}},
      {"mirrored frames of an unmirrored bone", one_root, bone_channel("root", {identity, mirror}), 1,
       {sign_warning("root", 1)}},
      // The child's bind transform is relative to its parent: mirrored in
      // model space, unmirrored locally.
      {"child of a mirrored parent",
       skeleton_text(2, skeleton_bone(0, "p", "", mirror) + skeleton_bone(1, "c", "p", matrix(-1, 1, 1, 0, 5, 0))),
       bone_channel("c", {translation(0, 5, 0)}), 1, {}},
      // Channels against the skeleton's order take their own bones' binds.
      {"channels in another order",
       skeleton_text(2, skeleton_bone(0, "n") + skeleton_bone(1, "m", "", mirror)),
       bone_channel("m", {mirror}) + bone_channel("n", {identity}), 2, {}},
      {"messages follow the channel order",
       skeleton_text(2, skeleton_bone(0, "n") + skeleton_bone(1, "m", "", mirror)),
       bone_channel("m", {identity, tiny}) + bone_channel("n", {tiny, identity}), 2,
       {sign_warning("m", 0), nan_warning("m", 1), sign_warning("m", 1), nan_warning("n", 0),
        error_of("/anim/a.wnm: 2 failed attempts to decompose bone matrix.")}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const built_t b = build(animation_text(c.bone_channels, c.channels), c.skeleton);
    // The build succeeds even when a level 3 message was reported, so callers cannot take the
    // presence of an error message for a failed build.
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(texts(b.messages), c.messages);
    // The movement offset is also the end of the bone data, and there is no track here. Equality
    // shows that reported frames were written in full and not dropped.
    EXPECT_EQ(b.bytes.size(), b.u32(76));
  }
}

// The parts of a NaN frame are stored as they came out.
TEST(ZanBuilder, StoresTheNaNPartsOfAFrame) {
  const built_t b = build(animation_text(1, bone_channel("root", {matrix(1e-30f, 1, 1, 7, 8, 9)})), one_root);
  ASSERT_TRUE(b.ok);
  // The header word at 72 is the bone data offset, so this is the record of frame 0, channel 0.
  const uint32_t key = b.u32(72);
  // NaN compares unequal to itself, hence isnan in place of EXPECT_EQ. The translation does not
  // depend on the failed parts and keeps its 7.
  EXPECT_TRUE(std::isnan(b.f32(key + 16)));  // rotation w
  EXPECT_EQ(b.f32(key + 32), 7.0f);
  EXPECT_TRUE(std::isnan(b.f32(key + 44)));  // scale x
}

// A memory file whose writes fail from a chosen one on.
class failing_file_t final : public file_t {
 public:
  // The number counts the writes that succeed: 0 makes the very first one fail. The data itself is
  // not kept, only the number of attempts and the bytes accepted.
  explicit failing_file_t(uint32_t good_writes) : file_t("/fail.zan"), good_writes_(good_writes) {}
  fs_io_request_t* io_write(const void*, uint64_t size, uint64_t) override {
    // The attempt is counted before the decision to fail, so writes includes the refused one,
    // while bytes grows only for accepted writes.
    ++writes;
    if (writes > good_writes_) return nullptr;
    bytes += size;
    // A null request above reports the failure at once. Successful writes return a request that is
    // already finished, so wait has nothing to wait for and release has nothing to free.
    return mem_file_finished_request();
  }
  bool wait(fs_io_request_t*) override { return true; }
  void release(fs_io_request_t*) override {}
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t&) const override { return false; }
  bool get_location(mstring_t& out) const override { return out.assign_cstr("/fail.zan"); }
  uint32_t writes = 0;
  uint64_t bytes = 0;

 private:
  uint32_t good_writes_;
};

// Two frames, two bone channels and both tracks: the writes are the header,
// the frame lengths, one per bone index, the bone data, the movement track
// and one per rotation frame. The first failed write ends the build.
TEST(ZanBuilder, AFailedWriteIsReportedAndEndsTheBuild) {
  const std::string skeleton = skeleton_text(2, skeleton_bone(0, "a") + skeleton_bone(1, "b"));
  // Two custom channels are needed for both tracks: \"c\" holds both streams and gives the
  // movement, \"d\" gives the rotation. The parsed pair is shared by all nine builds below, so a
  // build must leave its inputs usable for the next one.
  parsed_pair_t parsed(
      animation_text(2, channel("CustomChannel", "c", 2,
                                {stream("FLOAT3", "_MOVEMENT", {"0 0 0", "0 0 1"}),
                                 stream("FLOAT4", "_ROTATION", {"1 0 0 0", "1 0 0 0"})}) +
                            channel("CustomChannel", "d", 2, {stream("FLOAT4", "_ROTATION", {"1 0 0 0", "1 0 0 0"})}) +
                            bone_channel("a", {identity, identity}) + bone_channel("b", {identity, identity})),
      skeleton);
  struct case_t {
    uint32_t good_writes;
    const char* error;  // null: built
  } cases[] = {
      {0, "wnm2zan: error writing header"},          {1, "wnm2zan: error writing frame lengths"},
      {2, "wnm2zan: error writing bone indices"},    {3, "wnm2zan: error writing bone indices"},
      {4, "wnm2zan: error writing bone data"},       {5, "wnm2zan: error writing movement stream"},
      {6, "wnm2zan: error writing rotation stream"}, {7, "wnm2zan: error writing rotation stream"},
      {8, nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.good_writes);
    failing_file_t file(c.good_writes);
    // The capture starts after parsing and anew for each case, so it holds the messages of one
    // build only.
    message_capture_t capture;
    const bool ok = build_compiled_animation(*parsed.animation, *parsed.skeleton, &file);
    EXPECT_EQ(ok, c.error == nullptr);
    // A failed build stops at exactly one attempt beyond the good writes. A higher number would
    // mean that the builder went on writing after the failure.
    EXPECT_EQ(file.writes, c.error == nullptr ? c.good_writes : c.good_writes + 1);
    std::vector<std::string> expected;
    if (c.error != nullptr) expected.push_back(std::string("3 ") + c.error);
    EXPECT_EQ(texts(capture.messages), expected);
    if (ok) {
      // 84 + 8 + 2 + 4 * 56 + 2 * 12 + 2 * 16 = 374 bytes: header, lengths, indices, four bone
      // records, movement and rotation.
      EXPECT_EQ(file.bytes, 84u + 8 + 2 + 4 * 56 + 24 + 32);
    }
  }
}

// The engine's metadata reader finds the header's summary in a built file.
TEST(ZanBuilder, MetadataReaderReadsTheBuiltHeader) {
  const built_t b = build(
      animation_text(1, channel("CustomChannel", "c", 2, {stream("FLOAT3", "_MOVEMENT", {"0 0 0", "0 0 1"})}) +
                            channel("BoneChannel", "root", 2,
                                    {stream("FLOAT", "_TIME", {"0.5", "0.5"}),
                                     stream("FLOAT4X4", "_MATRIX", {translation(1, 2, 3), translation(3, 2, 3)})})),
      one_root);
  ASSERT_TRUE(b.ok);
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create_over(file, b.bytes.data(), b.bytes.size(), "/anim/a.zan"));
  message_capture_t capture;
  fs_mstat_t meta;
  ASSERT_TRUE(fs_meta_read(&meta, file.get(), 0, 0));
  EXPECT_TRUE(capture.messages.empty());
  ASSERT_GE(meta.records.size(), 1u);
  EXPECT_EQ(meta.records[0].key, fs_meta_key_animation);
  ASSERT_EQ(meta.records[0].count, 8u);
  // The eight words are the flags, the total length, the two halves of the 64-bit skeleton hash,
  // the radius and the centre's x, y and z. Floats are compared as raw bits, so the reader must
  // pass them through unconverted.
  const uint32_t expected[8] = {b.u16(6), b.u32(60), b.u32(12), b.u32(16), b.u32(32), b.u32(20), b.u32(24), b.u32(28)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(meta.words[i], expected[i]) << i;
  // Fixed values back up the comparison with the header, which would also hold if both sides were
  // wrong alike. Flag 2 is the movement track, 0.5 is the first of two lengths, and the positions
  // (1, 2, 3) and (3, 2, 3) give radius 1 and centre x 2.
  EXPECT_EQ(meta.words[0], 2u);
  EXPECT_EQ(std::bit_cast<float>(meta.words[1]), 0.5f);
  EXPECT_EQ(std::bit_cast<float>(meta.words[4]), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(meta.words[5]), 2.0f);
}

}  // namespace
}  // namespace zarun::test
