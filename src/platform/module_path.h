#pragma once
#include <cstddef>

namespace zarun::platform {

// The running program's own file path (symbolic links resolved), written
// NUL-terminated into `buffer`. False when it cannot be read or does not fit.
bool module_path(char* buffer, size_t capacity);

}  // namespace zarun::platform
