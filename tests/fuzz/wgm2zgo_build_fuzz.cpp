// libFuzzer target for the compiled geometry builder.
//
// Input layout: one byte of options, a geometry text, then optionally a line
// "%%" and a skeleton text. The options byte selects, as the converter's
// options do, the rework passes (bit 0 -discard_bad_triangles, bit 1
// -merge_part_pieces, bit 2 -optimize_for_vertex_cache) and the tangents
// (bit 3 -tangent). Both texts are parsed from read-only memory files; an
// accepted geometry goes through check_geometry (and check_piece_skin_order
// when the merge or vertex cache pass is selected) and, when it passes, the
// selected passes in the converter's order and convert_to_zgo into a memory
// file. Every message is formatted and dropped (ZARUN_FUZZ_VERBOSE=1 prints
// them).
// After a build: a successful one is exactly as long as its header says and
// carries the magic.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_message_sink.h"
#include "geometry_checks.h"
#include "piece_merge.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "triangle_cleanup.h"
#include "vertex_cache_order.h"
#include "zgo_builder.h"

namespace {

using namespace zarun;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr char separator[] = "\n%%\n";

// The root of `start` parsed from `size` bytes at `data`, or null.
template <typename R>
R* parse(const uint8_t* data, size_t size, const char* name, int32_t start, wyn_owner_list_t& owners,
         R* wyn_current_roots_t::*slot) {
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, name)) return nullptr;
  file->device_type = fs_device_type_unified;
  if (!wyn_parse_file(file.get(), owners, start)) return nullptr;
  return wyn_current_roots().*slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::message_sink_t* sink = fuzz::install_message_sink();
  (void)sink;
  if (size == 0) return 0;
  const uint8_t options_byte = data[0];
  ++data;
  --size;
  size_t geometry_size = size;
  const uint8_t* skeleton_text = nullptr;
  size_t skeleton_size = 0;
  const size_t separator_size = sizeof separator - 1;
  for (size_t i = 0; i + separator_size <= size; ++i) {
    if (std::memcmp(data + i, separator, separator_size) == 0) {
      geometry_size = i;
      skeleton_text = data + i + separator_size;
      skeleton_size = size - i - separator_size;
      break;
    }
  }

  wyn_owner_list_t owners;
  wgm_t* geometry =
      parse(data, geometry_size, "/fuzz.wgm", wyn_token_start_geometry, owners, &wyn_current_roots_t::wgm);
  wsk_t* skeleton = nullptr;
  if (geometry != nullptr && skeleton_text != nullptr) {
    skeleton = parse(skeleton_text, skeleton_size, "/fuzz.wsk", wyn_token_start_skeleton, owners,
                     &wyn_current_roots_t::wsk);
  }
  if (geometry != nullptr && (skeleton_text == nullptr || skeleton != nullptr)) {
    geometry->file_name.assign_cstr("fuzz.wgm");
    if (skeleton != nullptr) skeleton->file_name.assign_cstr("fuzz.wsk");
    if (check_geometry(*geometry, skeleton) && ((options_byte & 6) == 0 || check_piece_skin_order(*geometry))) {
      if ((options_byte & 1) != 0) discard_degenerated_triangles(*geometry);
      if ((options_byte & 2) != 0) merge_part_pieces(*geometry);
      if ((options_byte & 4) != 0) optimize_for_vertex_cache(*geometry);
      auto_ptr_t<mem_file_t> out;
      check(mem_file_create(out));
      zgo_build_options_t options;
      options.tangents = (options_byte & 8) != 0;
      if (convert_to_zgo(*geometry, skeleton, *out, options)) {
        uint8_t header[112];
        check(out->file_size >= sizeof header && out->read_block(header, sizeof header, 0));
        check(load_le32(header) == 0x5A676F15u);
        check(uint64_t{load_le32(header + 104)} + load_le32(header + 108) == out->file_size);
      }
    }
  }
  owners.destroy_all();
  return 0;
}
