// libFuzzer target for lexdup's strict text unit reader: any bytes as a text
// unit file (see strict_text_fuzz_check.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "strict_text_fuzz_check.h"
#include "strict_unit_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarun::fuzz::fuzz_strict_text(data, size, "/f.ukv", zarun::read_strict_unit_text);
  return 0;
}
