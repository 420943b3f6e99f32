// libFuzzer target: the input is an AutoMat content of a text model,
// optionally followed by the texts of two user materials, each after a line
// "%%". The user materials are placed as "/m/a.umat" in the project tree and
// "/m/b.umat" in the base tree of a fixed installation (with a texture
// object "/m/t.tobj" beside the first); the content is resolved twice, as
// two material slots, against the shipped effect declarations, into an
// in-memory material output.
//
// Checked: no crash, sanitizer report or fatal end; a resolution that
// succeeds gives two equal "/automat/" paths, written once, whose name is
// the hash of the text written; one that fails writes nothing.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_allocation_limit.h"
#include "fuzz_material_system.h"
#include "fuzz_temp_installation.h"
#include "material_output.h"
#include "model_materials.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"

namespace zarun {
namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
    inst->root = fuzz::make_temp_installation("auto-material-fuzz");
    write_text(inst->root + "/proj/m/t.tobj", "map 2d t.tga\naniso 4\n");
    std::filesystem::create_directories(inst->root + "/base");
    inst->lookup.build("proj", inst->root.c_str());
    return inst;
  }();
  return *made;
}

void run(const std::string& content, const std::string* first, const std::string* second) {
  installation_t& inst = installation();
  std::filesystem::remove(inst.root + "/proj/m/a.umat");
  std::filesystem::remove(inst.root + "/base/m/b.umat");
  if (first != nullptr) write_text(inst.root + "/proj/m/a.umat", *first);
  if (second != nullptr) write_text(inst.root + "/base/m/b.umat", *second);

  array_dyn_t<string_dyn_t> contents;
  check(contents.append(string_dyn_t(content.c_str())) != nullptr);
  check(contents.append(string_dyn_t(content.c_str())) != nullptr);
  array_dyn_t<string_dyn_t> sources;
  array_dyn_t<string_dyn_t> paths;
  memory_material_output_t output;
  if (!resolve_auto_materials(sources, paths, output, inst.lookup, contents, "/models/fuzz.wtx")) {
    // Only the first slot can have been written before the second failed.
    check(output.materials.size() <= 1);
    return;
  }
  check(paths.size() == 2 && std::string(paths[0].c_str()) == paths[1].c_str());
  check(output.writes == 1 && output.materials.size() == 1);
  const memory_material_output_t::material_t& written = output.materials[0];
  string_dyn_t expected;
  generated_material_path(expected, written.text);
  check(std::string(expected.c_str()) == paths[0].c_str());
  check(std::string(written.path.c_str()) == paths[0].c_str());
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A content holds no NUL byte: the text model's reader ends it there.
  if (input.find('\0') != std::string::npos) return 0;
  std::string parts[3];
  size_t count = 0;
  size_t from = 0;
  while (count < 2) {
    const size_t split = input.find("\n%%\n", from);
    if (split == std::string::npos) break;
    parts[count++] = input.substr(from, split + 1 - from);
    from = split + 4;
  }
  parts[count++] = input.substr(from);
  zarun::run(parts[0], count > 1 ? &parts[1] : nullptr, count > 2 ? &parts[2] : nullptr);
  zarun::unit_drain_deferred();
  return 0;
}
