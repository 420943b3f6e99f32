// The animation grammar: channel order, stream and keyframe counts, the
// global fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "wyn_parse_run.h"

namespace zarun {
namespace {

using test::header;
using test::parse;
using test::parse_result_t;

std::string global(const std::string& total_time = "2.0") {
  return "Global { Skeleton: \"a.wsk\" TotalTime: " + total_time + " BoneChannelCount: 7 CustomChannelCount: 9 }\n";
}

// One line per channel.
std::string channel(const char* keyword, uint32_t streams, uint32_t keyframes, const std::string& body) {
  // Both counts are written as given, whatever the body holds, so a case can declare 3 streams and
  // supply 1.
  return std::string(keyword) + " { Name: \"c\" StreamCount: " + std::to_string(streams) +
         " KeyframeCount: " + std::to_string(keyframes) + " " + body + " }\n";
}

// Has two items and therefore fits a KeyframeCount of 2; under a count of 3 the same stream is one
// item short.
const std::string time2 = "Stream { Format: FLOAT Tag: \"_TIME\" 0 ( 0.0 ) 1 ( 1.0 ) }";

std::string animation(const std::string& body, uint32_t version = 3) { return header(version) + global() + body; }

// The token in each message shows when a check runs. An item is checked at its ')', the number of
// items against KeyframeCount at the stream's '}', and the number of streams at the channel's '}',
// even when there are too many. A syntax error names the token that could not follow, which is
// empty at the end of the text.
TEST(WnmFile, ChannelsAndStreamsAcceptedAndRefused) {
  struct case_t {
    const char* name;
    std::string text;
    bool ok;
    // Listed separately from ok because a message need not fail the parse: FormatVersion 2 is
    // reported and the parse still succeeds.
    std::vector<std::string> messages;
  } cases[] = {
      {"custom channels only", animation(channel("CustomChannel", 1, 2, time2)), true, {}},
      {"bone channels only", animation(channel("BoneChannel", 1, 2, time2) + channel("BoneChannel", 1, 2, time2)),
       true, {}},
      {"custom then bone",
       animation(channel("CustomChannel", 1, 2, time2) + channel("BoneChannel", 2, 2, time2 + " " + time2)), true, {}},
      {"bone then custom", animation(channel("BoneChannel", 1, 2, time2) + channel("CustomChannel", 1, 2, time2)),
       false, {"4: syntax error [ token 'CustomChannel' ]"}},
      {"no channel", animation(""), false, {"3: syntax error [ token '' ]"}},
      {"channel without streams", animation(channel("BoneChannel", 0, 2, "")), false,
       {"3: syntax error [ token '}' ]"}},
      {"stream without items", animation(channel("BoneChannel", 1, 2, "Stream { Format: FLOAT Tag: \"t\" }")), false,
       {"3: syntax error [ token '}' ]"}},
      {"KeyframeCount 0 fails at the first item",
       animation(channel("BoneChannel", 1, 0, "Stream { Format: FLOAT Tag: \"t\" 0 ( 0.0 ) }")), false,
       {"3: inconsistent Stream item type/count [ token ')' ]"}},
      {"fewer items than KeyframeCount",
       animation(channel("BoneChannel", 1, 3, time2)), false,
       {"3: mismatching Stream item count and KeyframeCount [ token '}' ]"}},
      {"more streams than StreamCount", animation(channel("CustomChannel", 1, 2, time2 + " " + time2)), false,
       {"3: mismatching StreamCount and number of Streams [ token '}' ]"}},
      {"fewer streams than StreamCount", animation(channel("CustomChannel", 3, 2, time2)), false,
       {"3: mismatching StreamCount and number of Streams [ token '}' ]"}},
      {"items out of order",
       animation(channel("BoneChannel", 1, 2, "Stream { Format: FLOAT Tag: \"t\" 0 ( 0.0 ) 2 ( 1.0 ) }")), false,
       {"3: inconsistent Stream item order [ token ')' ]"}},
      {"other FormatVersion only reports", animation(channel("BoneChannel", 1, 2, time2), 2), true,
       {"1: unsupported FormatVersion [ token '}' ]"}},
      {"KeyframeCount before StreamCount",
       animation("BoneChannel { Name: \"c\" KeyframeCount: 2 StreamCount: 1 " + time2 + " }\n"), false,
       {"3: syntax error [ token 'KeyframeCount' ]"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    wyn_owner_list_t owners;
    const parse_result_t r = parse(c.text, wyn_token_start_animation, owners);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.messages, c.messages);
  }
}

// An integer is taken as a signed 32-bit value before it becomes a float: 4294967295 is 2^32 - 1,
// whose bits read as -1. A number with a decimal point keeps its written value.
TEST(WnmFile, TotalTimeIsARealOrASignedInteger) {
  const struct {
    const char* written;
    float stored;
  } cases[] = {{"4", 4.0f}, {"2.5", 2.5f}, {"-3", -3.0f}, {"4294967295", -1.0f}};
  for (const auto& c : cases) {
    wyn_owner_list_t owners;
    ASSERT_TRUE(
        parse(header(3) + global(c.written) + channel("BoneChannel", 1, 2, time2), wyn_token_start_animation, owners)
            .ok)
        << c.written;
    // Compared without a tolerance, since each of these values has an exact float form. The root
    // is read while owners is still in scope.
    EXPECT_EQ(wyn_current_roots().wnm->global->total_time, c.stored) << c.written;
  }
}

TEST(WnmFile, RootHoldsChannelsByKindInWrittenOrder) {
  wyn_owner_list_t owners;
  // The custom channel has to be written first, because the grammar refuses one that follows a
  // bone channel. Channel "b" differs from "c" in keyframe count, tag and value type, so mixed-up
  // bone channels would be noticed.
  const std::string text =
      animation("CustomChannel { Name: \"m\" StreamCount: 1 KeyframeCount: 1 Stream { Format: FLOAT3 Tag: "
                "\"_MOVEMENT\" 0 ( 1.0 2.0 3.0 ) } }\n" +
                channel("BoneChannel", 1, 2, time2) +
                "BoneChannel { Name: \"b\" StreamCount: 1 KeyframeCount: 1 Stream { Format: FLOAT4 Tag: "
                "\"_ROTATION\" 0 ( 1.0 0.0 0.0 0.0 ) } }\n");
  ASSERT_TRUE(parse(text, wyn_token_start_animation, owners).ok);
  const wnm_t* root = wyn_current_roots().wnm;
  EXPECT_STREQ(root->global->skeleton.c_str(), "a.wsk");
  // Stored, not compared with the channels.
  EXPECT_EQ(root->global->bone_channel_count, 7u);
  EXPECT_EQ(root->global->custom_channel_count, 9u);
  // Each kind has its own list, so index 0 is the first channel of that kind, not the first of the
  // text: "c" is written second but is bone channel 0.
  ASSERT_EQ(root->custom_channels.size(), 1u);
  ASSERT_EQ(root->bone_channels.size(), 2u);
  EXPECT_STREQ(root->custom_channels[0]->name.c_str(), "m");
  EXPECT_STREQ(root->bone_channels[0]->name.c_str(), "c");
  EXPECT_STREQ(root->bone_channels[1]->name.c_str(), "b");
  EXPECT_EQ(root->bone_channels[1]->keyframe_count, 1u);
  ASSERT_EQ(root->bone_channels[1]->streams.size(), 1u);
  EXPECT_STREQ(root->bone_channels[1]->streams[0]->tag.c_str(), "_ROTATION");
  // The cast turns the enumerator into the unsigned type it is compared with.
  EXPECT_EQ(root->bone_channels[1]->streams[0]->value_type(), uint32_t(wyn_value_float4));
  EXPECT_EQ(root->custom_channels[0]->streams[0]->item_count(), 1u);
}

}  // namespace
}  // namespace zarun
