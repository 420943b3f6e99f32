// Fuzz target: the file metadata readers on arbitrary file contents. The
// first input byte chooses the file's ending (and so the reader), the second
// the compression recorded in the chunk records; the rest is the file, served
// from memory. No reader may read or write outside its buffers, and none may
// end the process: every input is answered by true or false.
#include <cstdint>
#include <cstring>
#include <string>

#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta.h"
#include "support/memory_device.h"

namespace {

using namespace zarun;

const char* const names[] = {"/f.tobj", "/f.dds", "/f.jpg", "/f.png", "/f.tga",
                             "/f.pnm",  "/f.mask", "/f.zan", "/f.zgo", "/f.bin"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* name = names[data[0] % (sizeof names / sizeof names[0])];
  const uint8_t compression = data[1] % 5;
  test::memory_file_t file(name, std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  fs_mstat_t mstat;
  const bool ok = fs_meta_read(&mstat, &file, 0, compression);
  // A success always ends with the whole-file record.
  if (ok && fs_meta_get(nullptr, fs_meta_key_whole_file, &mstat) != 6) __builtin_trap();
  return 0;
}
