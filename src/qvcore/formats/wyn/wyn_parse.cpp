/*
 * Loads a file into memory, makes one empty root per format and passes the reader to the format
 * that the start token selects. The roots are made before reading starts, because read_frame
 * dereferences the matching slot. Nodes belong to the caller's owner list, while the slots are
 * process-wide and only point at them. The buffer must outlive the scanner's use of it, which
 * fixes the order of the clean-up.
 */
#include "qvcore/formats/wyn/wyn_parse.h"

#include <cstdlib>
#include <new>

#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

// Shared by all parses in the process and without a lock, hence one parse at a time.
wyn_current_roots_t current_roots;

template <typename R>
bool make_root(wyn_owner_list_t& owners, R*& slot) {
  // adopt passes a null node through, so a failed allocation and a list that cannot grow both
  // leave the slot null.
  slot = owners.adopt(new (std::nothrow) R);
  return slot != nullptr;
}

bool read_frame(wyn_reader_t& reader) {
  const wyn_current_roots_t& roots = current_roots;
  // The start token is queued by the scanner and is not part of the file's text; it selects the
  // format and is taken before that format's reader runs.
  const uint32_t start = reader.peek();
  switch (start) {
    case wyn_token_start_geometry:
      reader.take();
      return wgm_read_file(reader, *roots.wgm);
    case wyn_token_start_collision:
      reader.take();
      return wcl_read_file(reader, *roots.wcl);
    case wyn_token_start_skeleton:
      reader.take();
      return wsk_read_file(reader, *roots.wsk);
    case wyn_token_start_animation:
      reader.take();
      return wnm_read_file(reader, *roots.wnm);
    case wyn_token_start_text_model:
      reader.take();
      return wtx_read_file(reader, *roots.wtx);
    case wyn_token_start_prefab:
      reader.take();
      return wfb_read_file(reader, *roots.wfb);
    default:
      return reader.syntax_error();
  }
}

bool read_error(const string_dyn_t& location) {
  msg_error("error reading from file %s", location.c_str());
  return false;
}

}  // namespace

wyn_current_roots_t& wyn_current_roots() { return current_roots; }

void wyn_clear_current_roots() { current_roots = wyn_current_roots_t{}; }

void wyn_forget_current_root(const void* root) {
  wyn_current_roots_t& r = current_roots;
  if (r.wgm == root) r.wgm = nullptr;
  if (r.wsk == root) r.wsk = nullptr;
  if (r.wnm == root) r.wnm = nullptr;
  if (r.wtx == root) r.wtx = nullptr;
  if (r.wcl == root) r.wcl = nullptr;
  if (r.wfb == root) r.wfb = nullptr;
}

bool wyn_parse_begin(wyn_owner_list_t& owners) {
  wyn_current_roots_t roots;
  // Stops at the first failure, leaving the later slots null.
  const bool made = make_root(owners, roots.wgm) && make_root(owners, roots.wsk) && make_root(owners, roots.wnm) &&
                    make_root(owners, roots.wtx) && make_root(owners, roots.wcl) && make_root(owners, roots.wfb);
  // Published even after a failure, so the slots show the roots that were made.
  current_roots = roots;
  return made;
}

bool wyn_parse_file(file_t* file, wyn_owner_list_t& owners, int32_t start_token) {
  // The slots may still point into an owner list destroyed since.
  wyn_clear_current_roots();
  // Worked out before the null check, because the error message needs it.
  const string_dyn_t location = fs_file_location(file);
  if (file == nullptr) return read_error(location);
  // A size above 2^64 - 3 would wrap when the two bytes are added and give a tiny buffer, so it
  // counts as a failed allocation. An empty file still gets its two bytes.
  const uint64_t size = file->get_size();
  // The scanner reads the buffer in place and needs two NUL bytes behind it.
  char* buffer = size <= ~uint64_t(0) - 2 ? static_cast<char*>(std::malloc(size + 2)) : nullptr;
  if (buffer == nullptr) return read_error(location);
  file->position = 0;
  if (!file->read(buffer, size)) {
    std::free(buffer);
    return read_error(location);
  }
  buffer[size] = buffer[size + 1] = '\0';

  bool accepted = false;
  {
    wyn_scanner_t scanner;
    scanner.begin(buffer, size, location.c_str(), start_token < 0 ? wyn_scanner_t::no_start_token : start_token);
    if (wyn_parse_begin(owners)) {
      wyn_scanner_reporter_t reporter(scanner);
      wyn_parse_state_t state(owners, scanner, reporter);
      wyn_reader_t reader(scanner, state);
      // A string left open at the end swallows the rest of the file; the
      // frame may look complete, but the file is not what was written.
      accepted = read_frame(reader) && !scanner.stopped();
    } else {
      msg_error("%s: memory exhausted", location.c_str());
    }
    // The scanner reads the buffer in place, so it is reset and goes out of scope before the
    // buffer is freed.
    scanner.reset();
  }
  std::free(buffer);
  return accepted;
}

}  // namespace zarun
