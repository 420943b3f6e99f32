// Prints the tokens of an intermediate model text file, for tests of the
// scanner and for looking at a file by hand.
//
//   wyn_tokens FILE [RESOURCE_PATH]
//
// The file's bytes are wrapped as a read-only memory file named
// RESOURCE_PATH (default "/" + the file's base name) on the unified file
// system, as a converter marks the files it opens, so that messages name
// "<MEMFILE><UFS>" + RESOURCE_PATH on every machine. The file is scanned with
// no start token; each token, the final end of input included, prints one
// line to standard output:
//
//   LINE NUMBER "TEXT"[ VALUE]
//
// LINE is the line counter after the token, NUMBER the token number, TEXT the
// token text; VALUE is the quoted text of a STRING or LONGSTRING, the 32-bit
// pattern of an INTEGER as an unsigned decimal, a REAL with "%.9g". Inside
// quotes the bytes below 0x20, '"', '\' and from 0x7F up print as \xHH.
// Messages go to standard error through the console listener. Exit code 0;
// 2 when FILE cannot be read.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "tool_text.h"

namespace {

using namespace zarun;
using tool::print_quoted;
using tool::read_file;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: wyn_tokens FILE [RESOURCE_PATH]\n");
    return 2;
  }
  std::string bytes;
  if (!read_file(argv[1], bytes)) {
    std::fprintf(stderr, "wyn_tokens: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string resource_path;
  if (argc == 3) {
    resource_path = argv[2];
  } else {
    resource_path = tool::default_resource_path(argv[1]);
  }
  const uint64_t length = bytes.size();
  bytes.append(2, '\0');  // the scanner's end mark

  msg_dispatcher_create();
  console_message_handler_install();
  {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, bytes.data(), length, resource_path.c_str())) return 2;
    file->device_type = fs_device_type_unified;
    wyn_scanner_t scanner;
    scanner.begin(bytes.data(), length, fs_file_location(file.get()).c_str(), wyn_scanner_t::no_start_token);
    for (;;) {
      const uint32_t token = scanner.next();
      std::printf("%d %u ", scanner.line(), token);
      print_quoted(scanner.text());
      if (token == wyn_token_string || token == wyn_token_long_string) {
        std::putchar(' ');
        print_quoted(scanner.string_value());
      } else if (token == wyn_token_integer) {
        std::printf(" %u", scanner.integer_value());
      } else if (token == wyn_token_real) {
        std::printf(" %.9g", static_cast<double>(scanner.real_value()));
      }
      std::putchar('\n');
      if (token == wyn_token_end) break;
    }
  }
  std::fflush(stdout);
  console_message_handler_remove();
  msg_dispatcher_destroy();
  return 0;
}
