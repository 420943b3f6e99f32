// The converters' first step on an intermediate text file: open, mark,
// parse with the format's start token, take the root, store the file name.

#include <gtest/gtest.h>

#include <string>

#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn_input.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using test::memory_device_t;
using test::message_capture_t;

const char header_5[] = "Header { FormatVersion: 5 Source: \"s\" Type: \"t\" Name: \"n\" }\n";
const char header_1[] = "Header { FormatVersion: 1 Source: \"s\" Type: \"t\" Name: \"n\" }\n";

// A geometry without pieces, naming its skeleton.
std::string geometry(const char* skeleton) {
  return std::string(header_5) +
         "Global { VertexCount: 0 TriangleCount: 0 MaterialCount: 0 PieceCount: 0 PartCount: 1 BoneCount: 1 "
         "LocatorCount: 0 Skeleton: \"" +
         skeleton +
         "\" }\nPart { Name: \"p\" PieceCount: 0 LocatorCount: 0 Pieces: Locators: }\nBones { 0 ( \"root\" ) }\n"
         "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 TotalWeightCount: 1 "
         "TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1.0 Clones: 0 ) } }\n";
}

const std::string skeleton = std::string(header_1) +
                             "Global { BoneCount: 1 }\nBones {\n 0 ( Name: \"root\" Parent: \"\" Matrix: ( 1.0 0.0 "
                             "0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 ) )\n}\n";

TEST(WynInput, Outcomes) {
  struct case_t {
    const char* name;
    const char* path;
    wyn_input_status_t status;
    size_t messages;  // how many the step itself let through (the parse's own)
  } cases[] = {
      {"accepted", "/m/a.wgm", wyn_input_status_t::parsed, 0},
      {"missing", "/m/none.wgm", wyn_input_status_t::not_opened, 0},
      {"syntax error", "/m/bad.wgm", wyn_input_status_t::not_parsed, 1},
      {"other format's text", "/m/skel.wsk", wyn_input_status_t::not_parsed, 1},
  };
  memory_device_t device;
  device.add_file("/m/a.wgm", geometry("skel.wsk"));
  device.add_file("/m/bad.wgm", std::string(header_5) + "Global { }\n");
  device.add_file("/m/skel.wsk", skeleton);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    message_capture_t capture;
    wyn_owner_list_t owners;
    wyn_input_t<wgm_t> input;
    EXPECT_EQ(wyn_input_read(device, c.path, owners, input), c.status);
    EXPECT_EQ(capture.messages.size(), c.messages);
    EXPECT_EQ(input.file.get() != nullptr, c.status != wyn_input_status_t::not_opened);
    if (c.status == wyn_input_status_t::parsed) {
      ASSERT_NE(input.root, nullptr);
      EXPECT_STREQ(input.root->file_name.c_str(), (std::string("mem:") + c.path).c_str());
      EXPECT_EQ(input.file->device_type, fs_device_type_unified);
    } else {
      EXPECT_EQ(input.root, nullptr);
      // A half-read geometry is not left where a later step could take it.
      EXPECT_EQ(wyn_current_roots().wgm, nullptr);
    }
  }
}

TEST(WynInput, SecondParseIntoTheSameOwnersKeepsTheFirstRoot) {
  memory_device_t device;
  device.add_file("/m/a.wgm", geometry("skel.wsk"));
  device.add_file("/m/skel.wsk", skeleton);
  wyn_owner_list_t owners;
  wyn_input_t<wgm_t> geometry_input;
  wyn_input_t<wsk_t> skeleton_input;
  ASSERT_EQ(wyn_input_read(device, "/m/a.wgm", owners, geometry_input), wyn_input_status_t::parsed);
  ASSERT_EQ(wyn_input_read(device, "/m/skel.wsk", owners, skeleton_input), wyn_input_status_t::parsed);
  // The second parse made fresh roots of every format; the geometry taken
  // before it is still the one read from the file.
  EXPECT_NE(wyn_current_roots().wgm, geometry_input.root);
  ASSERT_NE(geometry_input.root->global, nullptr);
  EXPECT_STREQ(geometry_input.root->global->skeleton.c_str(), "skel.wsk");
  EXPECT_STREQ(skeleton_input.root->file_name.c_str(), "mem:/m/skel.wsk");
  ASSERT_NE(skeleton_input.root->bones, nullptr);
  EXPECT_EQ(skeleton_input.root->bones->bones.size(), 1u);
}

}  // namespace
}  // namespace zarun
