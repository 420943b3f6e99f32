// The skeleton path beside an output, the collapse of parent references and
// the hash of an opened skeleton file's resource path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/skeleton_hash.h"
#include "qvcore/hash/city_hash.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using test::memory_file_t;
using test::message_capture_t;

// References are resolved one at a time from the left, each taking the name before it along:
// "/models/man/../../skel/man.wsk" becomes "/models/../skel/man.wsk" and then "/skel/man.wsk". In
// "x/a..b/c" the "a" before the dots and the "b" after them vanish too, which leaves both slashes.
TEST(SkeletonHash, CollapseDotDot) {
  struct case_t {
    const char* input;
    bool ok;
    const char* result;  // the text afterwards, also after a failure
  } cases[] = {
      {"/a/b/../c", true, "/a/c"},
      {"/a/../b", true, "/b"},
      {"/a/b/..", true, "/a/"},
      {"a/..", true, ""},
      {"../a", false, "../a"},
      {"/../a", false, "/../a"},
      {"x/a..b/c", true, "x//c"},  // a name holding two dots counts as a parent reference
      {"/a/b/../", true, "/a/"},
      {"/models/man/../../skel/man.wsk", true, "/skel/man.wsk"},
      {"/models/car/../skel/body.wsk", true, "/models/skel/body.wsk"},
      {"/no/parent/at/all.wsk", true, "/no/parent/at/all.wsk"},
      {"", true, ""},
      {"/a/../../b", false, "/../b"},  // the state reached when the second ".." fails
      {"ab/..", true, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.input);
    string_local_t<256> out;
    // The old text shows that the output is replaced even when the input is empty or has nothing
    // to collapse.
    out = "previous text";
    EXPECT_EQ(collapse_dot_dot(out, c.input), c.ok);
    EXPECT_STREQ(out.c_str(), c.result);
  }
}

TEST(SkeletonHash, CollapseDotDotInPlace) {
  string_dyn_t text("/a/b/../c");
  // The input points into the output's own buffer, so the function must not clear or overwrite the
  // output before it has read the input.
  EXPECT_TRUE(collapse_dot_dot(text, text.c_str()));
  EXPECT_STREQ(text.c_str(), "/a/c");
}

TEST(SkeletonHash, SkeletonPathIsTheOutputFolderPlusTheSkeletonText) {
  // "/m/" has 3 characters, the name 240 and the last slash 1. With 11 more the path reaches 255
  // and fits; with 12 it is 256 and is refused.
  const std::string folder = "/m/" + std::string(240, 'f') + "/";  // 244 bytes
  struct case_t {
    const char* name;
    std::string output;
    std::string skeleton;
    bool ok;
    std::string path;
  } cases[] = {
      {"slash folder", "/models/car/body.zgo", "body.wsk", true, "/models/car/body.wsk"},
      {"parent reference kept as text", "/models/car/body.zgo", "../skel/body.wsk", true,
       "/models/car/../skel/body.wsk"},
      {"backslash folder", "models\\car\\body.zgo", "b.wsk", true, "models\\car\\b.wsk"},
      {"no folder", "body.zgo", "skel.wsk", true, "skel.wsk"},
      {"255 bytes fit", folder + "x.zgo", std::string(11, 's'), true, folder + std::string(11, 's')},
      {"256 bytes are refused", folder + "x.zgo", std::string(12, 's'), false, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    message_capture_t capture;
    skeleton_path_t path;
    // "/in.wgm" serves to name the input in the message; the expected paths are built from the
    // output folder and the skeleton text alone.
    EXPECT_EQ(skeleton_path_form(path, "/in.wgm", c.output.c_str(), c.skeleton.c_str()), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(path.c_str()), c.path);
      EXPECT_TRUE(capture.messages.empty());
    } else {
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].text, "/in.wgm: skeleton path is longer than 255 bytes");
    }
  }
}

TEST(SkeletonHash, HashOfTheCollapsedResourcePath) {
  struct case_t {
    const char* name;
    const char* path;
    bool has_resource_path;
    // 0 is the result when no hash could be computed, and each such case also expects one message.
    uint64_t hash;
    std::vector<std::string> messages;
  } cases[] = {
      {"parent reference collapsed", "/models/car/../skel/body.wsk", true, 0xc443d94c4ca069acull, {}},
      {"same file without parent reference", "/models/skel/body.wsk", true, 0xc443d94c4ca069acull, {}},
      {"climbs above the root", "/../skel/body.wsk", true, 0,
       {"[wsk] Error computing skeleton hash! (/../skel/body.wsk)"}},
      {"no resource path", "/models/skel/body.wsk", false, 0, {"[wsk] Error computing skeleton hash! ()"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    message_capture_t capture;
    memory_file_t file(c.path, "");
    // Without a resource path there is no text to show, so the parentheses in the message stay
    // empty.
    file.ufs_path_available = c.has_resource_path;
    EXPECT_EQ(skeleton_hash_of_file(file), c.hash);
    std::vector<std::string> messages;
    for (const auto& m : capture.messages) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
  }
  // Ties the constant in the table to the hash function itself: the 21 bytes are the collapsed
  // path without its terminating zero.
  EXPECT_EQ(city_hash64("/models/skel/body.wsk", 21), 0xc443d94c4ca069acull);
}

}  // namespace
}  // namespace zarun
