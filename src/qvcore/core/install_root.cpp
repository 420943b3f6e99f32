/*
 * Derives the installation root by cutting a path at its last "/bin/", after checking that the
 * running program's own path is valid UTF-8.
 */
#include "qvcore/core/install_root.h"

#include <cstring>

#include "platform/module_path.h"
#include "qvcore/strings/utf8.h"
#include "qvcore/text/paths.h"

namespace zarun {

bool install_root_from_path(string path, mstring_t& root) {
  string_local_t<256> work;
  for (const char* c = path.c_str(); *c != '\0'; ++c) {
    if (!work.append_char(path_slash(*c))) return false;  // a cut path would name another folder
  }
  const char* text = work.c_str();
  const char* last = nullptr;
  // Stepping by one character lets matches share a slash: "C:/bin/bin/t" matches at 2 and at 6,
  // giving the root "C:/bin".
  for (const char* hit = std::strstr(text, "/bin/"); hit != nullptr; hit = std::strstr(hit + 1, "/bin/")) last = hit;
  if (last == nullptr) return false;
  return root.assign_at(work, 0, 0, static_cast<uint64_t>(last - text));
}

bool install_root_from_module_path(mstring_t& root) {
  char path[256];
  if (!platform::module_path(path, sizeof path)) return false;
  for (const char* p = path; *p != '\0';) {
    int32_t length = 0;
    if (utf8_decode_code_point(length, p) < 0) return false;
    p += length;
  }
  return install_root_from_path(path, root);
}

}  // namespace zarun
