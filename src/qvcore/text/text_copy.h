#pragma once
// Bounded copy of a NUL-terminated text.

#include <cstdint>

namespace zarun {

// Copies at most n bytes of `source`, its terminating zero included, into
// `destination`. Returns the position of the copied zero, or destination + n
// when n bytes were copied without reaching it (the destination is then not
// terminated: the text did not fit). n = 0 copies nothing and returns
// `destination`.
char* copy_text_bounded(char* destination, const char* source, uint64_t n);

}  // namespace zarun
