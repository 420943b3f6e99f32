#pragma once
// The scrambled container a unit file may come in: a header of its own
// around an ordinary text or binary unit file. Loading unwraps it before the
// magic test. No container format is recognised yet, so every buffer is
// passed on as it is (and a scrambled file then fails the magic test).

#include <cstdint>

namespace zarun {

// When `buffer` (`size` bytes of content followed by two zero bytes, from
// std::malloc) holds a container, replaces it by the container's content,
// again followed by two zero bytes, frees the old buffer and returns true.
// Otherwise leaves both alone and returns false.
bool unit_file_unwrap_container(char*& buffer, uint64_t& size);

}  // namespace zarun
