// The crate model's legacy "wood" Material paragraph turned into runtime
// material text (convert_wtx_material: translation into an auto material,
// its text, loading it, texture resolution of wood.tobj, write_mat),
// against the anchor: an equivalent user material loaded from memory
// (load_linked_umat), its texture resolved on the same tree and written
// (write_mat). The paragraph's extra work is the auto material's round trip
// through text. Goal: at most 2.0x the anchor.
//
// One run on the shared machine (medians of 5): paragraph 71.0 us wall,
// 45.5 us CPU; anchor 46.4 us wall, 25.0 us CPU: 1.53x wall, 1.82x CPU.
//
//   build/bench/paragraph_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model_materials.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/material_textures.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/thread/thread.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"
#include "wtx_material_paragraph.h"

namespace {

using namespace zarun;

const std::string install_root = std::string(ZARUN_TEST_FIXTURES_DIR) + "/../../data";

const std::string wood_umat =
    "UkvNunit\n{\nxmat_user_header : .header {\n effect : \"zolk.dif.spec.tg0\"\n}\n"
    "xmat_input_f3 : .r0 { name : diffuse value : (0.5, 0.5, 0.5) }\n"
    "xmat_input_f : .r1 { name : lod_switch_distance value : 100 }\n"
    "xmat_input_f : .r2 { name : shininess value : 32 }\n"
    "xmat_input_f2 : .r3 { name : texgen_0_gen value : (2, 2) }\n"
    "xmat_input_f : .r4 { name : texgen_0_rot value : 0 }\n"
    "xmat_sampler : .r5 { name : texture_base value : \"/models/crate/wood.tobj\" }\n}\n";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The material system, and a project "proj" holding the crate's texture
// object in a temporary installation.
struct crate_tree_t {
  crate_tree_t() {
    fs_system_start();
    thread::main_thread_set_current();  // material classes are not thread-safe
    xmat_init_in_sysfs(install_root.c_str());
    std::string pattern = (std::filesystem::temp_directory_path() / "paragraph-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/proj/models/crate");
    std::filesystem::copy_file(std::string(ZARUN_TEST_FIXTURES_DIR) + "/models/models/crate/wood.tobj",
                               root + "/proj/models/crate/wood.tobj");
    lookup.build("proj", root.c_str());
  }
  ~crate_tree_t() {
    unit_drain_deferred();
    xmat_shutdown();
    fs_system_stop();
    std::filesystem::remove_all(root);
  }
  std::string root;
  texture_lookup_list_t lookup;
};

void BM_convert_wtx_material(benchmark::State& state) {
  crate_tree_t tree;
  const std::string text = read_text(std::string(ZARUN_TEST_FIXTURES_DIR) + "/models/models/crate/crate.wtx");
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, text.data(), text.size(), "/models/crate/crate.wtx")) std::abort();
  wyn_owner_list_t owners;
  if (!wyn_parse_file(file.get(), owners, wyn_token_start_text_model)) std::abort();
  const wtx_material_t& wood = *wyn_current_roots().wtx->looks[0]->materials[0];
  array_dyn_t<string_dyn_t> sources;
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> out;
    if (!mem_file_create(out)) std::abort();
    if (!convert_wtx_material(&sources, *out, wood, "/models/crate/crate.wtx", tree.lookup)) std::abort();
    benchmark::DoNotOptimize(out->file_size);
    unit_drain_deferred();
  }
  owners.destroy_all();
}
BENCHMARK(BM_convert_wtx_material)->Unit(benchmark::kMicrosecond);

void BM_umat_material(benchmark::State& state) {
  crate_tree_t tree;
  array_dyn_t<string_dyn_t> sources;
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, wood_umat.data(), wood_umat.size(), "/models/crate/wood.umat")) std::abort();
    xmat_t material;
    string_dyn_t error;
    if (!load_linked_umat(material, error, *file)) std::abort();
    resolve_material_textures(&sources, material, tree.lookup, "/models/crate/crate.wtx");
    string_dyn_t text;
    if (!write_mat(material, text)) std::abort();
    benchmark::DoNotOptimize(text.length());
    unit_drain_deferred();
  }
}
BENCHMARK(BM_umat_material)->Unit(benchmark::kMicrosecond);

}  // namespace
