/*
 * Copies byte by byte and reads nothing of the source beyond its terminating zero.
 */
#include "qvcore/text/text_copy.h"

namespace zarun {

char* copy_text_bounded(char* destination, const char* source, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (source[i] == '\0') return destination + i;
  }
  return destination + n;
}

}  // namespace zarun
