// libFuzzer target for lexdup's material-text reader: any bytes as a runtime
// material text (see strict_text_fuzz_check.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "mat_text.h"
#include "strict_text_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarun::fuzz::fuzz_strict_text(data, size, "/f.mat", zarun::read_mat_text);
  return 0;
}
