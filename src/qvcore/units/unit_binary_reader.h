#pragma once
// The binary branch of unit file loading: a buffer that begins with "BUKV".

#include <cstdint>

namespace zarun {

class unit_load_t;

// Reads the binary units of `size` bytes at `buffer` (without the two zero
// bytes that follow them) into the loader: wraps them in a memory file
// named `source_name` on `device_type` as the loader's binary stream, reads
// it in binary mode and clears the stream's class definitions again. True
// when every unit was read; finishing is the caller's.
//
// The memory file and the binary reader are not part of this build yet:
// the content cannot be mapped, so this reports "[unit] Unable to map source
// file" and returns false, having created nothing.
bool load_binary_unit_buffer(unit_load_t& loader, const char* buffer, uint64_t size, const char* source_name,
                             uint32_t device_type);

}  // namespace zarun
