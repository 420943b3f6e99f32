// Fuzz target: the prefab converter on any text, as the program runs it: the
// prefab reader (start token 267), then the terrain check, then the prefab
// checks and the whole build into a memory file. Nothing may be read outside
// the records, whatever counts, indices, links and masks the text holds; a
// build that succeeds writes exactly the header's sections, and a second
// build of the same prefab writes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "fuzz_message_sink.h"
#include "terrain_check.h"
#include "zfb_builder.h"
#include "zfb_layout.h"

namespace {

using namespace zarun;

void check(bool condition) {
  if (!condition) std::abort();
}

// The bytes of a build of `prefab`, and whether it succeeded.
bool build(wfb_t& prefab, auto_ptr_t<mem_file_t>& out) {
  check(mem_file_create(out));
  return build_compiled_prefab(out.get(), prefab, "/fuzz.wfb");
}

bool same_bytes(mem_file_t* a, mem_file_t* b) {
  if (a->file_size != b->file_size) return false;
  const uint64_t size = a->file_size;
  if (size == 0) return true;
  uint8_t* x = static_cast<uint8_t*>(std::malloc(size));
  uint8_t* y = static_cast<uint8_t*>(std::malloc(size));
  check(x != nullptr && y != nullptr);
  check(a->read_block(x, size, 0) && b->read_block(y, size, 0));
  const bool same = std::memcmp(x, y, size) == 0;
  std::free(x);
  std::free(y);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::message_sink_t* sink = fuzz::install_message_sink();
  (void)sink;
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, "/fuzz.wfb")) return 0;
  file->device_type = fs_device_type_unified;
  wyn_owner_list_t owners;
  if (wyn_parse_file(file.get(), owners, wyn_token_start_prefab) && wyn_current_roots().wfb != nullptr &&
      check_terrain_points(wyn_current_roots().wfb->nodes, "/fuzz.wfb")) {
    wfb_t& prefab = *wyn_current_roots().wfb;
    auto_ptr_t<mem_file_t> first, second;
    const bool built = build(prefab, first);
    check(build(prefab, second) == built);
    check(same_bytes(first.get(), second.get()));
    if (built) {
      uint8_t header[zfb_header_size];
      check(first->file_size >= zfb_header_size && first->read_block(header, zfb_header_size, 0));
      check(load_le32(header) == zfb_version);
      const uint32_t nav_nodes = load_le32(header + 44);
      const uint32_t nav_offset = load_le32(header + 92);
      check(first->file_size == uint64_t{nav_offset} + uint64_t{zfb_nav_node_size} * nav_nodes);
    }
  }
  owners.destroy_all();
  return 0;
}
