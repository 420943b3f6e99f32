#pragma once
// Folder containment on engine paths (UTF-8, "/" separators, folders written
// without a trailing "/").

namespace zarun {

// True when `path` is `folder` itself or lies inside it: the path begins with
// the folder's bytes (case-sensitive) and either ends there or continues with
// "/". An empty folder contains the empty path and every path beginning with
// "/"; a folder written with a trailing "/" contains only itself.
bool path_is_under(const char* folder, const char* path);

}  // namespace zarun
