#pragma once
// Path text: separators, names and endings, and folder containment on engine
// paths (UTF-8, "/" separators, folders written without a trailing "/").
// Input that is not normalised yet may still separate with "\".

namespace zarun {

// Whether `c` separates path segments: "/", or "\" in input.
inline bool path_is_separator(char c) { return c == '/' || c == '\\'; }

// `c` as an engine path has it: "\" becomes "/", every other byte stays.
inline char path_slash(char c) { return c == '\\' ? '/' : c; }

// Turns every "\" of the zero-terminated `text` into "/", in place.
void path_backslashes_to_slashes(char* text);

// The last name of `path`: the text after its last separator ("/" or "\"),
// the whole path when it has none, empty when it ends with a separator.
const char* path_last_name(const char* path);

// Whether `path` ends with the bytes of `ending` (case-sensitive). An empty
// ending ends every path; an ending longer than the path ends none.
bool path_ends_with(const char* path, const char* ending);

// True when `path` is `folder` itself or lies inside it: the path begins with
// the folder's bytes (case-sensitive) and either ends there or continues with
// "/". An empty folder contains the empty path and every path beginning with
// "/"; a folder written with a trailing "/" contains only itself.
bool path_is_under(const char* folder, const char* path);

}  // namespace zarun
