#pragma once
// Test support for the compiled animation builder: intermediate animation
// and skeleton texts written from a few parts, parsed into one owner list,
// built into a memory file, with the builder's messages and readers of the
// result's little-endian fields.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/memory_device.h"
#include "support/message_capture.h"
#include "zan_builder.h"

namespace zarun::test {

inline constexpr char animation_name[] = "/anim/a.wnm";
inline constexpr char skeleton_name[] = "/skel/s.wsk";
inline constexpr uint64_t skeleton_hash = 0x0123456789ABCDEFull;

// A real as the reader takes it (an integer text is an integer token), with
// every digit a float needs.
inline std::string real(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  std::string out = text;
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

// The value text of reals written as plain numbers ("1 0 2.5").
inline std::string reals(const std::string& numbers) {
  std::istringstream in(numbers);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + real(std::stof(word));
  return out;
}

// A FLOAT4X4 value in written order (the file writes columns: the last four
// reals are the translation and the bottom-right element).
inline std::string matrix(float sx, float sy, float sz, float x, float y, float z, float w = 1.0f) {
  return real(sx) + " 0.0 0.0 0.0 0.0 " + real(sy) + " 0.0 0.0 0.0 0.0 " + real(sz) + " 0.0 " + real(x) + " " +
         real(y) + " " + real(z) + " " + real(w);
}
inline std::string translation(float x, float y, float z) { return matrix(1, 1, 1, x, y, z); }

inline std::string skeleton_bone(uint32_t index, const std::string& name, const std::string& parent = "",
                                 const std::string& m = translation(0, 0, 0)) {
  return std::to_string(index) + " ( Name: \"" + name + "\" Parent: \"" + parent + "\" Matrix: ( " + m + " ) )\n";
}

inline std::string skeleton_text(uint32_t count, const std::string& bones) {
  return "Header { FormatVersion: 1 Source: \"t\" Type: \"skeleton\" Name: \"s\" }\nGlobal { BoneCount: " +
         std::to_string(count) + " }\nBones {\n" + bones + "}\n";
}

// A stream of `format` whose items are the given reals (reals()).
inline std::string stream(const std::string& format, const std::string& tag, const std::vector<std::string>& items) {
  std::string text = "Stream { Format: " + format + " Tag: \"" + tag + "\"";
  for (size_t i = 0; i < items.size(); ++i) text += " " + std::to_string(i) + " ( " + reals(items[i]) + " )";
  return text + " }\n";
}

inline std::string channel(const char* kind, const std::string& name, uint32_t frames,
                           const std::vector<std::string>& streams) {
  std::string text = std::string(kind) + " { Name: \"" + name + "\" StreamCount: " + std::to_string(streams.size()) +
                     " KeyframeCount: " + std::to_string(frames) + "\n";
  for (const std::string& s : streams) text += s;
  return text + "}\n";
}

// A bone channel with "_TIME" lengths of 1 and the given matrices.
inline std::string bone_channel(const std::string& name, const std::vector<std::string>& matrices) {
  return channel("BoneChannel", name, uint32_t(matrices.size()),
                 {stream("FLOAT", "_TIME", std::vector<std::string>(matrices.size(), "1.0")),
                  stream("FLOAT4X4", "_MATRIX", matrices)});
}

inline std::string animation_text(uint32_t bone_channels, const std::string& channels) {
  return "Header { FormatVersion: 3 Source: \"t\" Type: \"animation\" Name: \"a\" }\n"
         "Global { Skeleton: \"../skel/s.wsk\" TotalTime: 0 BoneChannelCount: " +
         std::to_string(bone_channels) + " CustomChannelCount: 0 }\n" + channels;
}

// Both texts parsed into one owner list, named and hashed as the converter
// leaves them.
struct parsed_pair_t {
  wyn_owner_list_t owners;
  wnm_t* animation = nullptr;
  wsk_t* skeleton = nullptr;

  parsed_pair_t(const std::string& animation_source, const std::string& skeleton_source) {
    message_capture_t capture;
    memory_file_t animation_file(animation_name, animation_source);
    EXPECT_TRUE(wyn_parse_file(&animation_file, owners, wyn_token_start_animation)) << animation_source;
    animation = wyn_current_roots().wnm;
    memory_file_t skeleton_file(skeleton_name, skeleton_source);
    EXPECT_TRUE(wyn_parse_file(&skeleton_file, owners, wyn_token_start_skeleton)) << skeleton_source;
    skeleton = wyn_current_roots().wsk;
    (void)animation->file_name.assign_cstr(animation_name);
    (void)skeleton->file_name.assign_cstr(skeleton_name);
    skeleton->skeleton_hash = skeleton_hash;
    for (const captured_message_t& m : capture.messages) ADD_FAILURE() << m.text;
  }
};

struct built_t {
  bool ok = false;
  std::string bytes;
  std::vector<captured_message_t> messages;

  uint16_t u16(uint64_t at) const { return load_le16(data(at, 2)); }
  uint32_t u32(uint64_t at) const { return load_le32(data(at, 4)); }
  uint64_t u64(uint64_t at) const { return load_le64(data(at, 8)); }
  float f32(uint64_t at) const { return std::bit_cast<float>(u32(at)); }
  uint8_t u8(uint64_t at) const { return *data(at, 1); }

 private:
  const uint8_t* data(uint64_t at, uint64_t size) const {
    static const uint8_t zeros[8] = {};
    if (at + size > bytes.size()) {
      ADD_FAILURE() << "reading " << size << " bytes at " << at << " of " << bytes.size();
      return zeros;
    }
    return reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  }
};

inline built_t build(const wnm_t& animation, const wsk_t& skeleton) {
  built_t result;
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create(file));
  {
    message_capture_t capture;
    result.ok = build_compiled_animation(animation, skeleton, file.get());
    result.messages = capture.messages;
  }
  result.bytes.resize(file->file_size);
  file->position = 0;
  EXPECT_TRUE(file->read(result.bytes.data(), result.bytes.size()));
  return result;
}

inline built_t build(const std::string& animation_source, const std::string& skeleton_source) {
  parsed_pair_t parsed(animation_source, skeleton_source);
  if (parsed.animation == nullptr || parsed.skeleton == nullptr) return {};
  return build(*parsed.animation, *parsed.skeleton);
}

}  // namespace zarun::test
