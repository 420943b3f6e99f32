// libFuzzer target: the input is a text model (.wtx). It is parsed as the
// model converter parses its input and, when it parses, written as a
// compiled model descriptor into a memory file, its generated materials into
// an in-memory material output, against the shipped effect declarations and
// a fixed installation whose project holds the model and material fixtures
// (tests/data/models: the crate, wall and asphalt with their texture
// objects).
//
// Checked: no crash, sanitizer report or fatal end; a descriptor that is
// written has its blocks back to back as its header says, ends with its
// string block, and every material and string offset points into that
// block at the start of a text.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_material_system.h"
#include "fuzz_temp_installation.h"
#include "material_output.h"
#include "model_descriptor.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"

namespace zarun {
namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct installation_t {
  std::string root;
  texture_lookup_list_t lookup;
};

installation_t& installation() {
  static installation_t* made = [] {
    fuzz::start_shipped_material_system();
    fs_system_start();
    auto* inst = new installation_t;
    inst->root = fuzz::make_temp_installation("wtx-model-fuzz");
    std::filesystem::create_directories(inst->root + "/base");
    std::filesystem::copy(ZARUN_TEST_FIXTURES_DIR "/models", inst->root + "/proj",
                          std::filesystem::copy_options::recursive);
    inst->lookup.build("proj", inst->root.c_str());
    return inst;
  }();
  return *made;
}

uint32_t u32(const std::string& bytes, uint64_t offset) {
  check(offset + 4 <= bytes.size());
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// An offset into the string block at the start of one of its texts.
void check_text_offset(const std::string& bytes, uint32_t strings, uint32_t offset) {
  check(offset >= strings && offset < bytes.size());
  check(offset == strings || bytes[offset - 1] == '\0');
}

void check_descriptor(const std::string& bytes) {
  check(bytes.size() >= 64);
  const uint32_t L = u32(bytes, 8), V = u32(bytes, 16), P = u32(bytes, 20), A = u32(bytes, 24), S = u32(bytes, 28);
  const uint32_t M = u32(bytes, 4), size = u32(bytes, 32);
  const uint64_t looks = 64, variants = looks + 8ull * L, parts = variants + 8ull * V, records = parts + 8ull * P,
                 values = records + 16ull * A, materials = values + uint64_t{S} * V, strings = materials + 4ull * L * M;
  check(u32(bytes, 0) == 4 && u32(bytes, 36) == looks && u32(bytes, 40) == variants && u32(bytes, 44) == parts &&
        u32(bytes, 52) == records && u32(bytes, 48) == values && u32(bytes, 56) == materials &&
        u32(bytes, 60) == strings);
  check(strings + size == bytes.size());
  check(size == 0 || bytes.back() == '\0');
  for (uint64_t i = 0; i < uint64_t{L} * M; ++i) check_text_offset(bytes, strings, u32(bytes, materials + 4 * i));
  // Part ranges: back to back over the records.
  uint32_t end = 0;
  for (uint32_t p = 0; p < P; ++p) {
    check(u32(bytes, parts + 8 * p) == end);
    end = u32(bytes, parts + 8 * p + 4);
  }
  check(end == A);
  // STRING values point at texts.
  for (uint32_t a = 0; a < A; ++a) {
    const uint32_t code = u32(bytes, records + 16 * a + 8), offset = u32(bytes, records + 16 * a + 12);
    check(code <= 5 && offset < S);
    if (code != 5) continue;
    for (uint32_t v = 0; v < V; ++v) check_text_offset(bytes, strings, u32(bytes, values + uint64_t{S} * v + offset));
  }
}

void run(const uint8_t* data, size_t size) {
  installation_t& inst = installation();
  auto_ptr_t<mem_file_t> input;
  check(mem_file_create_over(input, data, size, "/models/fuzz.wtx"));
  input->device_type = fs_device_type_unified;
  wyn_owner_list_t owners;
  if (!wyn_parse_file(input.get(), owners, wyn_token_start_text_model)) return;
  wtx_t* model = wyn_current_roots().wtx;
  if (model == nullptr) return;
  model->file_name.assign_cstr("/models/fuzz.wtx");
  auto_ptr_t<mem_file_t> built;
  check(mem_file_create(built));
  memory_material_output_t materials;
  array_dyn_t<string_dyn_t> sources;
  if (!write_model_descriptor(sources, *model, materials, inst.lookup, "/models/fuzz.wtx", *built)) return;
  std::string bytes(built->file_size, '\0');
  built->position = 0;
  check(bytes.empty() || built->read(bytes.data(), bytes.size()));
  check_descriptor(bytes);
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarun::run(data, size);
  zarun::unit_drain_deferred();
  return 0;
}
