#pragma once
// The file-name suffix of programs: ".exe" where the system demands one,
// nothing on Linux.

namespace zarun::platform {

inline constexpr const char executable_suffix[] = "";

}  // namespace zarun::platform
