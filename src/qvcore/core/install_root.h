#pragma once
// The installation root: the folder that holds the projects, found from the
// program's own path (programs run from <install>/bin/).

#include "qvcore/strings/mstring.h"

namespace zarun {

// The installation root from the running program's path. False when the path
// cannot be read, is longer than 255 bytes, is not UTF-8, has no "/bin/"
// folder, or the root does not fit `root`.
bool install_root_from_module_path(mstring_t& root);

// The rule itself: backslashes become "/", and the root is the text before
// the last "/bin/". "C:/a/bin/b/bin/tool.exe" gives "C:/a/bin/b"; a path
// without "/bin/" gives false.
bool install_root_from_path(string path, mstring_t& root);

}  // namespace zarun
