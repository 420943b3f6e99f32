// wtx2zcl: compiles the collision of a model (.wcl) together with its text
// model of the same name (.wtx: looks, variants, the parts each variant
// shows, material slots) into compiled collision files (.zcl) in a
// project's conversion cache, each with its dependency file naming both.
//
//   wtx2zcl <inputs...> -root <project>
//   wtx2zcl -V
//
// Material slots may be AutoMat descriptions, whose substance is read as a
// material file: the material system runs while the inputs convert.

#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/ufs/fs_reason.h"
#include "zcl_writer.h"

namespace {

using namespace zarun;

const char version_text[] = "1.1";
const char input_extension[] = ".wcl";
const char companion_extension[] = ".wtx";
const char output_extension[] = ".zcl";

// Destroys what a parse made, whatever it answered.
struct parse_owners_t {
  ~parse_owners_t() { owners.destroy_all(); }
  wyn_owner_list_t owners;
};

auto_ptr_t<file_t> open_source(rcfs_device_t& device, const char* path) {
  fs_reason_clear();
  auto_ptr_t<file_t> file = device.source_device()->open(path, fs_open_mode_t::read_only);
  if (file.get() == nullptr) {
    msg_error("%s: failed to open", path);
    fs_reason_report();
    return file;
  }
  file->device_type = fs_device_type_unified;
  return file;
}

// Parses `file` as the format of `start_token` and answers the root that
// `root` picks from the current roots; null after "%s: cannot parse".
template <typename T>
T* parse_source(file_t* file, const char* path, parse_owners_t& parse, int32_t start_token,
                T* wyn_current_roots_t::*root) {
  T* parsed = nullptr;
  if (wyn_parse_file(file, parse.owners, start_token)) {
    parsed = wyn_current_roots().*root;
  } else {
    wyn_clear_current_roots();
  }
  if (parsed == nullptr) {
    msg_error("%s: cannot parse", path);
    return nullptr;
  }
  parsed->file_name = fs_file_location(file);
  return parsed;
}

bool convert_file(rcfs_device_t& device, const char* input_path) {
  const size_t length = std::strlen(input_path);
  if (length < 4 || std::memcmp(input_path + length - 4, input_extension, 4) != 0) {
    msg_error("%s: invalid filename (should end with '.wcl')", input_path);
    return false;
  }
  if (!converter_input_name_fits(input_path)) return false;
  converter_root_name_t output_path, companion_path;
  if (!output_path.format("%.*s%s", static_cast<int>(length - 4), input_path, output_extension) ||
      !companion_path.format("%.*s%s", static_cast<int>(length - 4), input_path, companion_extension)) {
    msg_error("%s: output name is longer than 255 bytes.", input_path);
    return false;
  }
  // Both are open before either is parsed: a missing one costs no parse.
  auto_ptr_t<file_t> companion = open_source(device, companion_path.c_str());
  if (companion.get() == nullptr) return false;
  auto_ptr_t<file_t> input = open_source(device, input_path);
  if (input.get() == nullptr) return false;

  parse_owners_t model_parse, collision_parse;
  const wtx_t* model = parse_source(companion.get(), companion_path.c_str(), model_parse, wyn_token_start_text_model,
                                    &wyn_current_roots_t::wtx);
  if (model == nullptr) return false;
  const wcl_t* collision = parse_source(input.get(), input_path, collision_parse, wyn_token_start_collision,
                                        &wyn_current_roots_t::wcl);
  if (collision == nullptr) return false;

  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  if (!write_collision_model(*model, *collision, built.get())) {
    // An output that can no longer be made must not stay behind as fresh.
    (void)device.remove(output_path.c_str());
    return false;
  }
  dependency_record_t record;
  record.version.assign_cstr(version_text);
  (void)record.set_primary_source(input_path);
  (void)record.add_dependency(companion_path.c_str());
  return converter_write_output(device, output_path.c_str(), built.get(), record, converter_report_output_failure);
}

int run_tool() {
  converter_root_name_t root_name;
  int result = 1;
  if (!converter_resolve_root("wtx2zcl", version_text, root_name, result)) return result;
  xmat_init_in_sysfs("");
  uint32_t failures = 0;
  {
    rcfs_device_t device(root_name.c_str());
    failures = converter_for_each_input([&](const char* input) { return convert_file(device, input); });
  }
  xmat_shutdown();
  return converter_failure_result(failures);
}

}  // namespace

int main(int argc, char** argv) { return zarun::program_main(argc, argv, run_tool); }
