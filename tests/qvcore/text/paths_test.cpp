#include "qvcore/text/paths.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

TEST(PathIsUnder, FolderBoundaries) {
  struct case_t {
    const char* folder;
    const char* path;
    bool under;
  } cases[] = {
      {"/a", "/a", true},
      {"/a", "/a/b", true},
      {"/a", "/a/b/c", true},
      {"/a", "/ab", false},      // a prefix that is not a folder boundary
      {"/a", "/A/b", false},     // case-sensitive
      {"/a", "/", false},        // shorter than the folder
      {"/a/", "/a/b", false},    // a trailing "/" contains none of its entries
      {"/a/", "/a/", true},
      {"", "", true},
      {"", "/x", true},
      {"", "x", false},
      {"data/tex", "data/tex/a.png", true},
      {"data/tex", "data/texture/a.png", false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(path_is_under(c.folder, c.path), c.under) << "'" << c.folder << "' '" << c.path << "'";
  }
}

}  // namespace
}  // namespace zarun
