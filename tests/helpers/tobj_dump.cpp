// Shows what the texture-object reader makes of a definition.
//
//   tobj_dump FILE [RESOURCE_PATH]
//
// Reads FILE, wraps its bytes as a read-only memory file named RESOURCE_PATH
// (default "/" + FILE's base name) opened through the unified file system, as
// a converter marks the files it opens (so relative image names resolve
// against RESOURCE_PATH's folder and messages name the file
// "<MEMFILE><UFS>" + RESOURCE_PATH), parses it into a fresh record and
// prints, whether or not the parse succeeded, with LF line ends:
//   block B0 B1 ... B39          the 40 bytes, two lowercase hex digits each
//   map_names[i] "TEXT"          i = 0 to 6
//   usage N
//   mipgen COUNT
//   mipgen[i] KIND PARAMETER R G B   PARAMETER as u32 (kinds 0, 1, 4) or
//                                    "%.9g" of the float (kinds 2, 3)
//   quality N
//   aniso N
// Inside double quotes every byte below 0x20, '"', '\' and every byte from
// 0x7F up is written as \xHH. Messages go to standard error through the
// console listener. Exit code 0 when the parse succeeded, 1 when not, 2 when
// FILE cannot be read.

#include <cstdio>
#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/texobj/texobj_parse.h"
#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace {

bool read_whole_file(const char* name, std::string* bytes) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

void print_quoted(const char* text) {
  std::putchar('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p == '"' || *p == '\\' || *p >= 0x7F) {
      std::printf("\\x%02x", *p);
    } else {
      std::putchar(*p);
    }
  }
  std::putchar('"');
}

void print_record(const zarun::texobj_record_t& record) {
  std::printf("block");
  for (uint8_t byte : record.block) std::printf(" %02x", byte);
  std::printf("\n");
  for (uint32_t i = 0; i < zarun::texobj_map_name_count; ++i) {
    std::printf("map_names[%u] ", i);
    print_quoted(record.map_names[i].c_str());
    std::printf("\n");
  }
  std::printf("usage %u\n", record.usage);
  std::printf("mipgen %llu\n", static_cast<unsigned long long>(record.mipgen.size()));
  for (uint64_t i = 0; i < record.mipgen.size(); ++i) {
    const zarun::mipgen_command_t& step = record.mipgen[i];
    std::printf("mipgen[%llu] %u ", static_cast<unsigned long long>(i), step.kind);
    if (step.kind == zarun::texobj_mipgen_sharpen || step.kind == zarun::texobj_mipgen_normal_fade) {
      std::printf("%.9g", static_cast<double>(step.parameter_float()));
    } else {
      std::printf("%u", step.parameter);
    }
    std::printf(" %u %u %u\n", step.color[0], step.color[1], step.color[2]);
  }
  std::printf("quality %u\n", record.quality);
  std::printf("aniso %u\n", record.aniso);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tobj_dump FILE [RESOURCE_PATH]\n");
    return 2;
  }
  const std::string file_name = argv[1];
  std::string bytes;
  if (!read_whole_file(file_name.c_str(), &bytes)) {
    std::fprintf(stderr, "tobj_dump: cannot read %s\n", file_name.c_str());
    return 2;
  }
  std::string resource_path = argc == 3 ? argv[2] : "/" + file_name.substr(file_name.find_last_of('/') + 1);

  zarun::msg_dispatcher_create();
  zarun::console_message_handler_install();
  zarun::auto_ptr_t<zarun::mem_file_t> file;
  int code = 2;
  if (zarun::mem_file_create_over(file, bytes.data(), bytes.size(), resource_path.c_str())) {
    file->device_type = zarun::fs_device_type_unified;
    zarun::texobj_record_t record;
    const bool parsed = zarun::texobj_parse_file(record, file.get());
    print_record(record);
    std::fflush(stdout);
    code = parsed ? 0 : 1;
  }
  file.reset();
  zarun::console_message_handler_remove();
  zarun::msg_dispatcher_destroy();
  return code;
}
