// Fuzz target: the collision converter on any pair of texts, as the program
// runs it: the input up to the first "%%" is the text model (start token
// 265), the rest the collision file (266); then the whole compiled
// collision into a memory file. Nothing may be read or written outside the
// parsed models, whatever counts, indices and names they hold; a model that
// builds gives a file whose tables and item streams stay inside it, and a
// second build writes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_allocation_limit.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"
#include "fuzz_message_sink.h"
#include "zcl_writer.h"

namespace {

using namespace zarun;

void check(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
T* parse(const uint8_t* data, size_t size, const char* name, wyn_owner_list_t& owners, int32_t start,
         T* wyn_current_roots_t::*root) {
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, name)) return nullptr;
  file->device_type = fs_device_type_unified;
  if (!wyn_parse_file(file.get(), owners, start)) return nullptr;
  T* parsed = wyn_current_roots().*root;
  if (parsed != nullptr) parsed->file_name.assign_cstr(name);
  return parsed;
}

std::vector<uint8_t> build(const wtx_t& model, const wcl_t& collision, bool& built) {
  auto_ptr_t<mem_file_t> out;
  check(mem_file_create(out));
  built = write_collision_model(model, collision, out.get());
  std::vector<uint8_t> bytes(out->file_size);
  check(bytes.empty() || out->read_block(bytes.data(), bytes.size(), 0));
  return bytes;
}

// The layout a reader of the file relies on.
void check_layout(const std::vector<uint8_t>& b) {
  check(b.size() >= zcl_header_size && load_le32(b.data()) == zcl_version);
  const uint64_t looks = load_le32(&b[4]), variants = load_le32(&b[8]), slots = load_le32(&b[12]),
                 trimeshes = load_le32(&b[16]);
  const uint64_t streams_at = load_le32(&b[36]);
  check(load_le32(&b[20]) == zcl_header_size);
  check(streams_at == zcl_header_size + 8 * (looks + variants) + 4 * looks * slots + 16 * trimeshes);
  check(streams_at + 4 * variants <= b.size());
  const uint64_t trimeshes_at = load_le32(&b[32]);
  for (uint64_t t = 0; t < trimeshes; ++t) {
    const uint8_t* row = &b[trimeshes_at + 16 * t];
    const uint64_t indices = load_le32(row), vertices = load_le32(row + 4);
    check(load_le32(row + 8) + 12 * vertices == load_le32(row + 12));
    check(load_le32(row + 12) + 2 * indices <= b.size());
    for (uint64_t i = 0; i < indices; ++i) check(load_le16(&b[load_le32(row + 12) + 2 * i]) < vertices);
  }
  for (uint64_t v = 0; v < variants; ++v) {
    uint64_t at = load_le32(&b[streams_at + 4 * v]);
    for (;;) {
      check(at + 8 <= b.size());
      if (load_le32(&b[at]) == zcl_item_end) {
        check(load_le32(&b[at + 4]) == zcl_no_size);
        break;
      }
      const uint32_t size = load_le32(&b[at + 4]);
      check(size >= 20 && at + size <= b.size());
      at += size;
    }
    if (v + 1 == variants) check(at + 8 == b.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::message_sink_t* sink = [] {
    fuzz::message_sink_t* s = fuzz::install_message_sink();
    // The declarations are read from the system device, as a program does.
    fs_system_start();
    xmat_init_in_sysfs(ZARUN_DATA_DIR);
    return s;
  }();
  (void)sink;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("%%");
  const size_t model_size = split == std::string_view::npos ? size : split;
  const size_t collision_at = split == std::string_view::npos ? size : split + 2;

  wyn_owner_list_t model_owners, collision_owners;
  const wtx_t* model =
      parse(data, model_size, "/fuzz.wtx", model_owners, wyn_token_start_text_model, &wyn_current_roots_t::wtx);
  const wcl_t* collision = model == nullptr ? nullptr
                                            : parse(data + collision_at, size - collision_at, "/fuzz.wcl",
                                                    collision_owners, wyn_token_start_collision,
                                                    &wyn_current_roots_t::wcl);
  if (model != nullptr && collision != nullptr) {
    bool first_built = false, second_built = false;
    const std::vector<uint8_t> first = build(*model, *collision, first_built);
    const std::vector<uint8_t> second = build(*model, *collision, second_built);
    check(first_built == second_built && first == second);
    if (first_built) check_layout(first);
  }
  collision_owners.destroy_all();
  model_owners.destroy_all();
  // The records of AutoMat content wait for deferred destruction.
  unit_drain_deferred();
  return 0;
}
