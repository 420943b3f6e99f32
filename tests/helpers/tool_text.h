#pragma once
// What the text-printing test tools share: reading a whole file, the
// resource path a file is shown under, and quoted texts.

#include <cstdio>
#include <string>
#include <string_view>

namespace zarun::tool {

inline bool read_file(const char* path, std::string& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) != 0) bytes.append(block, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// "/" + the base name of `path`.
inline std::string default_resource_path(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// `text` in double quotes; bytes below 0x20, '"', '\' and from 0x7F up as \xHH.
inline void print_quoted(std::string_view text) {
  std::putchar('"');
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
      std::printf("\\x%02x", byte);
    } else {
      std::putchar(byte);
    }
  }
  std::putchar('"');
}

}  // namespace zarun::tool
