/*
 * Checks that the install root is what precedes the last path part named exactly "bin", with
 * backslashes turned into slashes, and that a path without one or a text that does not fit gives
 * false.
 */
#include "qvcore/core/install_root.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

TEST(InstallRoot, RootIsTheTextBeforeTheLastBinFolder) {
  struct case_t {
    const char* path;
    bool ok;
    const char* root;
  } cases[] = {
      {"C:\\a\\bin\\b\\bin\\tool.exe", true, "C:/a/bin/b"},
      {"/opt/zarun/bin/kovrant", true, "/opt/zarun"},
      {"/bin/tool", true, ""},
      {"C:/tools/tool.exe", false, ""},
      {"/opt/binary/tool", false, ""},
  };
  for (const case_t& c : cases) {
    string_dyn_t root;
    EXPECT_EQ(install_root_from_path(c.path, root), c.ok) << c.path;
    // After a false result the content of root is left unchecked.
    if (c.ok) {
      EXPECT_STREQ(root.c_str(), c.root) << c.path;
    }
  }
}

TEST(InstallRoot, TooLongPathIsRefusedRatherThanCut) {
  const std::string path = "/" + std::string(300, 'x') + "/bin/tool";
  string_dyn_t root;
  EXPECT_FALSE(install_root_from_path(path.c_str(), root));
}

TEST(InstallRoot, RootThatDoesNotFitIsFalse) {
  // "/abcdef" needs seven characters and a terminating zero.
  string_local_t<4> root;
  EXPECT_FALSE(install_root_from_path("/abcdef/bin/x", root));
}

}  // namespace
}  // namespace zarun
