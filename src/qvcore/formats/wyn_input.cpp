/*
 * Opens an intermediate text file, parses it as the format chosen by the Root type, and hands the
 * resulting root to the caller. wyn_input_read does the opening and marking, then passes the file
 * to wyn_input_parse. The parser leaves its result in a shared set of current roots, one slot per
 * format, and wyn_input_parse copies the pointer out of the slot at once. The traits below give
 * each Root its start token and slot.
 */
#include "qvcore/formats/wyn_input.h"

#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/ufs/fs_reason.h"

namespace zarun {
namespace {

// Each format's start token and current-root slot.
template <typename Root>
struct wyn_format_of;
// The primary template has no body, so a Root without a specialisation here fails to compile.
template <>
struct wyn_format_of<wgm_t> {
  static constexpr int32_t start_token = wyn_token_start_geometry;
  static wgm_t*& slot(wyn_current_roots_t& roots) { return roots.wgm; }
};
template <>
struct wyn_format_of<wsk_t> {
  static constexpr int32_t start_token = wyn_token_start_skeleton;
  static wsk_t*& slot(wyn_current_roots_t& roots) { return roots.wsk; }
};
template <>
struct wyn_format_of<wnm_t> {
  static constexpr int32_t start_token = wyn_token_start_animation;
  static wnm_t*& slot(wyn_current_roots_t& roots) { return roots.wnm; }
};
template <>
struct wyn_format_of<wtx_t> {
  static constexpr int32_t start_token = wyn_token_start_text_model;
  static wtx_t*& slot(wyn_current_roots_t& roots) { return roots.wtx; }
};
template <>
struct wyn_format_of<wcl_t> {
  static constexpr int32_t start_token = wyn_token_start_collision;
  static wcl_t*& slot(wyn_current_roots_t& roots) { return roots.wcl; }
};
template <>
struct wyn_format_of<wfb_t> {
  static constexpr int32_t start_token = wyn_token_start_prefab;
  static wfb_t*& slot(wyn_current_roots_t& roots) { return roots.wfb; }
};

}  // namespace

template <typename Root>
wyn_input_status_t wyn_input_read(fs_device_t& device, const char* path, wyn_owner_list_t& owners,
                                  wyn_input_t<Root>& input) {
  input.root = nullptr;
  // Cleared before the open, so that a reason found after not_opened does not come from an earlier
  // operation.
  fs_reason_clear();
  input.file = device.open(path, fs_open_mode_t::read_only);
  if (input.file.get() == nullptr) return wyn_input_status_t::not_opened;
  input.file->device_type = fs_device_type_unified;
  return wyn_input_parse(*input.file, owners, input.root);
}

template <typename Root>
wyn_input_status_t wyn_input_parse(file_t& file, wyn_owner_list_t& owners, Root*& root) {
  root = nullptr;
  // A reference, so that clearing it below empties the shared slot and not a local copy.
  Root*& slot = wyn_format_of<Root>::slot(wyn_current_roots());
  if (!wyn_parse_file(&file, owners, wyn_format_of<Root>::start_token)) slot = nullptr;
  // Also covers a parse that succeeded but left the slot empty.
  if (slot == nullptr) return wyn_input_status_t::not_parsed;
  root = slot;
  // Reached only with a root present; on failure the caller's root stays null.
  root->file_name = fs_file_location(&file);
  return wyn_input_status_t::parsed;
}

// The template bodies are visible only here, so the Root types callers use are instantiated here,
// matching the extern declarations in the header. The other four parse versions are instantiated
// through wyn_input_read.
template wyn_input_status_t wyn_input_parse(file_t&, wyn_owner_list_t&, wtx_t*&);
template wyn_input_status_t wyn_input_parse(file_t&, wyn_owner_list_t&, wgm_t*&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wgm_t>&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wsk_t>&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wnm_t>&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wtx_t>&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wcl_t>&);
template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wfb_t>&);

}  // namespace zarun
