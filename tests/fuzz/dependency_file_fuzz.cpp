// Fuzz target: dependency files from arbitrary bytes. A file that reads must
// hold a version and at least one source; a source may hold blanks but
// neither begins nor ends with one and holds no line end, and the primary
// source must be an absolute path without "." or ".." components (it becomes
// a converter's input and output name). A file that does not read must leave
// the record as it was.
#include <cstdint>
#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/dependency_file.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace {

bool is_plain_absolute(const char* path) {
  if (path[0] != '/') return false;
  for (const char* segment = path + 1;;) {
    const size_t length = std::strcspn(segment, "/");
    if (length == 1 && segment[0] == '.') return false;
    if (length == 2 && segment[0] == '.' && segment[1] == '.') return false;
    if (segment[length] == '\0') return true;
    segment += length + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  if (!msg_dispatcher_exists()) msg_dispatcher_create();
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, "fuzz.dep")) return 0;
  dependency_record_t record;
  record.version.assign_cstr("untouched");
  if (!dependency_file_parse(record, file.get(), "/fuzz.zdx")) {
    if (std::strcmp(record.version.c_str(), "untouched") != 0 || !record.sources.empty()) __builtin_trap();
    return 0;
  }
  if (record.version.length() == 0 || record.sources.empty()) __builtin_trap();
  if (!is_plain_absolute(record.sources[0].c_str())) __builtin_trap();
  for (const string_dyn_t& source : record.sources) {
    const uint64_t length = source.length();
    if (length == 0 || std::strpbrk(source.c_str(), "\r\n\\") != nullptr) __builtin_trap();
    if (source.c_str()[0] == ' ' || source.c_str()[length - 1] == ' ') __builtin_trap();
  }
  if (std::strpbrk(record.version.c_str(), " \r\n") != nullptr) __builtin_trap();
  return 0;
}
