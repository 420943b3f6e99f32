/*
 * Checks path normalization as pure text work: backslashes become slashes, empty and dot parts
 * vanish, and a parent part removes the part before it. One parameterized test runs a table of
 * paths and compares the result code first, the text only on success. A separate test covers the
 * capacity of the output. No file is opened, so the paths need not exist.
 */
#include "qvcore/ufs/fs_path.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

struct normalize_case_t {
  const char* path;
  // Matters for relative paths only: "/.." is outside even when this is true. It also changes how
  // an empty result is written, since "a/.." gives "." with it and "" without.
  bool leading_parents_allowed;
  fs_path_result_t result;
  const char* normalized;  // when ok
};

// GoogleTest finds this overload through the struct's namespace and names a failing case by its
// path instead of dumping the struct's bytes.
void PrintTo(const normalize_case_t& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FsPathNormalize : public ::testing::TestWithParam<normalize_case_t> {};

TEST_P(FsPathNormalize, ResolvesDotsAsText) {
  const normalize_case_t& c = GetParam();
  string_local_t<256> out;
  ASSERT_EQ(fs_path_normalize(out, c.path, c.leading_parents_allowed), c.result) << c.path;
  if (c.result == fs_path_ok) {
    EXPECT_STREQ(out.c_str(), c.normalized) << c.path;
  }
}

// With parents allowed, "a/../../x/.." works out as follows: the first parent part cancels a, the
// second has nothing left to cancel and is kept, and the last cancels x, which leaves "..".
INSTANTIATE_TEST_SUITE_P(
    Cases, FsPathNormalize,
    ::testing::Values(normalize_case_t{"", false, fs_path_ok, ""}, normalize_case_t{"/", false, fs_path_ok, "/"},
                      normalize_case_t{"a/b.txt", false, fs_path_ok, "a/b.txt"},
                      normalize_case_t{"/a/b.txt", false, fs_path_ok, "/a/b.txt"},
                      normalize_case_t{"a\\b\\c.txt", false, fs_path_ok, "a/b/c.txt"},
                      normalize_case_t{"\\a\\b", false, fs_path_ok, "/a/b"},
                      normalize_case_t{"./a/./b/", false, fs_path_ok, "a/b"},
                      normalize_case_t{"a//b", false, fs_path_ok, "a/b"},
                      normalize_case_t{"a/b/../c", false, fs_path_ok, "a/c"},
                      normalize_case_t{"/a/b/../../c", false, fs_path_ok, "/c"},
                      normalize_case_t{"/a/..", false, fs_path_ok, "/"},
                      normalize_case_t{"a/..", false, fs_path_ok, ""},
                      normalize_case_t{"...", false, fs_path_ok, "..."},
                      normalize_case_t{"a/..b/c", false, fs_path_ok, "a/..b/c"},
                      // Climbing above the start.
                      normalize_case_t{"..", false, fs_path_outside, ""},
                      normalize_case_t{"../x", false, fs_path_outside, ""},
                      normalize_case_t{"a/../../x", false, fs_path_outside, ""},
                      normalize_case_t{"a\\..\\..\\x", false, fs_path_outside, ""},
                      normalize_case_t{"/..", true, fs_path_outside, ""},
                      normalize_case_t{"/a/../../etc/passwd", true, fs_path_outside, ""},
                      // Relative paths of a rootless device may lead out of
                      // the working folder.
                      normalize_case_t{"../x", true, fs_path_ok, "../x"},
                      normalize_case_t{"a/../../x/..", true, fs_path_ok, ".."},
                      normalize_case_t{"../../a/b/..", true, fs_path_ok, "../../a"},
                      normalize_case_t{".", true, fs_path_ok, "."},
                      normalize_case_t{"a/..", true, fs_path_ok, "."}));

TEST(FsPathNormalizeLength, ResultThatDoesNotFitIsAnErrorNotACut) {
  // One output serves all the calls, so the last one also shows that a call that failed does not
  // spoil the next.
  string_local_t<256> out;
  EXPECT_EQ(fs_path_normalize(out, std::string(255, 'a').c_str(), false), fs_path_ok);
  EXPECT_EQ(out.length(), 255u);
  // 256 characters leave no room for the terminator; in the next call the leading slash brings 1 +
  // 255 to the same length.
  EXPECT_EQ(fs_path_normalize(out, std::string(256, 'a').c_str(), false), fs_path_too_long);
  EXPECT_EQ(fs_path_normalize(out, ("/" + std::string(255, 'a')).c_str(), false), fs_path_too_long);
  // A long path that resolves to a short one fits only if no step overflows.
  EXPECT_EQ(fs_path_normalize(out, (std::string(100, 'a') + "/../b").c_str(), false), fs_path_ok);
  EXPECT_STREQ(out.c_str(), "b");
}

}  // namespace
}  // namespace zarun
