#pragma once
// The first step of every converter of an intermediate text file: open the
// file read-only on the project's source device, mark it as a file of the
// unified file system, parse it with its format's start token, take the
// format's root before any later parse replaces it, and store the file's
// location text in the root's file_name.
//
//   wyn_owner_list_t owners;
//   wyn_input_t<wgm_t> geometry;
//   switch (wyn_input_read(device, path, owners, geometry)) { ... }
//   wyn_input_t<wsk_t> skeleton;                 // a second file, same owners
//   ... wyn_input_read(device, skeleton_path, owners, skeleton) ...
//
// The messages for a file that cannot be opened or parsed are the
// converters' own (their wording differs); the parse reports its own errors.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

struct wgm_t;
struct wsk_t;
struct wnm_t;
struct wtx_t;
struct wcl_t;
struct wfb_t;

enum class wyn_input_status_t {
  parsed,      // the file was accepted and `root` is set
  not_opened,  // the file could not be opened; the system's reason is kept (fs_reason_report)
  not_parsed,  // the parse failed (its messages reported) or made no root
};

// One intermediate text input: the open file (closed when the input is
// destroyed, or earlier by resetting `file`) and the root the parse filled,
// owned by the owner list.
template <typename Root>
struct wyn_input_t {
  auto_ptr_t<file_t> file;
  Root* root = nullptr;
};

// Reads `path` from `device` into `owners` as the format of Root (wgm_t,
// wsk_t, wnm_t, wtx_t, wcl_t or wfb_t). After a failed parse the format's
// current root is cleared, so nothing half-read is taken by mistake; the
// file stays open and the objects made stay in `owners`.
template <typename Root>
wyn_input_status_t wyn_input_read(fs_device_t& device, const char* path, wyn_owner_list_t& owners,
                                  wyn_input_t<Root>& input);

// The parse half of wyn_input_read, for a file its caller opened already
// (marked as a unified file system file) and keeps: `root` is set when the
// result is parsed. Never not_opened.
template <typename Root>
wyn_input_status_t wyn_input_parse(file_t& file, wyn_owner_list_t& owners, Root*& root);

extern template wyn_input_status_t wyn_input_parse(file_t&, wyn_owner_list_t&, wtx_t*&);
extern template wyn_input_status_t wyn_input_parse(file_t&, wyn_owner_list_t&, wgm_t*&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wgm_t>&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wsk_t>&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wnm_t>&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wtx_t>&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wcl_t>&);
extern template wyn_input_status_t wyn_input_read(fs_device_t&, const char*, wyn_owner_list_t&, wyn_input_t<wfb_t>&);

}  // namespace zarun
