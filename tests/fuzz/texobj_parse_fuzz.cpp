// Fuzz target: texture-object definitions from arbitrary bytes, read as a
// converter reads them (a memory file of the unified file system at a fixed
// resource path). Whatever the text, the record must stay a record the
// texture converter can use: the fixed and reserved bytes untouched, every
// field inside its range, every stored name at most 255 characters of image
// name characters ending in an image extension, every step a valid step.
// Every message is one of the reader's, a line number lies inside the text,
// "Parse error" is reported exactly when the parse fails, and parsing the
// same text again gives the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/texobj/texobj_parse.h"
#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace {

constexpr const char* resource_path = "/textures/fuzz/f.tobj";
constexpr const char* display_name = "<MEMFILE><UFS>/textures/fuzz/f.tobj";

class message_checker_t final : public zarun::message_handler_t {
 public:
  void handle(const zarun::message_t& msg) override {
    const char* text = msg.c_str();
    if (msg.level != zarun::msg_level_error) __builtin_trap();
    last_was_parse_error = std::strncmp(text, "Parse error '", 13) == 0;
    if (last_was_parse_error) return;
    if (std::strncmp(text, "[texobj parse] ", 15) != 0) __builtin_trap();
    const char* at_line = std::strstr(text, ") at line ");
    if (at_line != nullptr) {
      const long line = std::strtol(at_line + 10, nullptr, 10);
      if (line < 1 || line > long(max_line)) __builtin_trap();
    }
  }
  uint32_t max_line = 1;
  bool last_was_parse_error = false;
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_-./#$", c);
}

void check_name(const zarun::string_dyn_t& name) {
  const uint32_t length = name.length();
  if (length == 0) return;
  if (length > zarun::texobj_max_path_length || length < 5) __builtin_trap();
  for (const char* p = name.c_str(); *p != '\0'; ++p) {
    if (!is_name_char(*p)) __builtin_trap();
  }
  if (name.c_str()[length - 4] != '.') __builtin_trap();
}

void check_record(const zarun::texobj_record_t& r) {
  using namespace zarun;
  // Bytes no statement writes keep their defaults.
  bool named[texobj_block_size] = {};
  for (const texobj_field_t& field : texobj_fields) {
    for (uint32_t i = 0; i < field.size; ++i) named[field.at + i] = true;
  }
  for (uint32_t i = 0; i < texobj_block_size; ++i) {
    if (!named[i] && r.block[i] != 0) __builtin_trap();
  }
  if (r.version() != 0x70B10A01u || r.get(texobj_at_fixed_20) != 1 || r.get(texobj_at_fixed_37) != 1) __builtin_trap();
  const uint8_t map_type = r.get(texobj_at_map_type);
  if (map_type == 3 || map_type > 5) __builtin_trap();
  for (texobj_at_t at : {texobj_at_min_filter, texobj_at_mag_filter}) {
    if (r.get(at) != 0 && r.get(at) != 1 && r.get(at) != 3) __builtin_trap();
  }
  if (r.get(texobj_at_mip_filter) < 1 || r.get(texobj_at_mip_filter) > 3) __builtin_trap();
  for (texobj_at_t at : {texobj_at_addr_u, texobj_at_addr_v, texobj_at_addr_w}) {
    if (r.get(at) > 6) __builtin_trap();
  }
  if (r.get(texobj_at_nocompress) > 1 || r.get(texobj_at_noanisotropic) > 1) __builtin_trap();
  const uint8_t color_space = r.get(texobj_at_color_space);
  if (color_space != 0 && color_space != 1 && color_space != 0x71) __builtin_trap();
  for (const string_dyn_t& name : r.map_names) check_name(name);
  if (r.usage > 4 || r.quality > 1) __builtin_trap();
  if (r.aniso != 0xFF && (r.aniso < 1 || r.aniso > 16)) __builtin_trap();
  for (const mipgen_command_t& step : r.mipgen) {
    const bool colored = step.color[0] != 0 || step.color[1] != 0 || step.color[2] != 0;
    switch (step.kind) {
      case texobj_mipgen_alpha:
      case texobj_mipgen_alphaspec:
        if (step.parameter > 2 || colored) __builtin_trap();
        break;
      case texobj_mipgen_sharpen:
        if (!(step.parameter_float() > 0.0f) || colored) __builtin_trap();
        break;
      case texobj_mipgen_normal_fade:
        if (!(step.parameter_float() > 0.0f && step.parameter_float() <= 1.0f) || colored) __builtin_trap();
        break;
      case texobj_mipgen_color_fade:
        if (step.parameter > uint32_t(INT32_MAX)) __builtin_trap();
        break;
      default:
        __builtin_trap();
    }
  }
}

bool same_record(const zarun::texobj_record_t& a, const zarun::texobj_record_t& b) {
  if (std::memcmp(a.block, b.block, sizeof a.block) != 0) return false;
  for (uint32_t i = 0; i < zarun::texobj_map_name_count; ++i) {
    if (std::strcmp(a.map_names[i].c_str(), b.map_names[i].c_str()) != 0) return false;
  }
  if (a.usage != b.usage || a.quality != b.quality || a.aniso != b.aniso) return false;
  if (a.mipgen.size() != b.mipgen.size()) return false;
  for (uint64_t i = 0; i < a.mipgen.size(); ++i) {
    const zarun::mipgen_command_t &x = a.mipgen[i], &y = b.mipgen[i];
    if (x.kind != y.kind || x.parameter != y.parameter || std::memcmp(x.color, y.color, 3) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  // The messages are checked; they are printed too when ZARUN_FUZZ_VERBOSE
  // is set, which helps to replay a finding.
  static message_checker_t* checker = [] {
    if (!msg_dispatcher_exists()) msg_dispatcher_create();
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) console_message_handler_install();
    auto* c = new message_checker_t;
    register_message_handler(c);
    return c;
  }();
  checker->max_line = 1;
  for (size_t i = 0; i < size; ++i) checker->max_line += data[i] == '\n' ? 1 : 0;
  checker->last_was_parse_error = false;

  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, resource_path)) return 0;
  file->device_type = fs_device_type_unified;
  texobj_record_t record;
  const bool parsed = texobj_parse_file(record, file.get());
  if (parsed == checker->last_was_parse_error) __builtin_trap();
  check_record(record);

  texobj_record_t again;
  texobj_record_reset(again);
  const bool parsed_again =
      texobj_parse_buffer(again, resource_path, display_name, reinterpret_cast<const char*>(data), size);
  if (parsed_again != parsed || !same_record(record, again)) __builtin_trap();
  return 0;
}
