#pragma once
// The parse entry of the intermediate text family: a converter hands it an
// open file, its owner list and the start token of the file's format, and
// reads the root of that format afterwards.
//
//   wyn_owner_list_t owners;
//   if (wyn_parse_file(file, owners, wyn_token_start_geometry)) {
//     wgm_t* geometry = wyn_current_roots().wgm;   // take it before the next parse
//     ...
//   }
//   owners.destroy_all();                          // success or not
//
// Every object a parse makes (the six roots first) belongs to the owner
// list. The current roots are process-wide: one parse at a time, on one
// thread. They point at the roots of the most recent parse until the next
// parse begins, and a root's destruction clears its slot, so a slot never
// points at a destroyed root.

#include <cstdint>

#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/formats/wyn/wyn_parse_state.h"
#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

struct wgm_t;
struct wcl_t;
struct wsk_t;
struct wnm_t;
struct wtx_t;
struct wfb_t;

struct wyn_current_roots_t {
  wgm_t* wgm = nullptr;
  wsk_t* wsk = nullptr;
  wnm_t* wnm = nullptr;
  wtx_t* wtx = nullptr;
  wcl_t* wcl = nullptr;
  wfb_t* wfb = nullptr;
};

// The six current-root slots.
wyn_current_roots_t& wyn_current_roots();
// Empties all six slots.
void wyn_clear_current_roots();
// Empties every slot that points at `root` (called by the roots' destructors).
void wyn_forget_current_root(const void* root);

// Parses `file` (read whole from its position 0) as the format of
// `start_token` (262 to 267; a negative value queues none, and the file then
// fails with "syntax error"). Clears the current roots, reads the file into
// one buffer of its size plus two NUL bytes ("error reading from file %s"
// with the file's location when it cannot be had or read; nothing is
// created then), makes the six roots (wyn_parse_begin) and reads the file.
// Messages name the file's location (fs_file_location). True when the file
// was accepted; after a failure everything made so far stays in the list.
bool wyn_parse_file(file_t* file, wyn_owner_list_t& owners, int32_t start_token);

// Makes the six empty roots, in the order wgm_t, wsk_t, wnm_t, wtx_t, wcl_t,
// wfb_t, appends them to `owners` and makes them current. False when one
// cannot be made.
bool wyn_parse_begin(wyn_owner_list_t& owners);

// Reports `message` as "<file>:<line>: <message> [ token '<text>' ]" with
// the scanner's file name, line counter and current token text, as an error.
inline void wyn_parse_error(const wyn_scanner_t& scanner, const char* message) {
  wyn_scanner_reporter_t(scanner).report(message);
}

}  // namespace zarun
