/*
 * Runs tables of path pairs through the path helpers and compares each answer with the row's
 * expected one. The rows pin down plain text comparison: case counts, and neither slashes nor
 * endings are normalised before comparing. Only the backslash conversion changes its argument, so
 * it works on a copy of the row's path.
 */
#include "qvcore/text/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

// A path is under a folder when it equals the folder, or when the folder's text is followed
// directly by "/". So "/a/" does not hold "/a/b", because "b" follows the prefix, and the empty
// folder holds "/x" but not "x".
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

TEST(PathText, EndingsNamesAndSlashes) {
  struct case_t {
    const char* path;
    const char* ending;
    bool ends;
    const char* last_name;
    const char* with_slashes;
  } cases[] = {
      {"data/a.png", ".png", true, "a.png", "data/a.png"},
      {"data/a.png", ".PNG", false, "a.png", "data/a.png"},      // case-sensitive
      {"a.png", "data/a.png", false, "a.png", "a.png"},           // ending longer than the path
      {"data\\tex\\b.tga", ".tga", true, "b.tga", "data/tex/b.tga"},
      {"mixed/dir\\c.ukv", "\\c.ukv", true, "c.ukv", "mixed/dir/c.ukv"},
      {"folder/", "", true, "", "folder/"},                       // empty ending; no last name
      {"", "", true, "", ""},
      {"", "x", false, "", ""},
      {"\\\\server\\x", "x", true, "x", "//server/x"},
      {"png", ".png", false, "png", "png"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(path_ends_with(c.path, c.ending), c.ends) << c.path << " / " << c.ending;
    EXPECT_STREQ(path_last_name(c.path), c.last_name) << c.path;
    std::string text = c.path;
    // The conversion writes in place, which a string literal does not allow.
    path_backslashes_to_slashes(text.data());
    EXPECT_EQ(text, c.with_slashes) << c.path;
  }
}

}  // namespace
}  // namespace zarun
